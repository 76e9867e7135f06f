#pragma once

#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/CloudShare.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace tessaly::test {

// One cloud back-end as the conformance suite drives it: services signed in as named users on one
// shared cloud, and the few things a test sets up behind the interface's back.
class CloudBackendUnderTest {
public:
    virtual ~CloudBackendUnderTest() = default;

    // A service signed in as `user` (made on first use; the same one afterwards).
    virtual CloudService &as(const QString &user) = 0;
    // Puts `user` on a share of the owner's zone, as the share code would after an invitation.
    virtual void addParticipant(const QString &owner, const QString &zone, const QString &user,
        CloudSharePermission permission, CloudParticipantAcceptance acceptance)
        = 0;
    // Moves the back-end's clock.
    virtual void advance(std::chrono::milliseconds by) = 0;
    // Drops tombstones and log rows up to the token's position.
    virtual void compactThrough(const QByteArray &token) = 0;
    // Removes assets past their grace period; how many files went.
    virtual int sweepAssets() = 0;
    // Overwrites a stored record's values with bytes no codec wrote.
    virtual void damageRecord(const QString &owner, const QString &zone, const QString &record) = 0;
};

// The limits every back-end under test is made with, so the suite reaches them cheaply.
inline constexpr int kTestMaxRecordsPerModify = 5;
inline constexpr int64_t kTestMaxRequestBytes = 64 * 1024;
inline constexpr int64_t kTestMaxAssetBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kTestAssetGrace = std::chrono::hours(1);

struct CloudBackendFactory {
    std::string name;
    std::function<std::unique_ptr<CloudBackendUnderTest>()> make;
};

inline void PrintTo(const CloudBackendFactory &factory, std::ostream *out)
{
    *out << factory.name;
}

} // namespace tessaly::test
