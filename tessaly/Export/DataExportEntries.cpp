/*
 * Turns one screenshot's files into archive entries in two stages. prepareScreenshotEntries()
 * decides which files may go in and does the decoding and drawing, stamping each rendered source
 * as it is read; writeEntries() then checks those stamps and passes rendered bytes or file paths
 * to the ZipArchiveWriter. Plain copies carry just a path until then. writeFetchedOriginal() sends
 * an original that arrives later through the same writing stage.
 */
#include "tessaly/Export/DataExportEntries.h"

#include "Drawing/PictureFormatHint.h"
#include "Drawing/StrokeRenderer.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Export/ZipArchiveWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <cerrno>
#include <cstring>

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

DataExportEntries::SourceStamp stampOf(const struct stat &info)
{
    // Seconds and nanoseconds join into one count: 5 s and 250 ns give 5000000250. Replacing the
    // file normally changes the inode, rewriting it in place the size or time.
    return { quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

// The regular file standing at `path` now (a link there does not count).
std::optional<DataExportEntries::SourceStamp> currentStamp(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return stampOf(info);
}

// The bytes of the regular file at `path`, opened without following a link or blocking on a FIFO.
std::optional<QByteArray> readRegularFile(const QString &path, DataExportEntries::SourceStamp *stamp)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on each return below; a
    // failed open leaves that to this function.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info { };
    // Checked on the open descriptor, not the path, so the stamp belongs to the file whose bytes
    // are read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (stamp)
        *stamp = stampOf(info);
    return file.readAll();
}

// Whether the regular file at `path` starts with the PNG signature.
bool holdsPNG(const QString &path)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[8] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == ssize_t(sizeof head) && std::memcmp(head, "\x89PNG\r\n\x1a\n", sizeof head) == 0;
}

std::optional<std::vector<Stroke>> strokesOf(const Screenshot &screenshot)
{
    // Missing and empty annotations become the same answer, so callers have one test for having
    // something to draw.
    if (!screenshot.annotations || screenshot.annotations->empty())
        return std::nullopt;
    return *screenshot.annotations;
}

QString originalEntryName(const QString &path, bool isOriginal)
{
    // Takes what follows the last dot: "a.b.jpg" as the original gives "original.jpg"; "shot"
    // without a suffix, not the original, gives "image.png".
    QString extension = QFileInfo(path).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    return (isOriginal ? QStringLiteral("original.") : QStringLiteral("image.")) + extension;
}

using Entry = DataExportEntries::Entry;

void addRendered(const QString &name, const QString &source, const std::vector<Stroke> &strokes,
    std::vector<Entry> &entries)
{
    Entry entry { name, std::nullopt, source, {} };
    entry.rendered = DataExportEntries::renderAnnotatedPNG(source, strokes, &entry.stamp);
    // A source that can't be read or decoded adds no entry. The entry keeps its source so that
    // writeEntries() can compare stamps and render again.
    if (entry.rendered)
        entries.push_back(std::move(entry));
}

void addCopy(const QString &name, const QString &source, std::vector<Entry> &entries)
{
    entries.push_back({ name, std::nullopt, source });
}

void prepareThumbnail(const DataExportEntries::Screen &screen,
    const std::optional<std::vector<Stroke>> &strokes, std::vector<Entry> &entries)
{
    const std::optional<QString> &thumbnail = screen.screenshot.thumbnailPath;
    if (!thumbnail || !isRegularFile(*thumbnail))
        return;
    if (screen.hasRedactions) {
        // The stored thumbnail shows what the redactions hide: only a rendering may leave.
        if (strokes && !screen.screenshot.annotationsUnreadable)
            addRendered(thumbnailName, *thumbnail, *strokes, entries);
        // No readable strokes means the redactions cannot be drawn, so the thumbnail is left out
        // altogether.
        return;
    }
    // The library keeps its thumbnails as JPEG: an entry named ".png" gets PNG bytes, made
    // from the stored file unless that already is one.
    if (!strokes && holdsPNG(*thumbnail))
        addCopy(thumbnailName, *thumbnail, entries);
    else if (!strokes)
        addRendered(thumbnailName, *thumbnail, {}, entries);
    else
        addRendered(thumbnailName, *thumbnail, *strokes, entries);
}

} // namespace

DataExportEntries::LocalFiles DataExportEntries::localOriginalFiles(const QString &originalPath)
{
    LocalFiles files;
    if (originalPath.isEmpty())
        return files;
    // The two checks are independent: a missing original can still come with its edited companion,
    // and a path that itself ends in ".bg.png" is not reported as the original.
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

std::vector<DataExportEntries::Entry> DataExportEntries::prepareScreenshotEntries(const Screen &screen)
{
    std::vector<Entry> entries;
    const std::optional<std::vector<Stroke>> strokes = strokesOf(screen.screenshot);
    prepareThumbnail(screen, strokes, entries);
    // With a thumbnail, a PNG original, an edited file and readable strokes the result is
    // thumbnail.png, original.png, edited.png, annotated.png; with redactions the two copies drop
    // out and thumbnail.png and annotated.png remain.
    if (screen.original && !screen.hasRedactions)
        addCopy(originalEntryName(*screen.original, screen.isOriginal), *screen.original, entries);
    if (screen.edited && !screen.hasRedactions)
        addCopy(editedName, *screen.edited, entries);
    const std::optional<QString> base = screen.edited ? screen.edited : screen.original;
    if (strokes && !screen.screenshot.annotationsUnreadable && base)
        addRendered(annotatedName, *base, *strokes, entries);
    return entries;
}

std::vector<QString> DataExportEntries::writeEntries(
    const Screen &screen, const std::vector<Entry> &entries, ZipArchiveWriter &writer)
{
    std::vector<QString> files;
    for (const Entry &entry : entries) {
        const QString path = screen.folder + QLatin1Char('/') + entry.name;
        if (entry.rendered) {
            // Made ahead: what stands at the source now decides, as if it were rendered now.
            std::optional<QByteArray> png = entry.rendered;
            // A vanished source gives no stamp, which differs from any stored one; the new
            // rendering then fails too and the entry is skipped. A changed source is rendered
            // anew, with an empty stroke list for a thumbnail that was merely converted to PNG.
            if (currentStamp(entry.source) != entry.stamp) {
                const std::optional<std::vector<Stroke>> strokes = strokesOf(screen.screenshot);
                png = renderAnnotatedPNG(entry.source, strokes.value_or(std::vector<Stroke> {}));
            }
            if (!png)
                continue;
            writer.addEntry(path, *png, screen.now);
        } else if (!writer.addFile(path, entry.source)) {
            continue;
        }
        // Names are listed without the folder, and only after the writer took the entry.
        files.push_back(entry.name);
    }
    return files;
}

std::vector<QString> DataExportEntries::writeScreenshotEntries(const Screen &screen, ZipArchiveWriter &writer)
{
    return writeEntries(screen, prepareScreenshotEntries(screen), writer);
}

std::vector<QString> DataExportEntries::writeFetchedOriginal(
    const Screen &screen, ZipArchiveWriter &writer, bool annotatedWritten)
{
    std::vector<Entry> entries;
    if (!screen.original)
        return {};
    if (!screen.hasRedactions)
        addCopy(originalEntryName(*screen.original, screen.isOriginal), *screen.original, entries);
    const std::optional<std::vector<Stroke>> strokes = strokesOf(screen.screenshot);
    // The main pass can already have made annotated.png from the edited file while the original
    // was absent; a second one would put two entries under the same path.
    if (!screen.screenshot.annotationsUnreadable && strokes && !annotatedWritten)
        addRendered(annotatedName, *screen.original, *strokes, entries);
    return writeEntries(screen, entries, writer);
}

std::optional<QByteArray> DataExportEntries::renderAnnotatedPNG(
    const QString &path, const std::vector<Stroke> &strokes, SourceStamp *stamp)
{
    std::optional<QByteArray> bytes = readRegularFile(path, stamp);
    if (!bytes)
        return std::nullopt;
    // The buffer reads from bytes without copying, so bytes must live until the image is decoded.
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return StrokeRenderer::renderPNG(image, strokes);
}

} // namespace tessaly
