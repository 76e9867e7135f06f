// The log export: the program's own lines of the last day, read back from the rotating log
// files the program writes, in the export's line format, in tester builds only.

#include "Core/LogFileSink.h"
#include "Core/Logging.h"
#include "Core/ManualClock.h"
#include "tessaly/Diagnostics/LogExport.h"
#include "tests/support/TimeZoneGuard.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// The tests compare the short form of this category: the filter rule below addresses it as
// halvrn7.tessaly.store, while the export prints just [store]. lcForeign has no such prefix, which
// is why its warning is absent from the expected text.
TESSALY_LOGGING_CATEGORY(lcExportStore, "store")
Q_LOGGING_CATEGORY(lcForeign, "qt.foreign")

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A fatal assertion in a helper returns from the helper only; the calling test goes on and
    // then fails on its own expectations. The file is closed when the function returns, so the
    // text is on disk before the export reads it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(DiagnosticsLogExport, TheSinksLinesComeBackInTheExportFormat)
{
    QTemporaryDir dir;
    // The clock stands still, so all lines carry the same stamp and the expected text can be
    // exact.
    ManualClock clock(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123), Qt::UTC));
    LogFileSink::Options options;
    options.clock = &clock;
    {
        // The block ends the life of sink before the folder is read back.
        auto sink = LogFileSink::install(dir.path(), options);
        ASSERT_TRUE(sink.ok());
        // Filter rules are process-wide. They are set after the assertion, so an early return
        // leaves none behind, and they are replaced again before the block ends.
        QLoggingCategory::setFilterRules(QStringLiteral("halvrn7.tessaly.store.debug=true"));
        qCDebug(lcExportStore) << "importFile: read";
        // The line break inside the message must survive the round trip: the entry comes back on
        // two lines, and the second has no stamp.
        qCInfo(lcExportStore) << "importFile: two\nlines";
        qCWarning(lcExportStore) << "importFile: cannot read"
                                 << privateArg(QStringLiteral("/home/me/secret.png"));
        qCCritical(lcExportStore) << "importFile: failed";
        qCWarning(lcForeign) << "not ours";
        QLoggingCategory::setFilterRules(QString());
    }
    const QString section = collectLogEntries(dir.path(), 86400, clock.now(), BuildChannel::testFlight);
    // The levels are renamed on the way out: a warning becomes NOTICE and a critical message
    // ERROR. Entries are joined by line breaks, with none after the last.
    EXPECT_EQ(section.toStdString(),
        "[2025-03-07T14:05:09.123Z] [DEBUG] [store] importFile: read\n"
        "[2025-03-07T14:05:09.123Z] [INFO] [store] importFile: two\nlines\n"
        "[2025-03-07T14:05:09.123Z] [NOTICE] [store] importFile: cannot read <private>\n"
        "[2025-03-07T14:05:09.123Z] [ERROR] [store] importFile: failed");
    // Store builds export nothing of the log.
    EXPECT_TRUE(collectLogEntries(dir.path(), 86400, clock.now(), BuildChannel::appStore).isEmpty());
}

TEST(DiagnosticsLogExport, OnlyTheLastDayFromEveryRotatedFileOldestFirst)
{
    QTemporaryDir dir;
    // The higher the suffix, the older the file. With now at 14:30 on March 7, the cutoff is 14:30
    // on March 6: 10:00 on March 5 falls out, 15:00 on March 6 stays.
    writeFile(dir.filePath(QStringLiteral("tessaly.log.2")),
        "2025-03-05T10:00:00.000Z info halvrn7.tessaly.sync: too old\n"
        "2025-03-06T15:00:00.000Z fatal halvrn7.tessaly.sync: oldest kept\n");
    // A category that is the bare prefix gives empty brackets. A line that cannot be parsed is
    // dropped, but one with an unknown level is kept as UNKNOWN.
    writeFile(dir.filePath(QStringLiteral("tessaly.log.1")),
        "2025-03-07T09:00:00.000Z info halvrn7.tessaly: no category\n"
        "garbage line\n"
        "2025-03-07T09:00:01.000Z bogus halvrn7.tessaly.app: odd level\n");
    // tessalyx begins with the same letters, so the prefix has to match up to a dot or the end of
    // the category, not just as text.
    writeFile(dir.filePath(QStringLiteral("tessaly.log")),
        "2025-03-07T14:00:00.000Z info halvrn7.tessalyx.app: not ours\n"
        "2025-03-07T14:00:00.500Z info halvrn7.tessaly.app: newest\n");
    const QDateTime now(QDate(2025, 3, 7), QTime(14, 30), Qt::UTC);
    const QStringList lines
        = collectLogEntries(dir.path(), 86400, now, BuildChannel::testFlight).split(u'\n');
    EXPECT_EQ(lines,
        QStringList({ QStringLiteral("[2025-03-06T15:00:00.000Z] [FAULT] [sync] oldest kept"),
            QStringLiteral("[2025-03-07T09:00:00.000Z] [INFO] [] no category"),
            QStringLiteral("[2025-03-07T09:00:01.000Z] [UNKNOWN] [app] odd level"),
            QStringLiteral("[2025-03-07T14:00:00.500Z] [INFO] [app] newest") }));
}

TEST(DiagnosticsLogExport, NoLinesOrNoFolderGiveAnEmptySection)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(
        collectLogEntries(dir.filePath(QStringLiteral("missing")), 86400, now, BuildChannel::testFlight)
            .isEmpty());
    writeFile(dir.filePath(QStringLiteral("tessaly.log")),
        "2020-01-01T00:00:00.000Z info halvrn7.tessaly.app: old\n");
    EXPECT_TRUE(collectLogEntries(dir.path(), 86400, now, BuildChannel::testFlight).isEmpty());
}

TEST(DiagnosticsLogExport, TheFileNameUsesWesternDigitsInLocalTime)
{
    // Kolkata is 5:30 ahead of UTC, so 14:05 there is 08:35 UTC. The second expectation passes
    // that UTC time and must still get 1405. The zone has to be in place before the local date is
    // built.
    const test::TimeZoneGuard zone("Asia/Kolkata");
    // A default-constructed QLocale copies the current default, which is put back at the end so
    // later tests don't run with Arabic digits.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QDateTime date(QDate(2025, 3, 7), QTime(14, 5), Qt::LocalTime);
    EXPECT_EQ(logExportFileName(date), QStringLiteral("tessaly-logs-20250307-1405.txt"));
    EXPECT_EQ(logExportFileName(date.toUTC()), QStringLiteral("tessaly-logs-20250307-1405.txt"));
    QLocale::setDefault(previous);
}
