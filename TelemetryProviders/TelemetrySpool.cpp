/*
 * Keeps a size-limited log of JSON lines on disk. append() turns the record into bytes on the
 * caller's thread and queues the write; the single worker then checks the folder, rotates the
 * files if the line would not fit, and appends it. Because one thread does all of this in order,
 * the file steps need no lock. Failures are logged and the record is dropped, so callers learn
 * nothing of them.
 */
#include "TelemetryProviders/TelemetrySpool.h"

#include "Core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcSpool, "halvrn7.tessaly.telemetry")

} // namespace

QString TelemetrySpool::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tessaly/Telemetry");
}

TelemetrySpool::TelemetrySpool(QString folder, qint64 maxFileBytes, int keptFiles)
    : m_folder(QDir::cleanPath(std::move(folder)))
    , m_maxFileBytes(maxFileBytes)
    , m_keptFiles(std::max(keptFiles, 1))
{
    // One thread makes the pool a queue: work runs in the order it was posted. The negative expiry
    // below keeps that thread alive between items.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

TelemetrySpool::~TelemetrySpool()
{
    // Queued writes use this object's members, so they must finish before those are destroyed.
    m_worker.waitForDone();
}

QString TelemetrySpool::currentFile() const
{
    return m_folder + QStringLiteral("/spool.jsonl");
}

void TelemetrySpool::append(const JsonValue &record)
{
    const auto line = writeJson(record, JsonWriteOptions::compact());
    if (!line) {
        qCWarning(lcSpool) << "append: record cannot be written as JSON:" << line.error().message;
        return;
    }
    run([this, bytes = *line + '\n'] { write(bytes); });
}

void TelemetrySpool::run(std::function<void()> work)
{
    m_worker.start(std::move(work));
}

void TelemetrySpool::waitForIdle()
{
    m_worker.waitForDone();
}

// The folder must be ours alone: created 0700, a real directory owned by us, not writable by
// anyone else (other read access is taken away).
bool TelemetrySpool::ensureFolder() const
{
    // A folder others can write into is refused before anything tightens it: what is already
    // in it may not be ours.
    const QByteArray path = QFile::encodeName(m_folder);
    struct stat info { };
    // lstat() looks at the path itself and not at a link's target. A path that is missing or not a
    // directory passes this test and is left to PrivateFolder::ensure().
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    return PrivateFolder::ensure(m_folder).ok();
}

void TelemetrySpool::rotateIfNeeded(qint64 incoming) const
{
    const QString current = currentFile();
    const QFileInfo info(current);
    // The size counts the incoming line: with a limit of 1000, a file of 950 bytes takes a line of
    // 50 but rotates for one of 51. A line over the limit is still written whole, into a fresh
    // file.
    if (!info.exists() || info.size() + incoming <= m_maxFileBytes)
        return;
    // The oldest goes first and the rest move from the top down, because QFile::rename() does not
    // overwrite. With three kept files: .3 is deleted, .2 becomes .3, .1 becomes .2, and the
    // current file becomes .1.
    QFile::remove(current + QStringLiteral(".%1").arg(m_keptFiles));
    for (int n = m_keptFiles - 1; n >= 1; --n)
        QFile::rename(current + QStringLiteral(".%1").arg(n), current + QStringLiteral(".%1").arg(n + 1));
    QFile::rename(current, current + QStringLiteral(".1"));
}

void TelemetrySpool::write(const QByteArray &line) const
{
    if (!ensureFolder()) {
        qCWarning(lcSpool) << "append: the spool folder is not private; nothing written";
        return;
    }
    rotateIfNeeded(line.size());
    const QByteArray path = QFile::encodeName(currentFile());
    // O_NOFOLLOW makes the open fail if the file name is a symbolic link, so the line cannot land
    // elsewhere.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcSpool) << "append: cannot open the spool:" << std::strerror(errno);
        return;
    }
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        qCWarning(lcSpool) << "append: short write to the spool";
    ::close(fd);
}

QList<QByteArray> TelemetrySpool::readAllLines() const
{
    QList<QByteArray> lines;
    // Counts down from the highest suffix, the oldest file, to 0, the current one; missing files
    // are skipped. This reads on the caller's thread, so call waitForIdle() first to include
    // queued lines.
    for (int n = m_keptFiles; n >= 0; --n) {
        QFile file(n == 0 ? currentFile() : currentFile() + QStringLiteral(".%1").arg(n));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.append(line);
        }
    }
    return lines;
}

} // namespace tessaly
