#include "tessaly/Export/DataExportEntries.h"

#include "Drawing/StrokeRenderer.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Export/ZipArchiveWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

const QString thumbnailName = QStringLiteral("thumbnail.png");
const QString editedName = QStringLiteral("edited.png");
const QString annotatedName = QStringLiteral("annotated.png");

// A regular file stands at the path itself (a link there does not count).
bool isRegularFile(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The bytes of the regular file at `path`, opened without following a link or blocking on a FIFO.
std::optional<QByteArray> readRegularFile(const QString &path)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return file.readAll();
}

std::optional<std::vector<Stroke>> strokesOf(const Screenshot &screenshot)
{
    if (!screenshot.annotations || screenshot.annotations->empty())
        return std::nullopt;
    return *screenshot.annotations;
}

QString originalEntryName(const QString &path, bool isOriginal)
{
    QString extension = QFileInfo(path).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    return (isOriginal ? QStringLiteral("original.") : QStringLiteral("image.")) + extension;
}

void addRendered(ZipArchiveWriter &writer, const DataExportEntries::Screen &screen, const QString &name,
    const std::optional<QByteArray> &png, std::vector<QString> &files)
{
    if (!png)
        return;
    writer.addEntry(screen.folder + QLatin1Char('/') + name, *png, screen.now);
    files.push_back(name);
}

void addCopy(ZipArchiveWriter &writer, const DataExportEntries::Screen &screen, const QString &name,
    const QString &source, std::vector<QString> &files)
{
    if (writer.addFile(screen.folder + QLatin1Char('/') + name, source))
        files.push_back(name);
}

void writeThumbnail(ZipArchiveWriter &writer, const DataExportEntries::Screen &screen,
    const std::optional<std::vector<Stroke>> &strokes, std::vector<QString> &files)
{
    const std::optional<QString> &thumbnail = screen.screenshot.thumbnailPath;
    if (!thumbnail || !isRegularFile(*thumbnail))
        return;
    if (screen.hasRedactions) {
        // The stored thumbnail shows what the redactions hide: only a rendering may leave.
        if (strokes && !screen.screenshot.annotationsUnreadable)
            addRendered(writer, screen, thumbnailName,
                DataExportEntries::renderAnnotatedPNG(*thumbnail, *strokes), files);
        return;
    }
    if (!strokes)
        addCopy(writer, screen, thumbnailName, *thumbnail, files);
    else
        addRendered(writer, screen, thumbnailName,
            DataExportEntries::renderAnnotatedPNG(*thumbnail, *strokes), files);
}

} // namespace

DataExportEntries::LocalFiles DataExportEntries::localOriginalFiles(const QString &originalPath)
{
    LocalFiles files;
    if (originalPath.isEmpty())
        return files;
    if (isRegularFile(originalPath) && !isEditedCompanion(originalPath))
        files.original = originalPath;
    const QString companion = AppFileLocations::backgroundEditPath(originalPath);
    if (!companion.isEmpty() && isRegularFile(companion))
        files.edited = companion;
    return files;
}

bool DataExportEntries::isEditedCompanion(const QString &path)
{
    return path.endsWith(QStringLiteral(".bg.png"));
}

QString DataExportEntries::folderName(const Screenshot &screenshot)
{
    return QStringLiteral("screenshots/") + screenshot.id().toString(QUuid::WithoutBraces).toUpper();
}

std::vector<QString> DataExportEntries::writeScreenshotEntries(const Screen &screen, ZipArchiveWriter &writer)
{
    std::vector<QString> files;
    const std::optional<std::vector<Stroke>> strokes = strokesOf(screen.screenshot);
    writeThumbnail(writer, screen, strokes, files);
    if (screen.original && !screen.hasRedactions)
        addCopy(
            writer, screen, originalEntryName(*screen.original, screen.isOriginal), *screen.original, files);
    if (screen.edited && !screen.hasRedactions)
        addCopy(writer, screen, editedName, *screen.edited, files);
    const std::optional<QString> base = screen.edited ? screen.edited : screen.original;
    if (strokes && !screen.screenshot.annotationsUnreadable && base)
        addRendered(writer, screen, annotatedName, renderAnnotatedPNG(*base, *strokes), files);
    return files;
}

std::vector<QString> DataExportEntries::writeFetchedOriginal(
    const Screen &screen, ZipArchiveWriter &writer, bool annotatedWritten)
{
    std::vector<QString> files;
    if (!screen.original)
        return files;
    if (!screen.hasRedactions)
        addCopy(
            writer, screen, originalEntryName(*screen.original, screen.isOriginal), *screen.original, files);
    const std::optional<std::vector<Stroke>> strokes = strokesOf(screen.screenshot);
    if (!screen.screenshot.annotationsUnreadable && strokes && !annotatedWritten)
        addRendered(writer, screen, annotatedName, renderAnnotatedPNG(*screen.original, *strokes), files);
    return files;
}

std::optional<QByteArray> DataExportEntries::renderAnnotatedPNG(
    const QString &path, const std::vector<Stroke> &strokes)
{
    std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return StrokeRenderer::renderPNG(image, strokes);
}

} // namespace tessaly
