/*
 * Turns the rotating log files into export text. collectUnifiedLogEntries fixes the folder, time
 * and channel, then runs collectLogEntries on a detached task; that goes through the files from
 * oldest to newest, rebuilds entries that span several lines, drops old and foreign ones and joins
 * the rest. appendingUnifiedLog puts the result after the caller's text.
 */
#include "tessaly/Diagnostics/LogExport.h"

#include "Core/Clock.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <optional>

namespace tessaly {

namespace {

constexpr QStringView ourCategoryPrefix = u"halvrn7.tessaly";

struct Entry {
    QDateTime date;
    QString level;
    QString category;
    QString message;
};

// The log files oldest first: tessaly.log.<n> ... tessaly.log.1, then tessaly.log.
QStringList logFilesOldestFirst(const QString &folder)
{
    const QDir dir(folder);
    QList<std::pair<int, QString>> rotated;
    for (const QString &name : dir.entryList({ QStringLiteral("tessaly.log.*") }, QDir::Files)) {
        bool ok = false;
        const int index = name.mid(int(qstrlen("tessaly.log."))).toInt(&ok);
        // A suffix that is not a positive number, as in "tessaly.log.old", is no rotated copy and
        // is skipped.
        if (ok && index > 0)
            rotated.append({ index, dir.filePath(name) });
    }
    // The numbers are compared as integers, highest first. Compared as text, .2 would land ahead
    // of .10 although .10 is older.
    std::sort(rotated.begin(), rotated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList files;
    for (const auto &file : std::as_const(rotated))
        files << file.second;
    // Added without a check that it exists; collectFile skips a file it cannot open.
    files << dir.filePath(QStringLiteral("tessaly.log"));
    return files;
}

// "<time> <level> <category>: <message>"; none for a line of another shape.
std::optional<Entry> parseHead(const QString &line)
{
    // Each search starts behind the previous hit, so only the first ": " after the category splits
    // the line: "<time> info halvrn7.tessaly.store: saved: 2" keeps "saved: 2" whole as its
    // message.
    const qsizetype firstSpace = line.indexOf(u' ');
    const qsizetype secondSpace = firstSpace < 0 ? -1 : line.indexOf(u' ', firstSpace + 1);
    const qsizetype colon = secondSpace < 0 ? -1 : line.indexOf(QStringLiteral(": "), secondSpace + 1);
    if (colon < 0)
        return std::nullopt;
    QDateTime date = QDateTime::fromString(line.left(firstSpace), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return Entry { date.toUTC(), line.mid(firstSpace + 1, secondSpace - firstSpace - 1),
        line.mid(secondSpace + 1, colon - secondSpace - 1), line.mid(colon + 2) };
}

// Our category's name below the program's prefix ("store"), "" for the prefix alone; none for
// another program's or Qt's own category.
std::optional<QString> ourCategory(const QString &category)
{
    if (category == ourCategoryPrefix)
        return QString();
    // The dot must follow the prefix directly, or a category such as "halvrn7.tessalyx" would pass
    // as ours. The size check comes first so that at() stays in range.
    if (!category.startsWith(ourCategoryPrefix) || category.size() <= ourCategoryPrefix.size()
        || category.at(ourCategoryPrefix.size()) != u'.')
        return std::nullopt;
    return category.mid(ourCategoryPrefix.size() + 1);
}

QString exportedLine(const Entry &entry, const QString &category)
{
    // One arg() call with all four strings replaces the markers in a single pass, so a "%1" inside
    // a log message stays as it is.
    return QStringLiteral("[%1] [%2] [%3] %4")
        .arg(entry.date.toString(Qt::ISODateWithMs), exportedLevelName(entry.level), category, entry.message);
}

void collectFile(const QString &path, const QDateTime &since, QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::optional<Entry> current;
    // An entry is complete only when the next head or the end of the file is reached, so it is
    // filtered and written here, not when its head is read. One dated exactly `since` is kept.
    const auto finish = [&] {
        if (!current || current->date < since)
            return;
        if (const auto category = ourCategory(current->category))
            lines << exportedLine(*current, *category);
    };
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith(u'\n'))
            line.chop(1);
        // Without a current entry, for example at the top of a file or after a malformed line, an
        // indented line goes on to parseHead, which rejects it because the text before its first
        // space is empty and no date.
        if (line.startsWith(QStringLiteral("    ")) && current) {
            current->message += u'\n' + line.mid(4); // a message's further line
            continue;
        }
        finish();
        current = parseHead(line);
    }
    finish();
}

} // namespace

QString exportedLevelName(QStringView level)
{
    if (level == u"debug")
        return QStringLiteral("DEBUG");
    if (level == u"info")
        return QStringLiteral("INFO");
    if (level == u"warning")
        return QStringLiteral("NOTICE");
    if (level == u"critical")
        return QStringLiteral("ERROR");
    if (level == u"fatal")
        return QStringLiteral("FAULT");
    return QStringLiteral("UNKNOWN");
}

QString collectLogEntries(
    const QString &folder, double lastSeconds, const QDateTime &now, BuildChannel channel)
{
    if (channel == BuildChannel::appStore)
        return {};
    const QDateTime since = now.addMSecs(-qint64(lastSeconds * 1000));
    QStringList lines;
    for (const QString &path : logFilesOldestFirst(folder))
        collectFile(path, since, lines);
    return lines.join(u'\n');
}

QCoro::Task<QString> collectUnifiedLogEntries(double lastSeconds)
{
    const BuildChannel channel = currentBuildChannel();
    if (channel == BuildChannel::appStore)
        co_return QString();
    const QString folder = AppFileLocations::logsDirectory();
    // Taken before the task is started, so the span ends at the request and not at whatever time
    // the reading begins.
    const QDateTime now = Clock::system().now();
    // Bound before the await: g++ 12 miscompiles a capturing lambda inside a co_await operand.
    QFuture<QString> reading = runDetached(TaskPriority::userInitiated,
        [folder, lastSeconds, now, channel] { return collectLogEntries(folder, lastSeconds, now, channel); });
    co_return co_await reading;
}

QCoro::Task<QString> appendingUnifiedLog(QString text)
{
    const QString section = co_await collectUnifiedLogEntries(86400);
    if (section.isEmpty())
        co_return text;
    co_return text + QStringLiteral("\n\n=== Unified Log (this launch) ===\n") + section;
}

QString logExportFileName(const QDateTime &date)
{
    return QStringLiteral("tessaly-logs-")
        + QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral(".txt");
}

} // namespace tessaly
