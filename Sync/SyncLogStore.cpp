/*
 * Keeps a rotating sync log on disk and turns it back into error lists, export text and parsed
 * lines. The public coroutines queue a lambda on m_executor, and the private methods ending in
 * "Now" do the work there, so the descriptor, size and kept errors need no lock. Until start() has
 * run no file is open and writes reach only the breadcrumb. writeNow() defines the line format
 * that recentErrorsNow() searches and parseLine() takes apart, so the three must change together.
 */
#include "Sync/SyncLogStore.h"

#include "Core/PrivateFolder.h"
#include "Persistence/AppFileLocations.h"
#include "Telemetry/TelemetryService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace tessaly {

namespace {

// Sorts below any real time, so a file whose time can't be read is listed last by logFilesNow()
// and reused first by openCurrentFile().
constexpr int64_t distantPast = std::numeric_limits<int64_t>::min();

// A file's modification time in nanoseconds (finer than QFileInfo's milliseconds, so files
// opened in one millisecond still sort); the distant past when it cannot be read.
int64_t modificationTime(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return distantPast;
    // The seconds are widened to 64 bits before the multiplication; 1 s and 5 ns give
    // 1'000'000'005.
    return int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Only ENOENT counts as missing; any other failure leaves the slot treated as taken. Because
// lstat() doesn't follow links, a dangling link also counts as existing.
bool exists(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

TelemetryLevel breadcrumbLevel(SyncLogStore::Level level)
{
    switch (level) {
    case SyncLogStore::Level::debug:
        return TelemetryLevel::debug;
    case SyncLogStore::Level::info:
        return TelemetryLevel::info;
    case SyncLogStore::Level::error:
        break;
    }
    return TelemetryLevel::error;
}

// Whole-file UTF-8 text; none when the file cannot be read or is not valid UTF-8.
std::optional<QString> readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // One invalid sequence rejects the whole file: recentErrorsNow() then skips it and
    // exportTextNow() prints a placeholder for it.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString SyncLogStore::defaultFolder()
{
    return QDir(AppFileLocations::logsDirectory()).filePath(QStringLiteral("sync"));
}

QString SyncLogStore::slotFileName(int slot)
{
    return QStringLiteral("sync-%1.log").arg(slot);
}

// Touches nothing on disk. The clock is held by reference, so it must outlive the store.
SyncLogStore::SyncLogStore(QString logDir, Clock &clock, Breadcrumb breadcrumb)
    : m_logDir(std::move(logDir))
    , m_clock(clock)
    , m_breadcrumb(breadcrumb ? std::move(breadcrumb) : Breadcrumb(&TelemetryService::addBreadcrumb))
{
}

// The executor drains the queued writes as it goes; the file closes after it, with m_file.
SyncLogStore::~SyncLogStore() = default;

SyncLogStore::FileHandle::~FileHandle()
{
    if (fd >= 0)
        ::close(fd);
}

QCoro::Task<> SyncLogStore::start()
{
    return m_executor.run([this] { startNow(); });
}

QCoro::Task<> SyncLogStore::clearLogFiles()
{
    // Removal and restart form one job, so no queued write can land between them. The current file
    // may be unlinked while still open; startNow() then closes its descriptor. Kept errors are
    // collected anew, so they can then come only from ".log" files that remain.
    return m_executor.run([this] {
        for (int slot = 0; slot < maxFiles; ++slot)
            QFile::remove(QDir(m_logDir).filePath(slotFileName(slot)));
        startNow();
    });
}

QCoro::Task<> SyncLogStore::write(QString message, Level level)
{
    // The job owns the message, because it may run after the caller's string is gone.
    return m_executor.run([this, message = std::move(message), level] { writeNow(message, level); });
}

QCoro::Task<std::vector<QString>> SyncLogStore::logFiles()
{
    return m_executor.run([this] { return logFilesNow(); });
}

QCoro::Task<QStringList> SyncLogStore::recentErrors(int limit)
{
    return m_executor.run([this, limit] { return recentErrorsNow(limit); });
}

QCoro::Task<QStringList> SyncLogStore::lastErrors()
{
    // Goes through the executor because startNow() assigns the list there; a start() queued
    // earlier is therefore seen complete.
    return m_executor.run([this] { return m_lastErrors; });
}

QCoro::Task<std::optional<QString>> SyncLogStore::lastSessionError()
{
    return m_executor.run([this] { return m_lastSessionError; });
}

void SyncLogStore::startNow()
{
    // Must come before openCurrentFile(), which overwrites the descriptor without closing it.
    closeHandle();
    // A folder that cannot be made shows up as a file that cannot be opened: breadcrumbs only.
    [[maybe_unused]] const auto folder = PrivateFolder::ensure(m_logDir);
    // Read before the new file is opened, which may empty one of the old ones.
    m_lastErrors = recentErrorsNow(maxRecentErrors);
    // The list is newest first, so its first entry is the latest error found, whichever file held
    // it.
    m_lastSessionError = m_lastErrors.isEmpty() ? std::nullopt : std::optional(m_lastErrors.first());
    openCurrentFile();
}

// Expects the previous descriptor to be closed already. If opening fails, the descriptor stays
// negative and later writes skip the file until start() or clearLogFiles() opens one again.
void SyncLogStore::openCurrentFile()
{
    // The first missing slot, else the one written longest ago (the lowest among equals).
    int chosen = 0;
    int64_t oldest = std::numeric_limits<int64_t>::max();
    for (int slot = 0; slot < maxFiles; ++slot) {
        const QString path = QDir(m_logDir).filePath(slotFileName(slot));
        if (!exists(path)) {
            chosen = slot;
            break;
        }
        // The strict comparison keeps the lowest slot among equals: times 30, 10, 10, 20, 40
        // choose slot 1.
        if (const int64_t modified = modificationTime(path); modified < oldest) {
            oldest = modified;
            chosen = slot;
        }
    }
    const QByteArray path = QFile::encodeName(QDir(m_logDir).filePath(slotFileName(chosen)));
    // Truncated afresh; never through a link someone put in the slot's place.
    m_file.fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The mode given to open() applies only to a file it creates, so a reused slot has its
    // permissions set here.
    if (m_file.fd >= 0)
        ::fchmod(m_file.fd, 0600);
    m_currentSize = 0;
}

void SyncLogStore::closeHandle()
{
    if (m_file.fd >= 0)
        ::close(m_file.fd);
    // Resetting to -1 keeps a later close from hitting a descriptor number the system has since
    // given to something else.
    m_file.fd = -1;
}

void SyncLogStore::writeNow(const QString &message, Level level)
{
    // Comes before the descriptor check, so the breadcrumb is recorded even with no file open.
    m_breadcrumb(message, QStringLiteral("sync"), breadcrumbLevel(level));
    if (m_file.fd < 0)
        return;
    // Converted to UTF-8 before writing so that the size counted against the limit is in bytes,
    // not UTF-16 units.
    const QByteArray line = (QLatin1Char('[') + timestamp() + QStringLiteral("] [") + rawValue(level)
        + QStringLiteral("] ") + message + QLatin1Char('\n'))
                                .toUtf8();
    const ssize_t written = ::write(m_file.fd, line.constData(), size_t(line.size()));
    if (written < 0)
        return; // the line is lost; size and file stay as they were
    m_currentSize += written;
    // Checked after the write, so a line is never split between files and a file may end slightly
    // over the limit: 2,097,100 bytes plus a 100-byte line gives 2,097,200, and the next line goes
    // to a new file.
    if (m_currentSize < maxBytesPerFile)
        return;
    closeHandle();
    openCurrentFile();
}

QString SyncLogStore::timestamp() const
{
    // shortTimestamp() parses this same pattern; changing only one of them makes it fall back to
    // the raw text.
    return m_clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::vector<QString> SyncLogStore::logFilesNow() const
{
    const QDir folder(m_logDir);
    if (!folder.exists())
        return {};
    std::vector<std::pair<int64_t, QString>> files;
    // Listed by name first, so that the stable sort below leaves files with equal times in name
    // order.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.suffix() == QLatin1String("log"))
            files.emplace_back(modificationTime(entry.absoluteFilePath()), entry.absoluteFilePath());
    }
    std::stable_sort(
        files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<QString> paths;
    for (auto &file : files)
        paths.push_back(std::move(file.second));
    return paths;
}

// Walks files and lines backwards in time and stops at the limit. With limit 5, two matches in the
// newest file and four in the next, it returns those two and then the last three of the older
// file.
QStringList SyncLogStore::recentErrorsNow(int limit) const
{
    QStringList result;
    if (limit < 1 || !QDir(m_logDir).exists())
        return result;
    for (const QString &path : logFilesNow()) {
        if (result.size() >= limit)
            break;
        const std::optional<QString> text = readUtf8File(path);
        if (!text)
            continue;
        const QStringList lines = text->split(QLatin1Char('\n'));
        for (auto it = lines.crbegin(); it != lines.crend() && result.size() < limit; ++it) {
            if (!it->isEmpty() && it->contains(QLatin1String("[ERROR]")))
                result.append(*it);
        }
    }
    return result;
}

// ---- diagnostics export ---------------------------------------------------------------------

QCoro::Task<QString> SyncLogStore::exportText(std::optional<ExportContext> context)
{
    return m_executor.run([this, context = std::move(context)] { return exportTextNow(context); });
}

QCoro::Task<QString> SyncLogStore::diagnosticsText(ExportContext context)
{
    return m_executor.run([this, context = std::move(context)] { return diagnosticsTextNow(context); });
}

QString SyncLogStore::diagnosticsTextNow(const ExportContext &context) const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version text
    // isn't replaced by the build number.
    return QStringList {
        QStringLiteral("=== Tessaly Diagnostics ==="),
        QStringLiteral("Version: %1 (build %2)").arg(context.appVersion, context.buildNumber),
        QStringLiteral("OS: ") + context.osVersion,
        QStringLiteral("Device: ") + context.deviceModel,
        QStringLiteral("Generated: ") + timestamp(),
        QStringLiteral("Library: ")
            + QCoreApplication::translate("SyncLogStore", "%1 screenshots").arg(context.libraryCount),
        QStringLiteral("Upload: %1 / %2").arg(context.uploadDone).arg(context.uploadTotal),
        QStringLiteral("Download: %1").arg(context.downloadCount),
        QStringLiteral("Index: %1 / %2").arg(context.indexDone).arg(context.indexTotal),
        QStringLiteral("==="),
    }
        .join(QLatin1Char('\n'));
}

QString SyncLogStore::exportTextNow(const std::optional<ExportContext> &context) const
{
    // Without log files the result is empty even when a context was given; the header never stands
    // alone here.
    const std::vector<QString> files = logFilesNow();
    if (files.empty())
        return {};
    QStringList sections;
    for (size_t i = 0; i < files.size(); ++i) {
        // The position counts from 1 in newest-first order, for example "=== sync-3.log (1/5)
        // ===".
        sections.append(QStringLiteral("=== %1 (%2/%3) ===\n")
                            .arg(QFileInfo(files[i]).fileName())
                            .arg(i + 1)
                            .arg(files.size())
            + readUtf8File(files[i]).value_or(QStringLiteral("(unreadable)")));
    }
    const QString body = sections.join(QStringLiteral("\n\n"));
    return context ? diagnosticsTextNow(*context) + QStringLiteral("\n\n") + body : body;
}

// ---- line parsing -------------------------------------------------------------------------------

namespace {

QString trimmedBlanksAndTabs(QStringView text)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    // The bound on begin makes text of blanks alone end as an empty string.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

QString shortTimestamp(const QString &raw)
{
    // Locale formatting is not safe to share across threads: one lock for both directions.
    static QMutex lock;
    const QMutexLocker locker(&lock);
    // Parsed in the C locale because the stored pattern is fixed, then formatted in the user's
    // locale for display.
    const QDateTime date = QLocale::c().toDateTime(raw, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!date.isValid())
        return raw;
    return QLocale().toString(date, QStringLiteral("MMM d \u00b7 HH:mm:ss"));
}

} // namespace

// Splits at the first two closing brackets without checking that the second one ends a known
// level. For "[2024-01-02 03:04:05.678] [ERROR] disk full", the first is at 24, so the timestamp
// is the 23 characters before it; in the rest the second is at 7, and the message starts at 9 with
// "disk full".
SyncLogStore::ParsedEntry SyncLogStore::parseLine(const QString &line)
{
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // A line that doesn't fit, such as the continuation of a multi-line message, is kept whole as
    // the message with empty timestamps.
    if (!line.startsWith(QLatin1Char('[')) || close < 0)
        return { {}, {}, line };
    ParsedEntry entry;
    entry.rawTimestamp = line.mid(1, close - 1);
    entry.shortTimestamp = shortTimestamp(entry.rawTimestamp);
    const QStringView rest = QStringView(line).mid(close + 1);
    const qsizetype levelEnd = rest.indexOf(QLatin1Char(']'));
    // The 2 skips the bracket and the space after it. Text ending right at the bracket is too
    // short for that and takes the trimmed branch, as does a line with no second bracket: "[note]
    // hello" gives "hello".
    if (levelEnd >= 0 && levelEnd + 2 <= rest.size())
        entry.message = rest.mid(levelEnd + 2).toString();
    else
        entry.message = trimmedBlanksAndTabs(rest);
    return entry;
}

} // namespace tessaly
