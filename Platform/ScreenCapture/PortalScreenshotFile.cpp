/*
 * Reads the portal's picture through one descriptor, and checks, reads and identifies the file by
 * that descriptor rather than by its name. take() reports each refusal in Taken::failure instead
 * of throwing. The bytes are in memory before the file is removed, and decoding comes last, from
 * memory.
 */
#include "Platform/ScreenCapture/PortalScreenshotFile.h"

#include "Core/FileDescriptor.h"
#include "Drawing/PictureFormatHint.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly {

namespace {

// Whether `path` (canonical) lies inside `folder` (canonical), compared by whole components.
bool isInside(const QString &path, const QString &folder)
{
    // An empty folder would turn into "/" below and match every absolute path.
    if (folder.isEmpty())
        return false;
    // The closing slash keeps "/tmpfiles/a" from matching "/tmp". The folder itself does not match
    // either, so take() compares for equality separately.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base);
}

} // namespace

QStringList PortalScreenshotFile::defaultTemporaryFolders()
{
    return { QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp") };
}

PortalScreenshotFile::Taken PortalScreenshotFile::take(const QUrl &uri, const QStringList &temporaryFolders)
{
    Taken taken;
    if (!uri.isValid() || !uri.isLocalFile()) {
        taken.failure = QStringLiteral("the portal answered with a location that is not a local file");
        return taken;
    }
    const QString path = uri.toLocalFile();
    if (!QDir::isAbsolutePath(path)) {
        taken.failure = QStringLiteral("the portal answered with a relative path");
        return taken;
    }
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW fails on a link in the last component, and O_NONBLOCK keeps the open from waiting
    // on a pipe that has no writer; fstat() then turns the pipe away.
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        taken.failure = QStringLiteral("the file cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return taken;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        taken.failure = QStringLiteral("the location is not a regular file");
        return taken;
    }
    if (opened.st_uid != ::getuid()) {
        taken.failure = QStringLiteral("the file belongs to another user");
        return taken;
    }
    // Exactly maximumBytes is still accepted.
    if (opened.st_size <= 0 || opened.st_size > maximumBytes) {
        taken.failure = QStringLiteral("the file is empty or too large (%1 bytes)").arg(qint64(opened.st_size));
        return taken;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(opened.st_size));
    qsizetype done = 0;
    // read() may return less than asked, so it repeats until the size is reached, the file ends
    // early or an error other than EINTR comes.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Drops the tail that was never filled if the file turned out shorter than fstat() said.
    bytes.truncate(done);

    // The file is removed only when it is the one just read and lies in a temporary folder.
    const QString folder = QFileInfo(path).absolutePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    bool temporary = false;
    for (const QString &candidate : temporaryFolders) {
        // Empty for a folder that does not exist, which is then skipped.
        const QString canonicalCandidate = QFileInfo(candidate).canonicalFilePath();
        if (!canonicalCandidate.isEmpty()
            && (canonicalFolder == canonicalCandidate || isInside(canonicalFolder, canonicalCandidate)))
            temporary = true;
    }
    // A file that later fails to decode is removed as well, so `removed` can be true beside a
    // failure. The refusals above return earlier and leave the file in place.
    if (temporary) {
        struct stat named {};
        // Device and inode together identify the file; a name that now leads to another one is
        // left alone.
        if (::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            taken.removed = ::unlink(native.constData()) == 0;
    }

    // The buffer reads from `bytes` without a copy, so `bytes` must outlive the reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    reader.setAllocationLimit(allocationLimitMiB);
    QImage image = reader.read();
    if (image.isNull()) {
        taken.failure = QStringLiteral("the file holds no readable picture: %1").arg(reader.errorString());
        return taken;
    }
    // Callers get one of two 32-bit formats: an 8-bit grey picture becomes RGB32, one with alpha
    // ARGB32.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    taken.image = std::move(image);
    return taken;
}

} // namespace tessaly
