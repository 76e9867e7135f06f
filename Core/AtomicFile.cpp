#include "Core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

Error systemError(const char *what, const QString &path, int error)
{
    return makeError(QStringLiteral("AtomicFile: %1 %2: %3")
                         .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(error))),
        error);
}

// A hidden name beside `target`, so the rename never crosses file systems.
QString temporarySibling(const QFileInfo &target)
{
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-")
        + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

namespace {

// Opens `path` read-only with `openFlags` and flushes it with `flush` (fsync or fdatasync).
bool flushPath(const QString &path, int openFlags, int (*flush)(int))
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | openFlags);
    if (fd < 0)
        return false;
    const bool flushed = flush(fd) == 0;
    ::close(fd);
    return flushed;
}

} // namespace

bool AtomicFile::syncFile(const QString &path)
{
    return flushPath(path, O_NOFOLLOW, ::fdatasync);
}

bool AtomicFile::syncFolder(const QString &folder)
{
    return flushPath(folder, O_DIRECTORY, ::fsync);
}

Result<void> AtomicFile::writeNew(
    const QString &path, QByteArrayView data, mode_t permissions, bool flushToDisk, bool *created)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created)
        *created = fd >= 0;
    if (fd < 0)
        return systemError("cannot create", path, errno);
    const auto fail = [&](const char *what, int error) -> Result<void> {
        ::close(fd);
        ::unlink(native.constData());
        return systemError(what, path, error);
    };
    if (::fchmod(fd, permissions) != 0)
        return fail("cannot set permissions of", errno);
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail("cannot write", written < 0 ? errno : ENOSPC);
        next += written;
        left -= written;
    }
    if (flushToDisk && ::fsync(fd) != 0)
        return fail("cannot flush", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        return systemError("cannot close", path, error);
    }
    return {};
}

namespace {

// Writes `data` to a new hidden sibling of `target` (flushed to disk first when `flush`) and
// renames it over `target`; the temporary file goes on failure.
Result<void> writeAndRename(const QFileInfo &target, QByteArrayView data, mode_t permissions, bool flush)
{
    // Straight to the file descriptor, so that a failed write reports what the system said
    // ("No space left on device") rather than a buffered device's guess.
    const QString temporary = temporarySibling(target);
    if (Result<void> written = AtomicFile::writeNew(temporary, data, permissions, flush); !written.ok())
        return written;
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    if (::rename(temporaryPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.constData());
        return systemError("cannot replace", target.filePath(), error);
    }
    return {};
}

} // namespace

Result<void> AtomicFile::write(const QString &path, QByteArrayView data, mode_t permissions)
{
    const QFileInfo target(path);
    if (Result<void> written = writeAndRename(target, data, permissions, true); !written.ok())
        return written;
    // Makes the rename itself durable. Best effort: some file systems refuse fsync on folders.
    syncFolder(target.absolutePath());
    return {};
}

Result<void> AtomicFile::writeThenFlush(const QString &path, QByteArrayView data, mode_t permissions)
{
    const QFileInfo target(path);
    if (Result<void> written = writeAndRename(target, data, permissions, false); !written.ok())
        return written;
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    const int fd = ::open(finalPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(finalPath.constData());
        return systemError("cannot flush", path, error);
    }
    ::close(fd);
    // Makes the rename itself durable. Best effort: some file systems refuse fsync on folders.
    syncFolder(target.absolutePath());
    return {};
}

Result<void> AtomicFile::write(
    const QString &path, const std::function<Result<void>(QIODevice &)> &produce, mode_t permissions)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    // A hidden name in the same folder, so the rename never crosses file systems.
    QByteArray tempPath = folder + "/." + QFile::encodeName(target.fileName()) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError("cannot create a temporary file in", target.absolutePath(), errno);
    const auto fail = [&](Error error) -> Result<void> {
        ::unlink(tempPath.constData());
        return error;
    };
    if (::fchmod(fd, permissions) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(systemError("cannot set permissions of", path, error));
    }
    {
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            ::close(fd);
            return fail(
                makeError(QStringLiteral("AtomicFile: cannot write %1: %2").arg(path, file.errorString())));
        }
        Result<void> produced = produce(file);
        if (produced.ok() && !file.flush())
            produced
                = makeError(QStringLiteral("AtomicFile: cannot write %1: %2").arg(path, file.errorString()));
        file.close();
        if (!produced.ok()) {
            ::close(fd);
            return fail(produced.error());
        }
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(systemError("cannot flush", path, error));
    }
    if (::close(fd) != 0)
        return fail(systemError("cannot close", path, errno));
    if (::rename(tempPath.constData(), finalPath.constData()) != 0)
        return fail(systemError("cannot replace", path, errno));
    syncFolder(target.absolutePath());
    return {};
}

} // namespace tessaly
