// The send path's error predicates, the folder size, the strike bookkeeping of names the cloud
// engine loses, and the trace of record names.

#include "Sync/SyncErrorPredicates.h"

#include "Core/CancellationToken.h"
#include "Persistence/Sql/SqlError.h"
#include "Sync/SyncErrorClassification.h"

#include "tests/support/RecordedLogLines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using Strike = SyncEngine::StrandedStrike;

CloudError ck(CloudErrorCode code)
{
    return CloudError::make(code);
}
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
        EXPECT_EQ(isRecoverableCloudKitError(c.error), isRetryableSyncError(c.error)) << c.name;
    }
}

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
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    writeFile(root + QStringLiteral("/A.png"), 1000);
    writeFile(root + QStringLiteral("/.hidden"), 24);
    writeFile(root + QStringLiteral("/sub/B.png"), 5000);
    writeFile(dir.path() + QStringLiteral("/outside.bin"), 7000);
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/outside.bin"), root + QStringLiteral("/link.png")));

    EXPECT_EQ(directorySize(root), 1000) << "no descent, no link followed, no hidden file";
    EXPECT_EQ(directorySize(dir.path() + QStringLiteral("/missing")), 0);
    EXPECT_EQ(directorySize(root + QStringLiteral("/A.png")), 0) << "a file is no folder";
}

TEST(SyncErrorPredicates, StrandedNameRules)
{
    const QDateTime now = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    const QDateTime tenAgo = now.addSecs(-10);
    const QDateTime fortyAgo = now.addSecs(-40);
    constexpr int serial = 9;
    const struct {
        const char *name;
        bool inFlight;
        std::optional<Strike> strike;
        bool fails;
        std::optional<Strike> newStrike;
    } cases[] = {
        { "in flight, no strike", true, std::nullopt, false, std::nullopt },
        { "in flight drops its strike", true, Strike { 3, 2, fortyAgo }, false, std::nullopt },
        { "first strike", false, std::nullopt, false, Strike { 1, serial, now } },
        { "struck in this batch request", false, Strike { 1, serial, fortyAgo }, false,
            Strike { 1, serial, fortyAgo } },
        { "old enough at the limit", false, Strike { 1, 8, fortyAgo }, true, std::nullopt },
        { "exactly the minimum age", false, Strike { 1, 8, now.addSecs(-30) }, true, std::nullopt },
        { "too young", false, Strike { 1, 8, tenAgo }, false, Strike { 2, serial, tenAgo } },
        { "old but under the limit", false, Strike { 0, 8, fortyAgo }, false,
            Strike { 1, serial, fortyAgo } },
    };
    for (const auto &c : cases) {
        const QString name = QStringLiteral("N");
        QHash<QString, Strike> strikes;
        if (c.strike)
            strikes.insert(name, *c.strike);
        strikes.insert(QStringLiteral("GONE"), Strike { 1, 1, tenAgo }); // not among the names
        QSet<QString> inFlight;
        if (c.inFlight)
            inFlight.insert(name);

        const StrandedClassification result = classifyStrandedNames(
            { name }, inFlight, strikes, serial, 1, now, std::chrono::milliseconds(30s));

        EXPECT_EQ(result.fail, c.fails ? QStringList { name } : QStringList {}) << c.name;
        EXPECT_EQ(result.reAdd, c.fails ? QStringList {} : QStringList { name }) << c.name;
        QHash<QString, Strike> expected;
        if (c.newStrike)
            expected.insert(name, *c.newStrike);
        EXPECT_EQ(result.strikes, expected) << c.name;
    }
}

TEST(SyncErrorPredicates, StrandedNameKeepsItsOrderAndIsFailedOnTheThirdRequest)
{
    // Missing from the cloud engine in two different batch requests, 30 s or more apart.
    const QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    const QStringList names { QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B") };
    const QSet<QString> inFlight { QStringLiteral("A") };

    StrandedClassification first = classifyStrandedNames(names, inFlight, {}, 7, 1, start, 30s);
    EXPECT_EQ(first.reAdd, names);
    StrandedClassification same
        = classifyStrandedNames(names, inFlight, first.strikes, 7, 1, start.addSecs(5), 30s);
    EXPECT_EQ(same.strikes, first.strikes);
    StrandedClassification second
        = classifyStrandedNames(names, inFlight, first.strikes, 8, 1, start.addSecs(10), 30s);
    EXPECT_EQ(second.reAdd, names);
    EXPECT_EQ(second.strikes.value(QStringLiteral("C")).count, 2);
    StrandedClassification third
        = classifyStrandedNames(names, inFlight, second.strikes, 9, 1, start.addSecs(40), 30s);
    EXPECT_EQ(third.reAdd, QStringList { QStringLiteral("A") });
    EXPECT_EQ(third.fail, (QStringList { QStringLiteral("C"), QStringLiteral("B") }));
    EXPECT_TRUE(third.strikes.isEmpty());
}

TEST(SyncErrorPredicates, TraceRecordNamesShowsTwentyAndCountsTheRest)
{
    test::RecordedLogLines lines;
    QStringList names;
    for (int i = 0; i < 25; ++i)
        names << QStringLiteral("%1-D9CB-469F-A165-70867728950E").arg(10000000 + i);

    const qsizetype before = lines.mark();
    traceRecordNames(QStringLiteral("requeue"), {});
    EXPECT_EQ(lines.mark(), before) << "no names, no lines";

    traceRecordNames(QStringLiteral("requeue"), names);
    EXPECT_TRUE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: 10000000")));
    EXPECT_TRUE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: 10000019")));
    EXPECT_FALSE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: 10000020")));
    EXPECT_FALSE(lines.containsSince(before, QStringLiteral("-D9CB")));
    EXPECT_TRUE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: +5 more")));
    EXPECT_EQ(lines.mark() - before, 21);
}

} // namespace
} // namespace tessaly
