// The photo-library edit step and the photo-library edit marker. This system has no photo
// library to write to: an edit of a screenshot that came from one stays in this library.

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Drawing/StrokeRenderer.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "VisionTypes/PhotoLibraryEditPolicy.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QFile>
#include <QImage>

namespace tessaly {

namespace {

// The display image (the background-edited variant when there is one) with the strokes
// flattened on; absent when it cannot be read, decoded or rendered.
std::optional<QByteArray> renderEditedImage(const QString &originalPath, const std::vector<Stroke> &strokes)
{
    QFile file(AppFileLocations::displayImagePath(originalPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QImage image = QImage::fromData(file.readAll());
    if (image.isNull())
        return std::nullopt;
    return StrokeRenderer::renderPNG(image, strokes);
}

} // namespace

QCoro::Task<ScreenshotStore::PhotoLibraryEditOutcome> ScreenshotStore::applyEditToPhotos(QUuid id)
{
    using Outcome = PhotoLibraryEditOutcome;
    QPointer<ScreenshotStore> self(this);
    const auto keptInTessalyOnly = [this] {
        if (onEditKeptInTessalyOnly)
            onEditKeptInTessalyOnly();
        return Outcome::keptInTessalyOnly;
    };

    auto read = screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row)
        co_return Outcome::skipped;
    if (!PhotoLibraryEditPolicy::isPhotoLibraryBacked(row->source, row->sourceLocalId) || row->isShared)
        co_return Outcome::skipped;
    if (row->annotationsUnreadable)
        co_return keptInTessalyOnly();

    const Screenshot current = *row;
    QFuture<bool> editCheck = runDetached(TaskPriority::utility, [current] {
        return (current.annotations && !current.annotations->empty())
            || AppFileLocations::hasBackgroundEditFile(current) || AppFileLocations::hasBackupFolder(current);
    });
    const bool hasEdit = co_await editCheck;
    if (!self || !hasEdit)
        co_return Outcome::skipped;
    if (current.originalIsPlaceholder)
        co_return keptInTessalyOnly();
    if (!current.originalPath)
        co_return Outcome::skipped;

    const QString originalPath = *current.originalPath;
    const std::vector<Stroke> strokes = current.annotations.value_or(std::vector<Stroke>());
    QFuture<std::optional<QByteArray>> render = runDetached(
        TaskPriority::utility, [originalPath, strokes] { return renderEditedImage(originalPath, strokes); });
    const std::optional<QByteArray> rendered = co_await render;
    if (!self)
        co_return Outcome::skipped;
    if (!rendered)
        co_return keptInTessalyOnly();
    // The edited image is ready, but there is no photo library here to hand it to: the
    // library's copy is the only one that changed.
    qCDebug(logger()).noquote() << QStringLiteral(
        "applyEditToPhotos %1: no photo library on this system, edit kept in Tessaly")
                                       .arg(shortID(id));
    co_return Outcome::unavailable;
}

QCoro::Task<> ScreenshotStore::setPhotosEditAppliedAt(QUuid id, std::optional<QDateTime> date)
{
    QPointer<ScreenshotStore> self(this);
    const std::optional<QString> text = date ? std::optional<QString>(databaseDateText(*date)) : std::nullopt;
    try {
        auto write = m_database->dbWriter().write([id, text](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE screenshot SET photosEditAppliedAt = ? WHERE id = ?"), text, id);
        });
        co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("setPhotosEditAppliedAt %1 failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    mutateLoadedScreenshot(id, [date](Screenshot &s) { s.photosEditAppliedAt = date; });
}

} // namespace tessaly
