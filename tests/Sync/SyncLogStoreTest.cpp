// The sync log store over a temporary folder: the slot each start opens, rotation at 2 MiB, the
// recent error lines, clearing, private files, the line parser and the diagnostics export.

#include "Sync/SyncLogStore.h"
#include "Core/ManualClock.h"
#include "tests/support/FileMode.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// One call of the callback that make() hands to the store. The defaulted equality compares
// message, category and level together, so a test can check a whole list at once.
struct Breadcrumb {
    QString message;
    QString category;
    TelemetryLevel level;
    friend bool operator==(const Breadcrumb &, const Breadcrumb &) = default;
};

class SyncLogStoreTest : public ::testing::Test {
protected:
    // The callback keeps a pointer to the fixture, so a store must not outlive the test that made
    // it. All stores made in one test append to the same breadcrumb list.
    std::unique_ptr<SyncLogStore> make(const QString &folder)
    {
        return std::make_unique<SyncLogStore>(
            folder, clock, [this](const QString &message, const QString &category, TelemetryLevel level) {
                // The store may call back while the test thread reads the list, so both sides take
                // this lock.
                QMutexLocker locker(&m_lock);
                m_breadcrumbs.append({ message, category, level });
            });
    }
    QString slot(int n) const { return dir.filePath(SyncLogStore::slotFileName(n)); }
    // A missing file and an empty one both come back as empty bytes. A test that must tell them
    // apart needs a further check, such as currentSlot() or QFile::exists().
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The parent folder must exist already, because QFile does not create it. Writing also sets
    // the modification time to now, so setModified() has to come after this call. A failed ASSERT
    // leaves only this helper, not the test that called it.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Sets a file's modification time to `seconds` after the epoch.
    static void setModified(const QString &path, qint64 seconds)
    {
        // The first entry is the access time and the second the modification time, both on a whole
        // second.
        const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    // Which slot the store writes to now: the one whose file takes the marker.
    int currentSlot(SyncLogStore &store)
    {
        // The counter gives each probe its own text, so a marker left in another slot by an
        // earlier probe cannot match.
        const QString marker = QStringLiteral("marker-%1").arg(++m_markers);
        // The probe is a real write and makes its slot the most recently modified one. Tests set
        // the dates they rely on again before the next start.
        wait(store.write(marker, SyncLogStore::Level::info));
        for (int n = 0; n < SyncLogStore::maxFiles; ++n) {
            if (read(slot(n)).contains(marker.toUtf8()))
                return n;
        }
        return -1;
    }
    // Returns a copy taken under the lock, so the caller can compare it while the store goes on
    // reporting.
    QList<Breadcrumb> breadcrumbs()
    {
        QMutexLocker locker(&m_lock);
        return m_breadcrumbs;
    }
    // The line as the store should write it, without the line break. The time is the clock's at
    // the moment of this call, which matches earlier writes because no test here moves the clock.
    QString line(const QString &level, const QString &message) const
    {
        return QLatin1Char('[')
            + clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            + QStringLiteral("] [") + level + QStringLiteral("] ") + message;
    }

    QTemporaryDir root;
    // Built from root, so root must be declared first. This is only a path: the folder does not
    // exist until a store starts or a test makes it.
    QDir dir { root.filePath(QStringLiteral("Tessaly/logs/sync")) };
    ManualClock clock;

private:
    QMutex m_lock;
    QList<Breadcrumb> m_breadcrumbs;
    int m_markers = 0;
};

} // namespace

TEST_F(SyncLogStoreTest, EachStartOpensTheNextSlotThenTheOneWrittenLongestAgo)
{
    auto store = make(dir.path());
    // Starting the same store again stands in for a relaunch of the program.
    for (int n = 0; n < SyncLogStore::maxFiles; ++n) {
        wait(store->start());
        EXPECT_TRUE(QFile::exists(slot(n))) << "start " << n + 1 << " creates slot " << n;
        // On the last pass this asks for a slot number past the range, which must not exist
        // either.
        EXPECT_FALSE(QFile::exists(slot(n + 1)));
    }
    EXPECT_EQ(modeOf(dir.path()), 0700);
    for (int n = 0; n < SyncLogStore::maxFiles; ++n)
        EXPECT_EQ(modeOf(slot(n)), 0600) << n;

    // The sixth start truncates the slot modified longest ago.
    const qint64 base = 1'700'000'000;
    // Slot 0 is the oldest at first. Slot 3 is then moved to one second before it, so the next
    // start can pick slot 3 only by its date, not by its number or its turn.
    for (int n = 0; n < SyncLogStore::maxFiles; ++n)
        setModified(slot(n), base + 100 * n);
    // The slot needs content, or finding it empty after the start would not prove that it was
    // truncated.
    writeFile(slot(3), "[x] [ERROR] old\n");
    setModified(slot(3), base - 1);
    wait(store->start());
    EXPECT_TRUE(read(slot(3)).isEmpty());
    EXPECT_EQ(currentSlot(*store), 3);

    // Equal dates: the lowest slot wins. A missing slot wins whatever the dates of the others.
    for (int n = 0; n < SyncLogStore::maxFiles; ++n)
        setModified(slot(n), base);
    wait(store->start());
    EXPECT_EQ(currentSlot(*store), 0);
    ASSERT_TRUE(QFile::remove(slot(2)));
    // Slot 4 is now the oldest file, so a choice by date alone would take it. Slot 2 has to win
    // because it is missing.
    setModified(slot(4), base - 50);
    wait(store->start());
    EXPECT_EQ(currentSlot(*store), 2);
}

TEST_F(SyncLogStoreTest, AWriteThatReachesTwoMebibytesRotatesAndOneByteLessDoesNot)
{
    // With an empty message the line is 33 bytes, and the line break makes 34. A message of
    // 2,097,152 - 34 = 2,097,118 letters therefore fills the file exactly to the limit.
    const qsizetype overhead = line(QStringLiteral("INFO"), {}).toUtf8().size() + 1; // with "\n"
    for (const qsizetype size : { SyncLogStore::maxBytesPerFile - 1, SyncLogStore::maxBytesPerFile }) {
        // A new folder for each size makes slot 0 the first file again. It is declared before the
        // store, so the store is gone before the folder is deleted.
        QTemporaryDir folder;
        auto store = make(folder.path());
        wait(store->start());
        wait(store->write(QString(size - overhead, QLatin1Char('x')), SyncLogStore::Level::info));
        // This line takes 34 + 5 = 39 bytes. After 2,097,151 bytes it still goes whole into the
        // first file, which ends at 2,097,190 bytes, because the size is checked after a write and
        // no line is split.
        wait(store->write(QStringLiteral("after"), SyncLogStore::Level::info));
        // The names are spelled out here instead of taken from slotFileName(), so a change of the
        // naming shows up.
        const QByteArray first = read(QDir(folder.path()).filePath(QStringLiteral("sync-0.log")));
        const QByteArray second = read(QDir(folder.path()).filePath(QStringLiteral("sync-1.log")));
        if (size < SyncLogStore::maxBytesPerFile) {
            EXPECT_TRUE(first.endsWith("] [INFO] after\n")) << "2,097,151 bytes stay in the file";
            EXPECT_TRUE(second.isEmpty()) << "the line after it went over, so the next file is new";
        } else {
            EXPECT_EQ(first.size(), SyncLogStore::maxBytesPerFile);
            EXPECT_TRUE(second.endsWith("] [INFO] after\n")) << "2,097,152 bytes rotate";
        }
    }
}

TEST_F(SyncLogStoreTest, RecentErrorsAreTheNewestErrorLinesNewestFirst)
{
    auto store = make(dir.path());
    wait(store->start());
    for (const char *message : { "A", "B", "C" })
        wait(store->write(QString::fromLatin1(message), SyncLogStore::Level::error));
    // All three lines carry the same time, as the clock stands still, so their order can only come
    // from their place in the file.
    EXPECT_EQ(wait(store->recentErrors(2)),
        (QStringList { line(QStringLiteral("ERROR"), QStringLiteral("C")),
            line(QStringLiteral("ERROR"), QStringLiteral("B")) }));
    EXPECT_TRUE(wait(store->recentErrors(0)).isEmpty());
    EXPECT_TRUE(wait(store->recentErrors(-1)).isEmpty());
    EXPECT_TRUE(wait(store->lastErrors()).isEmpty()) << "later writes do not change the start's list";

    // An older file's errors follow the newer file's; a message spanning lines gives only the
    // line with the marker; any level whose message carries "[ERROR]" counts.
    setModified(slot(0), 1'700'000'000);
    wait(store->start());
    wait(store->write(QStringLiteral("first line\nsecond line"), SyncLogStore::Level::error));
    wait(store->write(QStringLiteral("not [ERROR] really"), SyncLogStore::Level::info));
    wait(store->write(QStringLiteral("fine"), SyncLogStore::Level::debug));
    wait(store->start()); // a relaunch
    // Slot 1 is read from its end, giving the INFO line and then "first line". Slot 0 follows with
    // C, B and A. "second line" is absent because it has no marker of its own.
    const QStringList expected { line(QStringLiteral("INFO"), QStringLiteral("not [ERROR] really")),
        line(QStringLiteral("ERROR"), QStringLiteral("first line")),
        line(QStringLiteral("ERROR"), QStringLiteral("C")),
        line(QStringLiteral("ERROR"), QStringLiteral("B")),
        line(QStringLiteral("ERROR"), QStringLiteral("A")) };
    EXPECT_EQ(wait(store->lastErrors()), expected);
    EXPECT_EQ(wait(store->lastSessionError()), expected.first());
    // Asking for more than there are gives what there is: two lines from slot 1 and three from
    // slot 0.
    EXPECT_EQ(wait(store->recentErrors(9)).size(), 5);
}

TEST_F(SyncLogStoreTest, ClearingRemovesTheSlotFilesOnlyAndStartsAgain)
{
    auto store = make(dir.path());
    wait(store->start());
    wait(store->write(QStringLiteral("lost"), SyncLogStore::Level::error));
    wait(store->start());
    // Makes sure the second start did pick up the error, so the empty list below is the work of
    // the clearing.
    ASSERT_FALSE(wait(store->lastErrors()).isEmpty());
    wait(store->clearLogFiles());
    EXPECT_TRUE(wait(store->lastErrors()).isEmpty());
    EXPECT_EQ(wait(store->lastSessionError()), std::nullopt);
    EXPECT_EQ(wait(store->logFiles()), (std::vector<QString> { slot(0) }));

    const QString other = dir.filePath(QStringLiteral("kept.log"));
    // Not a slot name, yet still a log file to the store: clearing leaves it alone, and the start
    // that follows reads its error line.
    writeFile(other, "[t] [ERROR] kept\n");
    wait(store->clearLogFiles());
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(wait(store->lastErrors()), QStringList { QStringLiteral("[t] [ERROR] kept") });
    const std::vector<QString> files = wait(store->logFiles());
    // Only membership is checked, since this file and the new slot 0 were written almost together
    // and their order is not fixed.
    EXPECT_NE(std::find(files.begin(), files.end(), other), files.end());
}

TEST_F(SyncLogStoreTest, WithoutAFileOnlyTheBreadcrumbRemains)
{
    auto store = make(dir.path());
    wait(store->write(QStringLiteral("before start"), SyncLogStore::Level::error));
    // A write before any start makes neither the folder nor a file, but it still reports its
    // breadcrumb.
    EXPECT_FALSE(dir.exists());
    EXPECT_EQ(breadcrumbs(),
        (QList<Breadcrumb> {
            { QStringLiteral("before start"), QStringLiteral("sync"), TelemetryLevel::error } }));

    // A folder that cannot exist (a file stands in its way): every call still returns.
    const QString blocker = root.filePath(QStringLiteral("blocker"));
    writeFile(blocker, "not a folder");
    auto blocked = make(QDir(blocker).filePath(QStringLiteral("sync")));
    wait(blocked->start());
    wait(blocked->write(QStringLiteral("nowhere"), SyncLogStore::Level::debug));
    EXPECT_TRUE(wait(blocked->logFiles()).empty());
    EXPECT_EQ(wait(blocked->exportText(SyncLogStore::ExportContext {})), QString());
    // Only the last entry is compared, because the first store's breadcrumb is in the same list.
    EXPECT_EQ(breadcrumbs().last(),
        (Breadcrumb { QStringLiteral("nowhere"), QStringLiteral("sync"), TelemetryLevel::debug }));
}

TEST(SyncLogStoreParse, LinesSplitIntoTimeAndMessage)
{
    const QDateTime moment = QDateTime::fromString(
        QStringLiteral("2025-03-01 14:07:09.123"), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Formatted with the default locale, so the expected month name fits whatever language the
    // test runs under.
    const QString shown = QLocale().toString(moment, QStringLiteral("MMM d \u00b7 HH:mm:ss"));
    // Without a closed first bracket the whole line is the message. A time that cannot be parsed
    // is shown as it stands. A level is dropped only with a blank after it, and just that one
    // blank goes: "[INFO]  two blanks" keeps its second. Without a level the rest is trimmed at
    // both ends.
    const struct {
        QString line;
        SyncLogStore::ParsedEntry expected;
    } cases[] = {
        { QStringLiteral("[2025-03-01 14:07:09.123] [ERROR] upload failed"),
            { QStringLiteral("2025-03-01 14:07:09.123"), shown, QStringLiteral("upload failed") } },
        { QStringLiteral("no brackets here"), { {}, {}, QStringLiteral("no brackets here") } },
        { QStringLiteral("[never closed"), { {}, {}, QStringLiteral("[never closed") } },
        { QStringLiteral("[2025-03-01 14:07:09.123] [ERROR] "),
            { QStringLiteral("2025-03-01 14:07:09.123"), shown, {} } },
        { QStringLiteral("[2025-03-01 14:07:09.123] [ERROR]"),
            { QStringLiteral("2025-03-01 14:07:09.123"), shown, QStringLiteral("[ERROR]") } },
        { QStringLiteral("[yesterday] [INFO]  two blanks"),
            { QStringLiteral("yesterday"), QStringLiteral("yesterday"), QStringLiteral(" two blanks") } },
        { QStringLiteral("[t]\t no level \t"),
            { QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("no level") } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncLogStore::parseLine(c.line), c.expected) << c.line.toStdString();
}

TEST_F(SyncLogStoreTest, TheExportIsTheHeaderAndEveryLogFileNewestFirst)
{
    // The six numbers all differ, so two counts swapped in the header would fail the comparison.
    SyncLogStore::ExportContext context { QStringLiteral("1.2.0"), QStringLiteral("store"),
        QStringLiteral("Debian GNU/Linux 12"), QStringLiteral("desk"), 1, 3, 40, 5, 6, 70 };
    const QString header = QStringList { QStringLiteral("=== Tessaly Diagnostics ==="),
        QStringLiteral("Version: 1.2.0 (build store)"), QStringLiteral("OS: Debian GNU/Linux 12"),
        QStringLiteral("Device: desk"),
        QStringLiteral("Generated: ")
            + clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
        QStringLiteral("Library: 1 screenshots"), QStringLiteral("Upload: 3 / 40"),
        QStringLiteral("Download: 5"), QStringLiteral("Index: 6 / 70"), QStringLiteral("===") }
                               .join(QLatin1Char('\n'));
    auto store = make(dir.path());
    EXPECT_EQ(wait(store->diagnosticsText(context)), header);
    EXPECT_EQ(wait(store->exportText(context)), QString()) << "no log files: nothing, not even the header";

    // The store is never started in this test, so the folder has to be made by hand before files
    // can be written.
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    writeFile(slot(0), "[t] [ERROR] oldest\n");
    writeFile(slot(1), "");
    // These two bytes are not valid UTF-8, so the export shows "(unreadable)" in place of the
    // file's text.
    writeFile(slot(2), QByteArray("bad \xff\xfe bytes\n"));
    writeFile(slot(3), "[t] [INFO] newest\n");
    writeFile(dir.filePath(QStringLiteral("notes.LOG")), "not a log by its case");
    for (int n = 0; n < 4; ++n)
        setModified(slot(n), 1'700'000'000 + n);
    // Sections are joined by two line breaks on top of whatever the file ends with. Text ending in
    // its own break is thus followed by three, "(unreadable)" by two, and the empty file leaves
    // three after its title. The count of 4 shows that notes.LOG was left out.
    const QString body = QStringLiteral("=== sync-3.log (1/4) ===\n[t] [INFO] newest\n\n\n"
                                        "=== sync-2.log (2/4) ===\n(unreadable)\n\n"
                                        "=== sync-1.log (3/4) ===\n\n\n"
                                        "=== sync-0.log (4/4) ===\n[t] [ERROR] oldest\n");
    const struct {
        std::optional<SyncLogStore::ExportContext> context;
        QString expected;
    } cases[] = { { std::nullopt, body }, { context, header + QStringLiteral("\n\n") + body } };
    for (const auto &c : cases)
        EXPECT_EQ(wait(store->exportText(c.context)), c.expected);
}
