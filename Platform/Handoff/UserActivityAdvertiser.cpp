/*
 * Supplies an advertiser whose calls have no effect, so callers can hold and use one without a
 * null check; isAvailable() tells them that nothing is advertised.
 */
#include "Platform/Handoff/UserActivityAdvertiser.h"

namespace tessaly {

namespace {
class UnavailableUserActivityAdvertiser final : public UserActivityAdvertiser {
public:
    bool isAvailable() const override { return false; }
    void becomeCurrent(const QString &, const QVariantMap &, const QString &) override { }
    void invalidate() override { }
};
} // namespace

std::unique_ptr<UserActivityAdvertiser> makeSystemUserActivityAdvertiser()
{
    return std::make_unique<UnavailableUserActivityAdvertiser>();
}

} // namespace tessaly
