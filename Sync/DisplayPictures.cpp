/*
 * Remakes a row's thumbnail and hi-thumb after its strokes changed. remake() picks the source
 * bytes, hands them with the row to RedactionSafeScreenshotSnapshot, decodes the result once and
 * writes that one image at each size the row names. The source file's own bytes are never written
 * out: only the snapshot's image data reaches the encoder. Nothing is remembered between calls;
 * the picture files are the only state touched.
 */
#include "Sync/DisplayPictures.h"

#include "Core/AtomicFile.h"
#include "Core/PathComponent.h"
#include "Core/Uuid.h"
#include "Drawing/DisplayPicture.h"
#include "Drawing/PictureFormatHint.h"
#include "Persistence/AppFileLocations.h"
#include "Sync/SyncLogging.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace tessaly {

namespace {

// What one decoded picture may take; a file claiming more is not decoded.
constexpr int kAllocationLimitMB = 512;

// None only when the file cannot be opened. An empty file gives an empty array, which counts as a
// source.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The bytes the pictures are made from: the original as shown (its background edit when there
// is one), else the thumbnail.
std::optional<QByteArray> sourceBytes(const Screenshot &row)
{
    // A path that does not resolve and a file that does not open both fall through to the
    // thumbnail.
    if (row.originalPath) {
        if (const std::optional<QString> original
            = AppFileLocations::resolveOriginalPath(*row.originalPath)) {
            if (std::optional<QByteArray> bytes = readFile(*original))
                return bytes;
        }
    }
    if (row.thumbnailPath) {
        if (const std::optional<QString> thumbnail
            = AppFileLocations::resolveThumbnailPath(*row.thumbnailPath))
            return readFile(*thumbnail);
    }
    return std::nullopt;
}

// Where a stored thumbnail name leads: the file there, else that name in the thumbs folder;
// none for a stored value that is no file name.
std::optional<QString> thumbnailDestination(const QString &storedPath)
{
    // An existing file wins, so the picture in use is replaced and no second copy appears beside
    // it.
    if (std::optional<QString> existing = AppFileLocations::resolveThumbnailPath(storedPath))
        return existing;
    const QString name = AppFileLocations::fileName(storedPath);
    // The name is appended to a folder prefix, so one with a separator in it could lead outside
    // the thumbs folder.
    if (!isSinglePathComponent(name))
        return std::nullopt;
    return AppFileLocations::thumbsPathPrefix() + name;
}

bool writeScaledJPEG(const QImage &image, const QString &storedPath, int maxPixelSize, int quality)
{
    const std::optional<QString> destination = thumbnailDestination(storedPath);
    if (!destination)
        return false;
    const QString &path = *destination;
    const std::optional<QByteArray> bytes = DisplayPicture::encodeJpeg(image, maxPixelSize, quality);
    if (!bytes)
        return false;
    const Result<void> written = AtomicFile::write(path, *bytes);
    if (!written.ok()) {
        qCCritical(lcSync).noquote() << QStringLiteral("remakeDisplayPictures: writing %1 failed: %2")
                                            .arg(AppFileLocations::fileName(path), written.error().message);
        return false;
    }
    return true;
}

} // namespace

bool DisplayPictures::remake(const Screenshot &row)
{
    // A row that names neither picture has nothing to remake and counts as done, before a source
    // is read.
    if (!row.thumbnailPath && !row.hiThumbPath)
        return true;
    const QString name = uuidText(row.id()).left(8);
    const std::optional<RedactionSafeScreenshotSnapshot> safe
        = RedactionSafeScreenshotSnapshot::withImage(row, sourceBytes(row));
    if (!safe || !safe->safeImageData) {
        qCWarning(lcSync).noquote() << QStringLiteral(
            "remakeDisplayPictures %1: no picture with the merged strokes could be made")
                                           .arg(name);
        return false;
    }
    // QBuffer works on this array through a pointer, so it has to outlive the reader.
    QByteArray data = *safe->safeImageData;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    // Applies the orientation stored in the picture to the pixels while decoding; like the other
    // settings it must be made before read().
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    const QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("remakeDisplayPictures %1: the picture does not decode").arg(name);
        return false;
    }
    // Each call stands left of the &&, so the hi-thumb is tried even after the thumbnail failed,
    // and one failure makes the result false.
    bool written = true;
    if (row.thumbnailPath)
        written
            = writeScaledJPEG(image, *row.thumbnailPath, thumbnailMaxPixelSize, thumbnailQuality) && written;
    if (row.hiThumbPath)
        written = writeScaledJPEG(image, *row.hiThumbPath, hiThumbMaxPixelSize, hiThumbQuality) && written;
    return written;
}

} // namespace tessaly
