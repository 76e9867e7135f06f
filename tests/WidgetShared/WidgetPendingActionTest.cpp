// The widget's queue of actions for the program: order, at-most-once hand-out, the files the
// queue must pass over or throw away, and the folder lock across processes.

#include "tests/support/FileMode.h"

#include "WidgetShared/AppGroup.h"
#include "WidgetShared/WidgetFolderLock.h"
#include "WidgetShared/WidgetPendingAction.h"
#include "WidgetShared/WidgetSnapshotStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaly;
using Action = WidgetPendingAction::Action;

namespace {

class WidgetPendingActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppGroup::setContainerForTesting(dir.filePath(QStringLiteral("AppGroup")));
    }
    void TearDown() override { AppGroup::setContainerForTesting({}); }

    QString queue() const { return *WidgetPendingAction::directoryURL(); }
    QStringList entries() const
    {
        return QDir(queue()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    void put(const QString &name, const QByteArray &bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(queue()));
        QFile file(queue() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
};

TEST_F(WidgetPendingActionTest, ActionsComeOutInTheOrderTheyWentIn)
{
    ASSERT_TRUE(WidgetPendingAction::enqueue(Action::importScreenshots));
    ASSERT_TRUE(WidgetPendingAction::enqueue(Action::startScrollingCapture));

    // One file per action: 19 digits, "-", the UUID in upper case, ".action"; just the raw value.
    const QStringList files = entries();
    ASSERT_EQ(files.size(), 2);
    static const QRegularExpression name(
        QStringLiteral("^\\d{19}-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.action$"));
    for (const QString &file : files)
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
    QFile first(queue() + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("import"));
    EXPECT_EQ(test::modeOf(first.fileName()), 0600);
    EXPECT_EQ(test::modeOf(queue()), 0700);

    EXPECT_EQ(WidgetPendingAction::dequeue(), Action::importScreenshots);
    EXPECT_EQ(WidgetPendingAction::dequeue(), Action::startScrollingCapture);
    EXPECT_EQ(WidgetPendingAction::dequeue(), std::nullopt);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(WidgetPendingActionTest, FilesThatHoldNoActionAreThrownAwayAndOthersLeftAlone)
{
    QTemporaryDir elsewhere;
    QFile target(elsewhere.filePath(QStringLiteral("import.action")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("import");
    target.close();

    put(QStringLiteral("1000000000000000001-A.action"), "import\n"); // a line break is an extra byte
    put(QStringLiteral("1000000000000000002-B.action"), "imp\xff\xfe"); // not UTF-8
    put(QStringLiteral("1000000000000000003-C.action"), "Import"); // the case differs
    put(QStringLiteral("1000000000000000004-D.action"), "");
    ASSERT_TRUE(QFile::link(target.fileName(), queue() + QStringLiteral("/1000000000000000005-E.action")));
    ASSERT_TRUE(QDir(queue()).mkdir(QStringLiteral("1000000000000000006-F.action")));
    // A FIFO nobody writes to: opened, it would hold every later action (and the quit) forever.
    ASSERT_EQ(
        ::mkfifo(
            QFile::encodeName(queue() + QStringLiteral("/1000000000000000007-I.action")).constData(), 0600),
        0);
    put(QStringLiteral("1000000000000000000-0.txt"), "import"); // another extension
    put(QStringLiteral(".1000000000000000000-H.action"), "import"); // hidden
    put(QStringLiteral("action"), "import"); // no extension at all
    put(QStringLiteral("1000000000000000009-G.action"), "start_scrolling_capture");

    EXPECT_EQ(WidgetPendingAction::dequeue(), Action::startScrollingCapture);
    EXPECT_EQ(WidgetPendingAction::dequeue(), std::nullopt);
    // The link went as a link: its target is untouched. The folder stays, never handed out.
    EXPECT_TRUE(QFile::exists(target.fileName()));
    EXPECT_EQ(entries(),
        (QStringList { QStringLiteral(".1000000000000000000-H.action"),
            QStringLiteral("1000000000000000000-0.txt"), QStringLiteral("1000000000000000006-F.action"),
            QStringLiteral("action") }));
}

TEST_F(WidgetPendingActionTest, ALinkInPlaceOfTheFoldersQueuesNothing)
{
    QTemporaryDir elsewhere;
    const QString widget = *WidgetSnapshotStore::directoryURL();
    ASSERT_TRUE(QFile::link(elsewhere.path(), widget));
    EXPECT_FALSE(WidgetPendingAction::enqueue(Action::importScreenshots));
    EXPECT_EQ(WidgetPendingAction::dequeue(), std::nullopt);
    ASSERT_TRUE(QFile::remove(widget));

    // The queue folder itself as a link, with an action waiting on the other side.
    ASSERT_TRUE(QDir().mkpath(widget));
    ASSERT_TRUE(QFile::link(elsewhere.path(), queue()));
    QFile waiting(elsewhere.filePath(QStringLiteral("1000000000000000001-A.action")));
    ASSERT_TRUE(waiting.open(QIODevice::WriteOnly));
    waiting.write("import");
    waiting.close();
    EXPECT_EQ(WidgetPendingAction::dequeue(), std::nullopt);
    EXPECT_FALSE(WidgetPendingAction::enqueue(Action::importScreenshots));
    EXPECT_TRUE(waiting.exists());
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(WidgetPendingActionTest, WithoutAContainerNothingIsQueued)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("AppGroup"))));
    EXPECT_FALSE(WidgetPendingAction::directoryURL());
    EXPECT_FALSE(WidgetPendingAction::enqueue(Action::importScreenshots));
    EXPECT_EQ(WidgetPendingAction::dequeue(), std::nullopt);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(WidgetPendingActionRawValue, OnlyTheExactTextsNameAnAction)
{
    EXPECT_EQ(WidgetPendingAction::fromRawValue(QStringLiteral("import")), Action::importScreenshots);
    EXPECT_EQ(WidgetPendingAction::fromRawValue(QStringLiteral("start_scrolling_capture")),
        Action::startScrollingCapture);
    for (const char *other : { "", "import ", "IMPORT", "start-scrolling-capture" })
        EXPECT_EQ(WidgetPendingAction::fromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

// One byte through a pipe; false at end of file.
bool readByte(int fd)
{
    char byte = 0;
    ssize_t count;
    do {
        count = ::read(fd, &byte, 1);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

TEST_F(WidgetPendingActionTest, TheFolderLockExcludesAnotherProcess)
{
    const QString widget = *WidgetSnapshotStore::ensureDirectory();
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child holds the lock until the parent says it may let go.
        ::close(toParent[0]);
        ::close(toChild[1]);
        auto held = WidgetFolderLock::acquire(widget);
        const char ready = held ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(toParent[1], &ready, 1);
        readByte(toChild[0]);
        ::_exit(held ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    ASSERT_TRUE(readByte(toParent[0]));
    EXPECT_FALSE(WidgetFolderLock::tryAcquire(widget)) << "the other process holds the folder";

    // Let the child go; its exit releases the lock.
    const char go = 'g';
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(WidgetFolderLock::tryAcquire(widget));
    ::close(toParent[0]);
    ::close(toChild[1]);
}

TEST_F(WidgetPendingActionTest, AnActionQueuedByAnotherProcessWhileTheLockIsHeldArrivesAfterwards)
{
    const QString widget = *WidgetSnapshotStore::ensureDirectory();
    auto held = WidgetFolderLock::acquire(widget);
    ASSERT_TRUE(held);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's copy of the parent's descriptor shares the parent's lock; closing it
        // leaves the lock with the parent.
        held.reset();
        ::_exit(WidgetPendingAction::enqueue(Action::importScreenshots, widget) ? 0 : 1);
    }
    // Whatever the child has done so far, it cannot have written its action yet.
    EXPECT_TRUE(entries().isEmpty());
    held.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(WidgetPendingAction::dequeue(), Action::importScreenshots);
}

} // namespace
