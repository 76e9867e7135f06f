// The send path's error predicates and the folder size.

#include "Sync/SyncErrorPredicates.h"

#include "Core/CancellationToken.h"
#include "Persistence/Sql/SqlError.h"
#include "Sync/SyncErrorClassification.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

CloudError ck(CloudErrorCode code)
{
    return CloudError::make(code);
}
// The kind of identifier decides the results below: this one names a record, onZone names the zone
// itself.
CloudItemError onRecord(const QString &name, CloudError error)
{
    return { CloudRecordID { name, CloudZoneID { QStringLiteral("Screenshots"), {} } }, std::move(error) };
}
CloudItemError onZone(CloudError error)
{
    return { CloudZoneID { QStringLiteral("Screenshots"), {} }, std::move(error) };
}
CloudError partial(std::vector<CloudItemError> items)
{
    CloudError error = ck(CloudErrorCode::partialFailure);
    error.partialErrors = std::move(items);
    return error;
}

TEST(SyncErrorPredicates, NonRecordKeyedPartialErrors)
{
    const struct {
        const char *name;
        std::vector<CloudItemError> items;
        // An empty list counts as not record keyed, so true means that the items do not give a
        // full list of records to send again.
        bool nonRecordKeyed;
    } cases[] = {
        { "no items", {}, true },
        { "records only",
            { onRecord("A", ck(CloudErrorCode::invalidArguments)),
                onRecord("B", ck(CloudErrorCode::zoneBusy)) },
            false },
        { "a zone among records",
            { onRecord("A", ck(CloudErrorCode::zoneBusy)), onZone(ck(CloudErrorCode::zoneBusy)) }, true },
    };
    for (const auto &c : cases)
        EXPECT_EQ(hasNonRecordKeyedPartialErrors(partial(c.items)), c.nonRecordKeyed) << c.name;
}

// A code that is false alone can be true inside a partial failure: permissionFailure is not
// recoverable by itself but is when every item is a record. A zone item is judged by its own code,
// so zoneBusy passes and userDeletedZone does not.
TEST(SyncErrorPredicates, RecoverableErrors)
{
    const struct {
        const char *name;
        SyncError error;
        bool recoverable;
    } cases[] = {
        { "cancellation", SyncError::cancellation(), true },
        { "thrown cancellation", SyncError::fromException(std::make_exception_ptr(CancellationError())),
            true },
        { "internalError", SyncError::fromCloud(ck(CloudErrorCode::internalError)), true },
        { "requestRateLimited", SyncError::fromCloud(ck(CloudErrorCode::requestRateLimited)), true },
        { "quotaExceeded", SyncError::fromCloud(ck(CloudErrorCode::quotaExceeded)), true },
        { "notAuthenticated", SyncError::fromCloud(ck(CloudErrorCode::notAuthenticated)), true },
        { "zoneNotFound", SyncError::fromCloud(ck(CloudErrorCode::zoneNotFound)), false },
        { "userDeletedZone", SyncError::fromCloud(ck(CloudErrorCode::userDeletedZone)), false },
        { "permissionFailure", SyncError::fromCloud(ck(CloudErrorCode::permissionFailure)), false },
        { "partial, records only",
            SyncError::fromCloud(partial({ onRecord("A", ck(CloudErrorCode::permissionFailure)) })), true },
        { "partial, zone, retryable", SyncError::fromCloud(partial({ onZone(ck(CloudErrorCode::zoneBusy)) })),
            true },
        { "partial, zone, lost",
            SyncError::fromCloud(partial({ onZone(ck(CloudErrorCode::userDeletedZone)) })), false },
        // Nothing names the records to send again.
        { "partial, no items", SyncError::fromCloud(partial({})), false },
        { "transport", SyncError::fromCloud(CloudError::transport(urlErrorDomain(), -1005)), false },
        { "database error",
            SyncError::fromException(
                std::make_exception_ptr(SqlError(5, QStringLiteral("database is locked")))),
            false },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isRecoverableCloudKitError(c.error), c.recoverable) << c.name;
        // Holds the two predicates to the same answer on each row, so a change to one of them
        // without the other fails here.
        EXPECT_EQ(isRecoverableCloudKitError(c.error), isRetryableSyncError(c.error)) << c.name;
    }
}

// The assertion returns from this helper and not from the calling test, which goes on to its size
// checks after a failed open. Buffered bytes are flushed at the latest when the QFile closes at
// the end of the scope, before directorySize looks.
void writeFile(const QString &path, qsizetype bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

TEST(SyncErrorPredicates, DirectorySizeCountsTheFilesDirectlyInside)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/originals");
    // mkpath creates the missing parent too, so root exists after this one call.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    // Different sizes make a wrong total tell its cause: 1024 means the hidden file was counted,
    // 6000 the subfolder, 8000 the link's target.
    writeFile(root + QStringLiteral("/A.png"), 1000);
    writeFile(root + QStringLiteral("/.hidden"), 24);
    writeFile(root + QStringLiteral("/sub/B.png"), 5000);
    writeFile(dir.path() + QStringLiteral("/outside.bin"), 7000);
    // The target lies outside root, so its 7000 bytes could enter the sum just through the link.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/outside.bin"), root + QStringLiteral("/link.png")));

    EXPECT_EQ(directorySize(root), 1000) << "no descent, no link followed, no hidden file";
    // Zero is also the answer for paths that cannot be listed, so a result of 0 does not tell an
    // empty folder from a missing one.
    EXPECT_EQ(directorySize(dir.path() + QStringLiteral("/missing")), 0);
    EXPECT_EQ(directorySize(root + QStringLiteral("/A.png")), 0) << "a file is no folder";
}

} // namespace
} // namespace tessaly
