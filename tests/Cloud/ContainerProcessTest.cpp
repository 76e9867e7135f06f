/*
 * Runs the container with several real processes, so that races, kills and locks between them are
 * the operating system's own. The fixture holds one instance in the test process and starts
 * children from the same binary; environment variables tell a child what to do, and the lines it
 * prints tell the parent how far it got. A child that is to die stops in a store hook, prints a
 * word and waits, so the kill lands at a known point of the transaction. The parent then checks
 * through its own service what the dead writer left behind.
 */
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Platform/Cloud/ContainerRecordStore.h"

#include "Core/ManualClock.h"
#include "Core/Sha256.h"

#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

// Several library instances as real processes on one container folder. The child is this test
// binary again, running the disabled test below with its orders in the environment.

namespace {

const QString kZone = QStringLiteral("Screenshots");

// The record carries no change tag, so saving it claims that it is new. That is why two children
// saving the same name conflict.
CloudRecord screenshot(const QString &name, int64_t width)
{
    CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, CloudZoneID { kZone } });
    record.setValue(QStringLiteral("width"), width);
    return record;
}

// The bytes of the asset a killed writer leaves; those it links in (a private original its caller
// vouches is on disk, as the library's are) differ from those it copies.
QByteArray orphanBytes(bool linked = false)
{
    return QByteArray(linked ? "pixels of a linked screenshot nobody will ever name "
                             : "pixels of a screenshot nobody will ever name ")
        .repeated(100);
}

void say(const std::string &line)
{
    // std::endl flushes, and it has to: standard output is a pipe here, and a line left in the
    // buffer would never reach the parent while the child blocks in getline() or pause().
    std::cout << line << std::endl;
}

// Orders: race (save one new record when told to go), write (save one record), die-in-modify,
// die-in-operation, die-in-asset-modify and die-in-linked-asset-modify (stop inside the write
// transaction, the last two after their asset, copied or linked, was renamed into place, and wait
// to be killed), die-after-operation (stop right after the operation committed).
int runChild(const QByteArray &mode)
{
    // The return value becomes the exit code: 0 when the save was answered, 2 when the container
    // did not open, 3 when the whole request failed, 4 for the child's own SQLite connection, 5
    // when a stop was not reached and 6 when the asset's source could not be prepared.
    const QString folder = qEnvironmentVariable("TESSALY_CLOUD_FOLDER");
    const QString user = qEnvironmentVariable("TESSALY_CLOUD_USER");
    const QString record = qEnvironmentVariable("TESSALY_CLOUD_RECORD");
    const int64_t width = qEnvironmentVariableIntValue("TESSALY_CLOUD_WIDTH");
    auto container = CloudContainer::open(folder);
    if (!container)
        return 2;
    ManualClock clock;
    if (mode == "race" || mode == "write") {
        ContainerCloudService service(**container, clock);
        service.setSignedInUser(user);
        say("ready");
        if (mode == "race") {
            std::string go;
            // Blocks until the parent sends a line. The parent does so only after both children
            // are ready, so their saves start close together and startup time does not decide the
            // race.
            std::getline(std::cin, go);
        }
        CloudModifyRequest request;
        request.recordsToSave = { screenshot(record, width) };
        auto result = wait(service.privateDatabase().modifyRecords(request));
        if (!result)
            return 3;
        const auto &saved = result->saveResults.at(0).second;
        if (saved.ok()) {
            say("saved " + saved->recordChangeTag().toStdString());
        } else {
            // The fields are the error code, the underlying code, the server record's tag and its
            // width, with 0, an empty string or -1 where a part is absent. The parent compares the
            // whole line, so their order matters.
            const CloudError &e = saved.error();
            say(QStringLiteral("conflict %1 %2 %3 %4")
                    .arg(e.code)
                    .arg(e.underlying ? e.underlying->code : 0)
                    .arg(e.serverRecord ? e.serverRecord->recordChangeTag() : QString())
                    .arg(e.serverRecord ? *e.serverRecord->valueAs<int64_t>(QStringLiteral("width")) : -1)
                    .toStdString());
        }
        return 0;
    }
    // The stops need the store itself: its own connection, as the record thread has.
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName((*container)->databasePath()).constData(), &db) != SQLITE_OK)
        return 4;
    // The parent has the same database open, so a lock may be held for a moment. SQLite retries
    // for up to 10 seconds before it reports the database as busy.
    sqlite3_busy_timeout(db, 10000);
    ContainerAssetFiles files(folder, 1 << 20);
    ContainerRecordStore store(db, (*container)->writerId(), files, clock, ContainerLimits {});
    // Builds a hook that prints its word and then never returns, which keeps the store at that
    // exact point. pause() returns after a handled signal, hence the loop.
    const auto stop = [](const char *where) {
        return [where] {
            say(where);
            for (;;)
                ::pause();
        };
    };
    if (mode == "die-after-operation")
        store.setCommittedHandler(stop("committed"));
    else
        store.setBeforeCommitHook(stop("inside"));
    if (mode == "die-in-asset-modify" || mode == "die-in-linked-asset-modify") {
        // The asset is renamed into place inside the write; the writer dies before its commit.
        // A source only others cannot read is linked in, and vouched for it is spared its sync.
        const bool linked = mode == "die-in-linked-asset-modify";
        // The folder's path with a suffix: the source lies beside the container folder, not in it,
        // and survives the child for the parent to read.
        const QString path = folder + QStringLiteral(".source");
        QFile::remove(path); // a new file: one linked in before is never written in place
        QFile source(path);
        // flush() hands Qt's buffer to the system and fsync() waits for the disk. The vouched
        // asset is not synced again, so its bytes have to be on disk before the store sees them.
        if (!source.open(QIODevice::WriteOnly) || source.write(orphanBytes(linked)) != orphanBytes(linked).size()
            || !source.flush() || ::fsync(source.handle()) != 0)
            return 6;
        if (linked && !source.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return 6;
        source.close();
        CloudRecord withAsset = screenshot(record, width);
        // The digest and the size are left unset. The last member is the vouch, true only for the
        // linked mode.
        withAsset.setValue(QStringLiteral("original"), CloudAsset { path, {}, -1, linked });
        CloudModifyRequest request;
        request.recordsToSave = { withAsset };
        (void)store.modify(ContainerCaller { user, CloudDatabaseScope::privateScope }, request);
        return 5;
    }
    CloudModifyRequest request;
    // Three records show whether a write is kept or lost as a whole: "K" becomes K0, K1 and K2,
    // and the parent looks for each of them.
    for (int i = 0; i < 3; ++i)
        request.recordsToSave.push_back(screenshot(record + QString::number(i), width));
    const ContainerCaller caller { user, CloudDatabaseScope::privateScope };
    if (mode == "die-in-modify")
        (void)store.modify(caller, request);
    else
        (void)store.runLongLived(caller, QStringLiteral("op-kill"), request);
    return 5; // never reached: the parent kills us first
}

} // namespace

TEST(ContainerChildProcess, DISABLED_Run)
{
    const QByteArray mode = qgetenv("TESSALY_CLOUD_CHILD");
    ASSERT_FALSE(mode.isEmpty()) << "runs only as a child of the multi-process tests";
    // _exit() ends the process at once, without returning to gtest or running static destructors,
    // so the exit code is exactly what runChild() returned. It flushes no buffers either, hence
    // the flush before it.
    std::cout.flush();
    ::_exit(runChild(mode));
}

namespace {

class ContainerProcesses : public ::testing::Test {
protected:
    // The container comes first because the service is built on it. The zone is saved here, once,
    // and the children write into it as the same user.
    void SetUp() override
    {
        auto opened = CloudContainer::open(folder());
        ASSERT_TRUE(opened.ok());
        container = std::move(opened).value();
        service = std::make_unique<ContainerCloudService>(*container, clock);
        service->setSignedInUser(QStringLiteral("alice"));
        ASSERT_TRUE(wait(service->privateDatabase().saveZone(CloudZoneID { kZone })).ok());
    }

    QString folder() const { return dir.filePath(QStringLiteral("container")); }

    std::unique_ptr<QProcess> start(const QByteArray &mode, const QString &record, int64_t width)
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSALY_CLOUD_CHILD"), QString::fromLatin1(mode));
        env.insert(QStringLiteral("TESSALY_CLOUD_FOLDER"), folder());
        env.insert(QStringLiteral("TESSALY_CLOUD_USER"), QStringLiteral("alice"));
        env.insert(QStringLiteral("TESSALY_CLOUD_RECORD"), record);
        env.insert(QStringLiteral("TESSALY_CLOUD_WIDTH"), QString::number(width));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::SeparateChannels);
        // The filter names the disabled test alone, and the other flag lets it run. Without the
        // filter the child would run the tests that start children.
        child->start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=ContainerChildProcess.DISABLED_Run") });
        return child;
    }

    // Reads the child's lines until one starts with prefix; that line.
    static QString lineStarting(QProcess &child, const QString &prefix, QString &seen)
    {
        QString found;
        processEventsUntil(
            [&] {
                seen += QString::fromUtf8(child.readAllStandardOutput());
                for (const QString &line : seen.split(QLatin1Char('\n'))) {
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                // A child that has exited prints nothing more, but its last output may still be
                // unread, so the wait goes on until that is taken in too.
                return child.state() == QProcess::NotRunning && !child.bytesAvailable();
            },
            eventDeadlineMs);
        return found;
    }

    static bool finished(QProcess &child)
    {
        return processEventsUntil([&] { return child.state() == QProcess::NotRunning; }, eventDeadlineMs);
    }

    // SIGKILL cannot be caught, so no destructor or rollback runs in the child. Waiting for its
    // end matters: only then has the system closed its files and released its locks. Qt reports
    // death by a signal as CrashExit.
    void kill(QProcess &child)
    {
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(finished(child));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }

    CloudResult<CloudRecord> fetch(const QString &name)
    {
        return wait(service->privateDatabase().fetchRecord(CloudRecordID { name, CloudZoneID { kZone } }));
    }

    // Members are destroyed in reverse order, so the service goes before the container and the
    // clock it uses, and the folder is removed last.
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<CloudContainer> container;
    std::unique_ptr<ContainerCloudService> service;

    void TearDown() override
    {
        service.reset();
        container.reset();
    }
};

TEST_F(ContainerProcesses, TwoProcessesSaveOneRecordOneWinsTheOtherGetsTheWinnersRecord)
{
    auto first = start("race", QStringLiteral("R"), 1);
    auto second = start("race", QStringLiteral("R"), 2);
    QString firstOut, secondOut;
    ASSERT_EQ(lineStarting(*first, QStringLiteral("ready"), firstOut), QStringLiteral("ready"));
    ASSERT_EQ(lineStarting(*second, QStringLiteral("ready"), secondOut), QStringLiteral("ready"));
    first->write("go\n");
    second->write("go\n");
    // A child prints one of the two lines, and the search for the other gives an empty string once
    // the child has exited. The sum is therefore whichever line was printed.
    const QString a = lineStarting(*first, QStringLiteral("saved"), firstOut)
        + lineStarting(*first, QStringLiteral("conflict"), firstOut);
    const QString b = lineStarting(*second, QStringLiteral("saved"), secondOut)
        + lineStarting(*second, QStringLiteral("conflict"), secondOut);
    ASSERT_TRUE(finished(*first));
    ASSERT_TRUE(finished(*second));
    const bool firstWon = a.startsWith(QStringLiteral("saved"));
    const QString win = firstWon ? a : b;
    const QString lose = firstWon ? b : a;
    ASSERT_TRUE(win.startsWith(QStringLiteral("saved"))) << qPrintable(a) << " / " << qPrintable(b);
    const QString winnerTag = win.section(QLatin1Char(' '), 1, 1);
    const int winnerWidth = firstWon ? 1 : 2;
    // If the first child won, the loser's line has to end with the winner's tag and width 1. The
    // conflict thus hands back the stored record and not the loser's own.
    EXPECT_EQ(lose, QStringLiteral("conflict 14 2004 %1 %2").arg(winnerTag).arg(winnerWidth));
    auto stored = fetch(QStringLiteral("R"));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->recordChangeTag(), winnerTag);
}

TEST_F(ContainerProcesses, AWriterKilledInsideAModifyLeavesNothing)
{
    auto child = start("die-in-modify", QStringLiteral("K"), 3);
    QString out;
    ASSERT_EQ(lineStarting(*child, QStringLiteral("inside"), out), QStringLiteral("inside"));
    kill(*child);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fetch(QStringLiteral("K%1").arg(i)).error().is(CloudErrorCode::unknownItem));
    // The zone's change feed is checked as well as the records, since a half-applied write could
    // show up in either.
    auto changes = wait(service->privateDatabase().fetchZoneChanges(CloudZoneID { kZone }, std::nullopt, 10));
    ASSERT_TRUE(changes.ok());
    EXPECT_TRUE(changes->changedRecords.empty());
    // The dead writer holds no lock: the container takes writes again.
    CloudModifyRequest request;
    request.recordsToSave = { screenshot(QStringLiteral("K0"), 9) };
    auto saved = wait(service->privateDatabase().modifyRecords(request));
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->saveResults[0].second.ok());
}

// The operation's entry and its records belong to one transaction. A kill before the commit takes
// both, so there is no operation left that could be reattached.
TEST_F(ContainerProcesses, AWriterKilledInsideALongLivedOperationLeavesItAbsent)
{
    auto child = start("die-in-operation", QStringLiteral("L"), 3);
    QString out;
    ASSERT_EQ(lineStarting(*child, QStringLiteral("inside"), out), QStringLiteral("inside"));
    kill(*child);
    auto ids = wait(service->privateDatabase().fetchAllLongLivedOperationIDs());
    ASSERT_TRUE(ids.ok());
    EXPECT_TRUE(ids->isEmpty());
    EXPECT_TRUE(fetch(QStringLiteral("L0")).error().is(CloudErrorCode::unknownItem));
}

TEST_F(ContainerProcesses, AWriterKilledAfterALongLivedOperationCommittedFindsItCompleteOnReattach)
{
    auto child = start("die-after-operation", QStringLiteral("M"), 4);
    QString out;
    ASSERT_EQ(lineStarting(*child, QStringLiteral("committed"), out), QStringLiteral("committed"));
    kill(*child);
    // The child died before it could deliver any result, so the operation is still listed.
    // Reattaching below has to hand out the stored results, one for each record and then the
    // completion.
    auto ids = wait(service->privateDatabase().fetchAllLongLivedOperationIDs());
    ASSERT_TRUE(ids.ok());
    EXPECT_EQ(ids.value(), QStringList { QStringLiteral("op-kill") });
    std::vector<QString> saved;
    int completions = 0;
    CloudLongLivedCallbacks callbacks;
    callbacks.perRecordSave = [&](const CloudRecordID &id, const CloudResult<CloudRecord> &r) {
        EXPECT_TRUE(r.ok());
        // The value is read only if the save succeeded. On an error nullopt is compared instead,
        // which fails the check without touching a missing record.
        EXPECT_EQ(r.ok() ? r->valueAs<int64_t>(QStringLiteral("width")) : std::nullopt, 4);
        saved.push_back(id.recordName);
    };
    callbacks.completion = [&](const CloudResult<CloudModifyResults> &) { ++completions; };
    ASSERT_TRUE(
        wait(service->privateDatabase().reattachLongLivedOperation(QStringLiteral("op-kill"), callbacks))
            .ok());
    EXPECT_EQ(
        saved, (std::vector<QString> { QStringLiteral("M0"), QStringLiteral("M1"), QStringLiteral("M2") }));
    EXPECT_EQ(completions, 1);
    // Applied once: the records carry the operation's one write, and the operation is gone.
    auto changes = wait(service->privateDatabase().fetchZoneChanges(CloudZoneID { kZone }, std::nullopt, 10));
    ASSERT_TRUE(changes.ok());
    EXPECT_EQ(changes->changedRecords.size(), 3u);
    EXPECT_TRUE(wait(service->privateDatabase().fetchAllLongLivedOperationIDs())->isEmpty());
}

// A writer killed between renaming an asset into place and its commit leaves a file no record and
// no owner holds. The sweep collects it once the grace period has passed since it found it, and
// never one that a later commit names again.
TEST_F(ContainerProcesses, AnAssetLeftByAWriterKilledBeforeItsCommitIsSweptAfterTheGracePeriod)
{
    const auto sweep = [&] { return wait(service->sweepAssets()); };
    const std::chrono::milliseconds grace = ContainerLimits {}.assetGracePeriod;

    // For each kind of file the round that never names it comes first. Both rounds use the same
    // bytes, hence the same digest and path, and a record saved by the second round would keep the
    // file from being swept in the first.
    for (const auto &[linked, namedAgain] : { std::pair { false, false }, std::pair { false, true },
             std::pair { true, false }, std::pair { true, true } }) {
        SCOPED_TRACE(linked ? "a linked original vouched for" : "a copied file");
        SCOPED_TRACE(namedAgain ? "named again by a later commit" : "never named");
        const QByteArray digest = Sha256::hash(orphanBytes(linked));
        const QString hex = QString::fromLatin1(digest.toHex());
        // Assets are stored under their SHA-256 in hex, in a folder named by its first two digits:
        // a digest starting with 3f goes to assets/3f/.
        const QString stored = folder() + QStringLiteral("/assets/") + hex.left(2) + QLatin1Char('/') + hex;
        // A record of its own for each kind of file: the copied one may be named already.
        const QString name = linked ? QStringLiteral("L") : QStringLiteral("O");
        auto child = start(linked ? "die-in-linked-asset-modify" : "die-in-asset-modify", name, 7);
        QString out;
        ASSERT_EQ(lineStarting(*child, QStringLiteral("inside"), out), QStringLiteral("inside"));
        kill(*child);
        ASSERT_TRUE(QFile::exists(stored));
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(stored).constData(), &info), 0);
        // A hard link gives one file a second name, so the count is 2 when the source was linked
        // in. A copy is a file of its own with a count of 1.
        EXPECT_EQ(info.st_nlink > 1, linked) << "the source's own file, not a copy";
        EXPECT_TRUE(fetch(name).error().is(CloudErrorCode::unknownItem));

        // This sweep only notes the file as unowned. The grace period counts from here on the
        // manual clock, whatever the file's real age.
        ASSERT_TRUE(sweep().ok());
        EXPECT_TRUE(QFile::exists(stored)) << "found now, it still has its grace period";
        if (namedAgain) {
            CloudRecord record = screenshot(name, 8);
            // The source still holds the same bytes, so this commit leads to the stored file the
            // dead writer left. It falls between the two sweeps, so the second one has to see that
            // the file has an owner again.
            record.setValue(QStringLiteral("original"), CloudAsset { folder() + QStringLiteral(".source") });
            CloudModifyRequest request;
            request.recordsToSave = { record };
            auto saved = wait(service->privateDatabase().modifyRecords(request));
            ASSERT_TRUE(saved.ok());
            ASSERT_TRUE(saved->saveResults.at(0).second.ok());
        }
        // Moves the clock by exactly the grace period, so the test also fixes the boundary: a file
        // found that long ago is already due.
        clock.advance(grace);
        ASSERT_TRUE(sweep().ok());
        EXPECT_EQ(QFile::exists(stored), namedAgain);
        if (namedAgain) {
            auto fetched = fetch(name);
            ASSERT_TRUE(fetched.ok());
            const auto asset = fetched->valueAs<CloudAsset>(QStringLiteral("original"));
            ASSERT_TRUE(asset);
            QFile file(asset->filePath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), orphanBytes(linked));
        }
        // The source is the library's: a sweep takes the container's name of it, never the file.
        QFile source(folder() + QStringLiteral(".source"));
        // Removing one name of a hard-linked file leaves the data reachable through the other, so
        // the source reads back in full even after its stored name was swept.
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_EQ(source.readAll(), orphanBytes(linked));
    }
}

TEST_F(ContainerProcesses, AnotherProcesssWriteReachesThisInstanceAsAPush)
{
    int pushes = 0;
    QObject::connect(service.get(), &CloudService::remoteChangeNoticed, [&](CloudDatabaseScope scope) {
        EXPECT_EQ(scope, CloudDatabaseScope::privateScope);
        ++pushes;
    });
    auto child = start("write", QStringLiteral("P"), 5);
    // The notice arrives through this process's event loop, so the wait has to keep it running.
    // More than one notice is allowed.
    ASSERT_TRUE(processEventsUntil([&] { return pushes > 0; }, eventDeadlineMs));
    ASSERT_TRUE(finished(*child));
    // Exit code 0 only says that the save was answered, as a child that meets a conflict ends with
    // 0 too. The width fetched below is what proves the write.
    EXPECT_EQ(child->exitCode(), 0);
    auto fetched = fetch(QStringLiteral("P"));
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched->valueAs<int64_t>(QStringLiteral("width")), 5);
}

} // namespace
