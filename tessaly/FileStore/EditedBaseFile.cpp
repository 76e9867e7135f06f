/*
 * Names, stages, recognises, discards and reads the edited base that belongs to an original.
 * stage() writes under a hidden name built from the final one, and the two name checks take that
 * same pattern apart, so the three must change together. Nothing here renames a staged file into
 * place.
 */
#include "tessaly/FileStore/EditedBaseFile.h"

#include "Core/AtomicFile.h"
#include "Drawing/PictureFormatHint.h"
#include "Persistence/AppFileLocations.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

const QString stagedMark = QStringLiteral(".tmp-");

} // namespace

QString EditedBaseFile::pathFor(const QString &original)
{
    return AppFileLocations::backgroundEditPath(original);
}

Result<QString> EditedBaseFile::stage(const QString &original, const QByteArray &bytes)
{
    const QFileInfo target(pathFor(original));
    // For a base named "a.bg.png" this gives ".a.bg.png.tmp-" and 32 hex digits. Staying in the
    // same folder lets a plain rename put it in place.
    const QString staged = target.absolutePath() + QStringLiteral("/.") + target.fileName() + stagedMark
        + QUuid::createUuid().toString(QUuid::Id128);
    if (Result<void> written = AtomicFile::writeNew(staged, bytes, 0600, true); !written.ok())
        return written.error();
    return staged;
}

bool EditedBaseFile::isStagedPath(const QString &path)
{
    // Judges the name alone, without looking at the disk. In ".a.bg.png.tmp-1f" the mark is at 9,
    // and the part before it ends in ".bg.png".
    const QString name = QFileInfo(path).fileName();
    const qsizetype mark = name.lastIndexOf(stagedMark);
    return name.startsWith(QLatin1Char('.')) && mark > 1
        && name.left(mark).endsWith(QStringLiteral(".bg.png"));
}

bool EditedBaseFile::isStagedSiblingOf(const QString &staged, const QString &finalPath)
{
    const QFileInfo stagedInfo(staged);
    const QFileInfo finalInfo(finalPath);
    return isStagedPath(staged) && stagedInfo.absolutePath() == finalInfo.absolutePath()
        && stagedInfo.fileName().startsWith(QLatin1Char('.') + finalInfo.fileName() + stagedMark);
}

void EditedBaseFile::discard(const QString &staged)
{
    // The check keeps a wrong path, such as the final base, from being deleted.
    if (isStagedPath(staged))
        ::unlink(QFile::encodeName(staged).constData());
}

std::optional<QByteArray> EditedBaseFile::load(const QString &original)
{
    const QByteArray native = QFile::encodeName(pathFor(original));
    // O_NOFOLLOW: a link planted under the name is never read through.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    // Checking the open descriptor, not the path, ensures that the file examined is the one read.
    // O_NONBLOCK above keeps the open from hanging on a FIFO, which is then rejected here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // On success QFile owns the descriptor and closes it; on failure it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte beyond the limit reveals a file that grew after fstat().
    const QByteArray bytes = file.read(maximumBytes + 1);
    if (bytes.isEmpty() || bytes.size() > maximumBytes)
        return std::nullopt;
    return bytes;
}

bool EditedBaseFile::exists(const QString &original)
{
    struct stat info { };
    // lstat() does not follow links, so this can be true where load() returns nothing.
    return ::lstat(QFile::encodeName(pathFor(original)).constData(), &info) == 0;
}

std::optional<QSize> EditedBaseFile::pixelSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace tessaly
