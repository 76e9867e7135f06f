#include "CloudConfig/CloudConfig.h"

#include "Core/Logging.h"

#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcCloudConfig, "cloud")

namespace CloudConfig {

namespace {

struct Installed {
    QPointer<CloudService> container;
    Clock *clock = nullptr;
};

Installed &installed()
{
    static Installed slot;
    return slot;
}

QCoro::Task<std::optional<CloudAccountState>> askAccountStatus(QPointer<CloudService> service)
{
    if (!service)
        co_return std::nullopt;
    QCoro::Task<CloudResult<CloudAccountState>> asking = service->accountStatus();
    const CloudResult<CloudAccountState> answer = co_await asking;
    if (!answer) {
        // Not an error for the caller: no answer is what it reads.
        qCDebug(lcCloudConfig) << "accountStatus: query failed:" << answer.error().description();
        co_return std::nullopt;
    }
    co_return answer.value();
}

} // namespace

QString containerIdentifier()
{
    return QStringLiteral("iCloud.halvrn7.tessaly");
}

CloudZoneID zoneID(const QString &zoneName)
{
    return CloudZoneID { zoneName, cloudCurrentUserOwnerName() };
}

const CloudZoneID &screenshotsZoneID()
{
    static const CloudZoneID zone = zoneID(QStringLiteral("Screenshots"));
    return zone;
}

const CloudZoneID &devicePresenceZoneID()
{
    static const CloudZoneID zone = zoneID(QStringLiteral("DevicePresence"));
    return zone;
}

QString recordType()
{
    return QStringLiteral("Screenshot");
}

QString stateKey()
{
    return QStringLiteral("ck.sync.state.private");
}

CloudService *container()
{
    Installed &slot = installed();
    return slot.clock ? slot.container.data() : nullptr;
}

Clock *clock()
{
    Installed &slot = installed();
    return slot.container ? slot.clock : nullptr;
}

void setContainer(CloudService *container, Clock *clock)
{
    Installed &slot = installed();
    slot.container = container;
    slot.clock = container ? clock : nullptr;
}

QCoro::Task<std::optional<CloudAccountState>> accountStatus(std::chrono::milliseconds timeout)
{
    CloudService *service = container();
    if (!service)
        co_return std::nullopt;
    QPointer<CloudService> weak(service);
    std::function<QCoro::Task<std::optional<CloudAccountState>>()> operation
        = [weak] { return askAccountStatus(weak); };
    QCoro::Task<std::optional<CloudAccountState>> racing = firstResult<std::optional<CloudAccountState>>(
        *clock(), timeout, std::nullopt, std::move(operation));
    co_return co_await racing;
}

} // namespace CloudConfig

} // namespace tessaly
