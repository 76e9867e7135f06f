// The thumbnail writers, the atomic replacement, the hi thumb completion and the regeneration.

#include "Core/AtomicFile.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/FileReplacement.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/IngestStore.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QPointer>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessaly {

namespace {

const QLoggingCategory &lc()
{
    return FileStore::logger();
}

void logError(const QString &format, const QString &path)
{
    qCCritical(lc).noquote() << format.arg(AppFileLocations::fileName(path));
}

// Only the pixels and their colour space go into a thumbnail: the source's text chunks,
// comments, resolution and any other metadata stay behind.
QImage withoutMetadata(const QImage &image)
{
    // This view borrows the source's pixel buffer without copying it, so it carries none of the
    // source's text or resolution. The copy() that follows gives the result its own pixels;
    // without it the returned image would point into memory that belongs to the argument.
    const QImage view(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    QImage bare = view.copy();
    // In an indexed image the pixels are only positions in this table, so without it the copy
    // would lose its colours.
    if (!image.colorTable().isEmpty())
        bare.setColorTable(image.colorTable());
    if (image.colorSpace().isValid())
        bare.setColorSpace(image.colorSpace());
    return bare;
}

// One JPEG image in memory; empty when the encoder fails.
QByteArray encodeJPEG(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // The empty array is the only failure signal, so callers test isEmpty() before they use the
    // bytes.
    if (!writer.write(withoutMetadata(image)))
        return {};
    return bytes;
}

// The two failures are told apart by whether a file came into being: noDestination covers a failed
// encoder and a file that could not be created, finalizeFailed a file that was created but then
// not completed.
enum class EncodeStatus { written, noDestination, finalizeFailed };

struct Encoded {
    EncodeStatus status = EncodeStatus::written;
    QString cause; // what the system said, for the log
};

// Writes the image as a one-image JPEG into a new private file at path (which must not exist
// yet), checking every write and the close. A failed file is removed.
Encoded encodeJPEGFile(const QImage &image, const QString &path, int quality)
{
    const QByteArray bytes = encodeJPEG(image, quality);
    if (bytes.isEmpty())
        return { EncodeStatus::noDestination, QStringLiteral("the JPEG encoder failed") };
    // Set by writeNew, and read only after a failure to choose between the two failure statuses.
    bool created = false;
    const Result<void> written = AtomicFile::writeNew(path, bytes, 0600, false, &created);
    if (!written.ok())
        return { created ? EncodeStatus::finalizeFailed : EncodeStatus::noDestination,
            written.error().message };
    // A default Encoded already has the status written and no cause, so this is the success
    // result.
    return {};
}

// The cause is appended after arg() has run, so a percent sign inside a system message is never
// taken for a placeholder.
void logFailure(const QString &format, const QString &path, const QString &cause)
{
    qCCritical(lc).noquote() << format.arg(AppFileLocations::fileName(path)) + QStringLiteral(": ") + cause;
}

} // namespace

// The texts are given by position, so their order must match the order of the fields in Messages;
// two swapped lines would still compile and log the wrong failure. Each %1 is later filled with
// the bare file name.
FileStore::Messages FileStore::Messages::thumbnail()
{
    return {
        QStringLiteral("Thumbnail: atomic replace failed for %1"),
        QStringLiteral("Thumbnail: finalize failed for %1"),
        QStringLiteral("Thumbnail: generation failed for %1"),
        QStringLiteral("Thumbnail: zero or invalid dimensions for %1"),
        QStringLiteral("Thumbnail: missing image properties for %1"),
        QStringLiteral("Thumbnail: nil image source for %1"),
    };
}

FileStore::Messages FileStore::Messages::hiThumb()
{
    return {
        QStringLiteral("HiThumb: atomic replace failed for %1"),
        QStringLiteral("HiThumb: finalize failed for %1"),
        QStringLiteral("HiThumb: generation failed for %1"),
        QStringLiteral("HiThumb: zero or invalid dimensions for %1"),
        QStringLiteral("HiThumb: missing image properties for %1"),
        QStringLiteral("HiThumb: nil image source for %1"),
    };
}

QString FileStore::temporaryURL(const QString &destination)
{
    return FileReplacement::temporaryPath(destination);
}

// FileReplacement::replace returns a cause on failure and nothing on success, so a filled optional
// means the replacement did not happen. The cause is logged here; callers add their own line
// saying which kind of picture was affected.
bool FileStore::atomicallyReplace(const QString &destination, const QString &temporary)
{
    // The thumbnail caches hear of the replacement through FileReplacement's observers.
    if (const std::optional<QString> cause = FileReplacement::replace(destination, temporary)) {
        qCCritical(lc).noquote()
            << QStringLiteral("atomicallyReplace: %1 for %2").arg(*cause, AppFileLocations::fileName(destination));
        return false;
    }
    return true;
}

// Checks run from cheap to costly: source, properties, dimensions, then decoding and encoding. The
// new picture is built under a temporary name and the destination is touched only by the final
// replacement, so a failure before that leaves an existing picture as it was. Each failure logs
// one message from the set the caller passed in.
bool FileStore::writeScaledJPEG(const std::optional<ImageSource> &source, const QString &path,
    int maxPixelSize, int quality, const Messages &messages)
{
    if (!source) {
        logError(messages.nilSource, path);
        return false;
    }
    const std::optional<QSize> size = source->pixelSize();
    if (!size) {
        logError(messages.missingProperties, path);
        return false;
    }
    // A size of 0 x 600 is rejected here, before any scaling is tried.
    if (size->width() <= 0 || size->height() <= 0) {
        logError(messages.invalidDimensions, path);
        return false;
    }
    const QImage thumbnail = source->thumbnail(maxPixelSize);
    const QString temporary = temporaryURL(path);
    if (thumbnail.isNull()) {
        logError(messages.generationFailed, path);
        return false;
    }
    const Encoded encoded = encodeJPEGFile(thumbnail, temporary, quality);
    switch (encoded.status) {
    // Shares the generation message with a null thumbnail; only the finalize case below logs the
    // system's cause.
    case EncodeStatus::noDestination:
        logError(messages.generationFailed, path);
        return false;
    case EncodeStatus::finalizeFailed:
        logFailure(messages.finalizeFailed, path, encoded.cause);
        return false;
    case EncodeStatus::written:
        break;
    }
    if (!atomicallyReplace(path, temporary)) {
        logError(messages.atomicReplaceFailed, path);
        return false;
    }
    return true;
}

bool FileStore::writeThumbnail(const std::optional<ImageSource> &source, const QString &path)
{
    return writeScaledJPEG(source, path, thumbnailMaxPixelSize, thumbnailQuality, Messages::thumbnail());
}

bool FileStore::writeHiThumb(const std::optional<ImageSource> &source, const QString &path)
{
    return writeScaledJPEG(source, path, hiThumbMaxPixelSize, hiThumbQuality, Messages::hiThumb());
}

// Encoding finishes in memory before any file is opened, so an encoder failure leaves nothing on
// disk. The rest is left to writeThumbnailFile.
bool FileStore::writeJPEG(const QImage &image, const QString &path, int quality)
{
    const QByteArray bytes = encodeJPEG(image, quality);
    if (bytes.isEmpty()) {
        logFailure(QStringLiteral("Thumbnail: destination creation failed for %1"), path,
            QStringLiteral("the JPEG encoder failed"));
        return false;
    }
    return writeThumbnailFile(bytes, path);
}

// Works purely in memory and logs nothing: an image without area, a failed scale and a failed
// encoder all give nullopt, and the caller decides what that means.
std::optional<QByteArray> FileStore::encodeHiThumb(const QImage &image, int maxPixelSize, int quality)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QSize target = ImageSource::scaledToFit(image.size(), maxPixelSize);
    // An image already at the target size is reused without resampling. Otherwise the target has
    // been computed by scaledToFit, so scaled() is told to hit it exactly and not to fit the
    // aspect ratio a second time.
    QImage scaled = target == image.size()
        ? image
        : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return std::nullopt;
    QByteArray bytes = encodeJPEG(scaled, quality);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// On the usual path only the thumbnail is written; the hi thumb comes back as bytes in hiThumbData
// and hiThumbPath is not touched. If deriving it fails, hiThumbData stays empty and hiThumbWritten
// tells whether the fallback wrote the file. An early return gives a default result.
FileStore::ThumbnailWrites FileStore::writeThumbnailDerivingHiThumb(
    const std::optional<ImageSource> &source, const QString &thumbnailPath, const QString &hiThumbPath)
{
    const Messages messages = Messages::thumbnail();
    if (!source) {
        logError(messages.nilSource, thumbnailPath);
        return {};
    }
    const std::optional<QSize> size = source->pixelSize();
    if (!size) {
        logError(messages.missingProperties, thumbnailPath);
        return {};
    }
    if (size->width() <= 0 || size->height() <= 0) {
        logError(messages.invalidDimensions, thumbnailPath);
        return {};
    }
    const QImage thumbnail = source->thumbnail(thumbnailMaxPixelSize);
    if (thumbnail.isNull()) {
        logError(messages.generationFailed, thumbnailPath);
        return {};
    }
    ThumbnailWrites result;
    // A failed write is recorded but does not stop the hi thumb, which needs only the image in
    // memory.
    result.thumbnailWritten = writeJPEG(thumbnail, thumbnailPath, thumbnailQuality);
    // The hi thumb comes from the 1200 px image already in memory; the source is decoded again
    // only when that fails.
    result.hiThumbData = encodeHiThumb(thumbnail);
    if (!result.hiThumbData)
        result.hiThumbWritten = writeHiThumb(source, hiThumbPath);
    return result;
}

// The row stores the bare file name, whereas completeHiThumb gives the loaded screenshot the path
// as passed in.
int FileStore::patchHiThumbPath(SqlConnection &db, const QUuid &id, const QString &path)
{
    return db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"hiThumbPath\" = ? WHERE \"id\" = ?"),
        AppFileLocations::fileName(path), uuidText(id));
}

// Runs in a fixed order: file, database row, loaded screenshot. A missing or unwritten file ends
// it early, so neither the row nor the screenshot is pointed at a picture that failed to be
// written. With alreadyOnDisk set, data is ignored and only the last two steps run.
QCoro::Task<> FileStore::completeHiThumb(
    std::optional<QByteArray> data, QString path, QUuid id, IngestStore &store, bool alreadyOnDisk)
{
    // The store may go while this runs: it is called only while it lives, and its database is
    // kept alive by its handle.
    const QPointer<QObject> alive(store.lifetimeObject());
    const std::shared_ptr<AppDatabase> database = store.sharedDatabase();
    const QString name = AppFileLocations::fileName(path);
    if (!alreadyOnDisk) {
        if (!data) {
            qCCritical(lc).noquote() << QStringLiteral("HiThumb: no encoded data for %1").arg(name);
            co_return;
        }
        // Every write, the flush and the close are checked before the rename: a full disk must
        // not put an empty hi thumb in place.
        QFuture<QString> writing = runDetached(TaskPriority::utility, [path, data]() -> QString {
            const Result<void> written = AtomicFile::write(path, *data);
            if (!written.ok())
                return written.error().message;
            // This write does not pass through atomicallyReplace, so the cache is told directly
            // that the picture at this path has changed.
            ThumbnailCache::fileReplaced(path);
            return QString();
        });
        const QString error = co_await writing;
        // A null string means success. The test is isNull() and not isEmpty(), so an empty but
        // non-null message still counts as a failure.
        if (!error.isNull()) {
            qCCritical(lc).noquote() << QStringLiteral("HiThumb: write failed for %1: %2").arg(name, error);
            co_return;
        }
    }
    try {
        auto write = database->dbWriter().write(
            [id, path](SqlConnection &db) { return patchHiThumbPath(db, id, path); });
        // Awaited inside the try block, so that an exception from the database write is caught and
        // logged here. Execution then goes on to the in-memory update.
        co_await write;
    } catch (const std::exception &error) {
        qCCritical(lc).noquote() << QStringLiteral("HiThumb: DB patch failed for %1: %2")
                                        .arg(name, QString::fromUtf8(error.what()));
    }
    // Checked again after the last suspension, because the store may have been destroyed during
    // either wait.
    if (alive)
        store.mutateLoadedScreenshot(id, [path](Screenshot &screenshot) { screenshot.hiThumbPath = path; });
}

// Encodes off the calling thread, then hands over to completeHiThumb. A failed encoding is passed
// on as an empty optional and logged there.
QCoro::Task<> FileStore::completeHiThumbFrom(QImage thumbnail, QString path, QUuid id, IngestStore &store)
{
    const QPointer<QObject> alive(store.lifetimeObject());
    QFuture<std::optional<QByteArray>> encoding
        = runDetached(TaskPriority::utility, [thumbnail] { return encodeHiThumb(thumbnail); });
    std::optional<QByteArray> data = co_await encoding;
    // completeHiThumb uses the store reference at once, so the store must be known to live before
    // the call.
    if (!alive)
        co_return;
    co_await completeHiThumb(std::move(data), std::move(path), id, store, false);
}

// Produces the scaled image and its JPEG bytes without writing a file. Both are filled or neither
// is: a failure at any step returns a fresh default, never an image without its bytes.
FileStore::PreparedThumbnail FileStore::prepareThumbnail(const QImage &decoded)
{
    const std::optional<ImageSource> source = ImageSource::fromDecoded(QByteArray(), decoded);
    if (!source)
        return {};
    PreparedThumbnail prepared;
    prepared.image = source->thumbnail(thumbnailMaxPixelSize);
    if (prepared.image.isNull())
        return {};
    prepared.jpeg = encodeJPEG(prepared.image, thumbnailQuality);
    if (prepared.jpeg.isEmpty())
        return {};
    return prepared;
}

// Writes ready-made JPEG bytes beside the destination and then swaps them in. regenerateThumbnails
// uses it for hi thumbs too, so their failures also carry the Thumbnail prefix.
bool FileStore::writeThumbnailFile(const QByteArray &jpeg, const QString &path)
{
    const QString temporary = temporaryURL(path);
    bool created = false;
    const Result<void> written = AtomicFile::writeNew(temporary, jpeg, 0600, false, &created);
    if (!written.ok()) {
        logFailure(created ? QStringLiteral("Thumbnail: finalize failed for %1")
                           : QStringLiteral("Thumbnail: destination creation failed for %1"),
            path, written.error().message);
        return false;
    }
    if (!atomicallyReplace(path, temporary)) {
        logError(QStringLiteral("Thumbnail: atomic replace failed for %1"), path);
        return false;
    }
    return true;
}

// Rewrites the pictures a screenshot already names: without a thumbnail path it does nothing, and
// without a hi thumb path no hi thumb is made. Screenshot and data are taken by value, so they
// stay valid across the suspension.
QCoro::Task<> FileStore::regenerateThumbnails(Screenshot screenshot, QByteArray data)
{
    if (!screenshot.thumbnailPath)
        co_return;
    const QString storedThumbnail = *screenshot.thumbnailPath;
    const std::optional<QString> storedHiThumb = screenshot.hiThumbPath;
    QFuture<void> work = runDetached(TaskPriority::utility,
        [storedThumbnail, storedHiThumb, data, strokes = screenshot.annotations,
            unreadable = screenshot.annotationsUnreadable] {
            // A stored path that cannot be resolved is used as it stands.
            const QString thumbnail
                = AppFileLocations::resolveThumbnailPath(storedThumbnail).value_or(storedThumbnail);
            std::optional<QString> hiThumb;
            if (storedHiThumb)
                hiThumb = AppFileLocations::resolveThumbnailPath(*storedHiThumb).value_or(*storedHiThumb);
            // Tested before rendering so that undecodable data gets its own message; the existing
            // pictures stay in place.
            if (!ImageSource::fromData(data)) {
                qCCritical(lc).noquote()
                    << QStringLiteral("regenerateThumbnails: nil image source for %1").arg(thumbnail);
                return;
            }
            // The pictures the library shows, with the screenshot's redactions burnt in.
            const std::optional<RenderedPictures> pictures = renderDisplayPictures(data, strokes, unreadable);
            // Without a rendering that includes the annotations nothing is written, since a plain
            // picture would show what the redactions hide.
            if (!pictures) {
                qCCritical(lc).noquote() << QStringLiteral(
                    "regenerateThumbnails: annotations of %1 cannot be burnt in, pictures left")
                                                .arg(AppFileLocations::fileName(thumbnail));
                return;
            }
            // The two writes are independent: each logs its own failure, and the hi thumb is tried
            // even if the thumbnail fails.
            writeThumbnailFile(pictures->thumbnail, thumbnail);
            if (hiThumb)
                writeThumbnailFile(pictures->hiThumb, *hiThumb);
        });
    co_await work;
}

} // namespace tessaly
