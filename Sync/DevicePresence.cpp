#include "Sync/DevicePresence.h"

#include "CloudConfig/CloudConfig.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QPointer>

namespace tessaly {

namespace DevicePresence {

namespace {

// A call that ends without bringing an answer (its back-end went away under it) reads as the
// cloud's internal error, like any other failure here.
template<class T>
QCoro::Task<CloudResult<T>> answerOf(QCoro::Task<CloudResult<T>> call)
{
    try {
        co_return co_await call;
    } catch (...) {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
}

CloudDate currentDate()
{
    return CloudDate { CloudConfig::clock()->now().toMSecsSinceEpoch() };
}

CloudRecord stamped(const CloudResult<CloudRecord> &fetched, DevicePresencePlatform platform)
{
    if (fetched) {
        CloudRecord record = fetched.value();
        record.setValue(QStringLiteral("lastSeen"), currentDate());
        return record;
    }
    CloudRecord record(recordType(), recordID(platform));
    record.setValue(QStringLiteral("platform"), rawValue(platform));
    record.setValue(QStringLiteral("lastSeen"), currentDate());
    return record;
}

} // namespace

QString recordType()
{
    return QStringLiteral("DevicePresence");
}

CloudRecordID recordID(DevicePresencePlatform platform)
{
    return CloudRecordID { QStringLiteral("devicePresence.") + rawValue(platform),
        CloudConfig::devicePresenceZoneID() };
}

QCoro::Task<> announce(DevicePresencePlatform platform)
{
    QPointer<CloudService> service = CloudConfig::container();
    if (!service)
        co_return;
    // Every error is dropped: a failed zone save goes on to the fetch, a failed fetch (the
    // record's absence included) makes a fresh record, a failed save is left at that.
    QCoro::Task<CloudResult<void>> zone
        = answerOf(service->privateDatabase().saveZone(CloudConfig::devicePresenceZoneID()));
    const CloudResult<void> zoneSaved = co_await zone;
    Q_UNUSED(zoneSaved);
    if (!service)
        co_return;
    QCoro::Task<CloudResult<CloudRecord>> fetch
        = answerOf(service->privateDatabase().fetchRecord(recordID(platform)));
    const CloudResult<CloudRecord> fetched = co_await fetch;
    if (!service || !CloudConfig::clock())
        co_return;
    CloudModifyRequest request;
    request.recordsToSave.push_back(stamped(fetched, platform));
    QCoro::Task<CloudResult<CloudModifyResults>> save
        = answerOf(service->privateDatabase().modifyRecords(std::move(request)));
    const CloudResult<CloudModifyResults> saved = co_await save;
    Q_UNUSED(saved);
}

QCoro::Task<bool> isPresent(DevicePresencePlatform platform)
{
    QPointer<CloudService> service = CloudConfig::container();
    if (!service)
        co_return false;
    QCoro::Task<CloudResult<CloudRecord>> fetch
        = answerOf(service->privateDatabase().fetchRecord(recordID(platform)));
    const CloudResult<CloudRecord> fetched = co_await fetch;
    co_return fetched.ok();
}

} // namespace DevicePresence

} // namespace tessaly
