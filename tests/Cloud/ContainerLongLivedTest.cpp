// Long-lived modifies of the embedded container whose files are taken in while the operations
// submitted before them still run: they apply in the order submitted, each with its own files,
// and one that never runs leaves no file behind.
#include "tests/Cloud/CloudConformanceFixture.h"
#include "tests/Cloud/EmbeddedCloudBackend.h"

#include "Platform/Cloud/CloudDatabase.h"

#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace tessaly;
using namespace tessaly::test;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Files in the container's assets folder and its shard folders that no record names yet.
QStringList incomingFiles(const QString &container)
{
    const QString assets = container + QStringLiteral("/assets");
    QStringList found;
    QStringList folders { assets };
    for (const QString &shard : QDir(assets).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders.append(assets + QLatin1Char('/') + shard);
    for (const QString &folder : folders) {
        for (const QString &name :
            QDir(folder).entryList({ QStringLiteral(".incoming-*") }, QDir::Files | QDir::Hidden | QDir::System))
            found.append(folder + QLatin1Char('/') + name);
    }
    return found;
}

struct Submitted {
    QString id;
    QByteArray bytes;
};

// Several operations over the same record, submitted without waiting, each with a thumbnail of
// its own bytes and the record's width its position; some cancelled at once.
struct Case {
    const char *what;
    int operations;
    std::vector<int> cancelledAt;
};

TEST(ContainerLongLived, OperationsSubmittedTogetherApplyInTheirOrderWithTheirOwnFiles)
{
    const Case cases[] = {
        { "three in a row", 3, {} },
        { "the middle one cancelled", 3, { 1 } },
        { "the last one cancelled", 4, { 3 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmbeddedCloudBackend backend;
        CloudDatabase &db = backend.service(kAlice).privateDatabase();
        ASSERT_TRUE(wait(db.saveZone(myZone())).ok());
        QTemporaryDir files;
        std::vector<Submitted> submitted;
        std::vector<QString> completions;
        std::map<QString, bool> applied;
        std::vector<QCoro::Task<CloudResult<void>>> running;
        for (int i = 0; i < c.operations; ++i) {
            Submitted op { QStringLiteral("op-%1").arg(i), QByteArray(2048 + i, char('a' + i)) };
            const QString path = files.filePath(QStringLiteral("thumb-%1.png").arg(i));
            ASSERT_TRUE(writeBytes(path, op.bytes));
            CloudRecord record = screenshot(QStringLiteral("R1"), 100 + i);
            record.setValue(QStringLiteral("thumbnail"), CloudAsset { path });
            CloudLongLivedCallbacks callbacks;
            callbacks.completion = [&completions, &applied, id = op.id](const CloudResult<CloudModifyResults> &r) {
                completions.push_back(id);
                // A cancel that comes after the operation ran finds nothing to cancel.
                applied[id] = r.ok();
                if (!r.ok()) {
                    EXPECT_TRUE(r.error().is(CloudErrorCode::operationCancelled));
                }
            };
            running.push_back(
                db.submitLongLivedModify(op.id, saving({ record }, CloudSavePolicy::allKeys), callbacks));
            submitted.push_back(op);
        }
        for (int index : c.cancelledAt)
            (void)wait(db.cancelLongLivedOperation(submitted[size_t(index)].id));
        for (auto &task : running)
            (void)wait(task);

        // Every operation completed once, in the order submitted.
        std::vector<QString> expected;
        for (const Submitted &op : submitted)
            expected.push_back(op.id);
        EXPECT_EQ(completions, expected);
        // The record is the last applied operation's, with that operation's own bytes.
        int last = -1;
        for (int i = 0; i < c.operations; ++i) {
            if (applied[submitted[size_t(i)].id])
                last = i;
        }
        ASSERT_GE(last, 0);
        const auto stored = wait(db.fetchRecord(CloudRecordID { QStringLiteral("R1"), myZone() }));
        ASSERT_TRUE(stored.ok());
        EXPECT_EQ(stored->valueAs<int64_t>(QStringLiteral("width")), 100 + last);
        const auto thumbnail = stored->valueAs<CloudAsset>(QStringLiteral("thumbnail"));
        ASSERT_TRUE(thumbnail);
        QFile file(thumbnail->filePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), submitted[size_t(last)].bytes);
        // Nothing taken in is left unplaced, the cancelled operations' files included.
        EXPECT_TRUE(incomingFiles(backend.folder()).isEmpty()) << qPrintable(incomingFiles(backend.folder()).join(u' '));
    }
}

// An operation whose file cannot be read fails as a whole, as before, and the operations after
// it still apply.
TEST(ContainerLongLived, AnOperationWhoseFileIsMissingFailsAloneAndLeavesNothing)
{
    EmbeddedCloudBackend backend;
    CloudDatabase &db = backend.service(kAlice).privateDatabase();
    ASSERT_TRUE(wait(db.saveZone(myZone())).ok());
    QTemporaryDir files;
    const QString present = files.filePath(QStringLiteral("present.png"));
    ASSERT_TRUE(writeBytes(present, QByteArray(4096, 'p')));
    CloudRecord missing = screenshot(QStringLiteral("M1"));
    missing.setValue(QStringLiteral("thumbnail"), CloudAsset { files.filePath(QStringLiteral("missing.png")) });
    CloudRecord fine = screenshot(QStringLiteral("F1"));
    fine.setValue(QStringLiteral("thumbnail"), CloudAsset { present });

    std::optional<CloudResult<CloudModifyResults>> first;
    std::optional<CloudResult<CloudModifyResults>> second;
    CloudLongLivedCallbacks firstCallbacks;
    firstCallbacks.completion = [&](const CloudResult<CloudModifyResults> &r) { first = r; };
    CloudLongLivedCallbacks secondCallbacks;
    secondCallbacks.completion = [&](const CloudResult<CloudModifyResults> &r) { second = r; };
    auto failing = db.submitLongLivedModify(QStringLiteral("op-missing"), saving({ missing }), firstCallbacks);
    auto passing = db.submitLongLivedModify(QStringLiteral("op-fine"), saving({ fine }), secondCallbacks);
    EXPECT_TRUE(wait(failing).error().is(CloudErrorCode::assetFileNotFound));
    EXPECT_TRUE(wait(passing).ok());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->error().is(CloudErrorCode::assetFileNotFound));
    EXPECT_TRUE(second->ok());
    EXPECT_TRUE(wait(db.fetchRecord(CloudRecordID { QStringLiteral("M1"), myZone() }))
                    .error()
                    .is(CloudErrorCode::unknownItem));
    EXPECT_TRUE(wait(db.fetchRecord(CloudRecordID { QStringLiteral("F1"), myZone() })).ok());
    EXPECT_TRUE(incomingFiles(backend.folder()).isEmpty());
}

} // namespace
