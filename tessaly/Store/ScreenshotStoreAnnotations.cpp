// Annotation saves (the plain write and the sealed save) and their follow-ups: thumbnails
// rebuilt from the flattened image, and the photo-library step.

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "VisionTypes/PhotoLibraryEditPolicy.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Store/PhotosApplySerializer.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/ScreenshotStoreContentReset.h"

#include <QFile>

namespace tessaly {

namespace {

using RenderOutcome = ScreenshotSealing::RenderOutcome;

// Whether the stored text reads as exactly these strokes. NULL equals an empty list; text that
// does not decode, or decodes only in part, counts as different.
bool storedStrokesEqual(const std::optional<QString> &stored, const std::vector<Stroke> &strokes)
{
    if (!stored)
        return strokes.empty();
    const Result<FailableStrokes> decoded = decodeStrokesJSON(stored->toUtf8());
    if (!decoded || decoded.value().droppedCount > 0)
        return false;
    return decoded.value().strokes == strokes;
}

struct AnnotationWrite {
    bool unchanged = false;
    ContentResetWrite reset;
};

// Inside the write: nothing when the stored strokes already equal the new ones, else the reset.
AnnotationWrite writeAnnotationRow(SqlConnection &db, const QUuid &id, const QDateTime &when,
    const ContentReset &reset, const std::vector<Stroke> &strokes)
{
    AnnotationWrite out;
    SqlStatement read = db.query(QStringLiteral("SELECT annotationsJSON FROM screenshot WHERE id = ?"), id);
    std::optional<QString> stored;
    if (read.step())
        stored = read.column<std::optional<QString>>(0);
    if (storedStrokesEqual(stored, strokes)) {
        out.unchanged = true;
        return out;
    }
    out.reset = writeContentReset(db, id, when, reset);
    return out;
}

} // namespace

QCoro::Task<bool> ScreenshotStore::updateAnnotations(
    QUuid id, Screenshot row, std::vector<Stroke> strokes, bool applyToPhotos)
{
    QPointer<ScreenshotStore> self(this);
    // Nothing is rendered for a row the user may not change: a seal would rewrite its files
    // while the row refuses the record.
    if (row.isReadOnlyShare()) {
        qCWarning(logger()).noquote()
            << QStringLiteral("updateAnnotations %1: shared read-only, refusing save").arg(shortID(id));
        co_return false;
    }
    RenderOutcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            auto pause = clock().sleep(std::chrono::milliseconds(300));
            co_await pause;
            if (!self)
                co_return false;
        }
        QFuture<RenderOutcome> render = runDetached(
            TaskPriority::utility, [row, strokes] { return ScreenshotSealing::renderSeal(row, strokes); });
        outcome = co_await render;
        if (!self)
            co_return false;
        if (outcome.kind != RenderOutcome::Kind::failed)
            break;
    }
    switch (outcome.kind) {
    case RenderOutcome::Kind::rendered: {
        auto commit = commitSeal(std::move(*outcome.seal), applyToPhotos);
        co_return co_await commit;
    }
    case RenderOutcome::Kind::noop: {
        auto write = writeAnnotations(id, std::move(strokes), applyToPhotos);
        co_return co_await write;
    }
    case RenderOutcome::Kind::failed:
        break;
    }
    qCCritical(logger()).noquote() << QStringLiteral(
        "updateAnnotations %1: shared row bake failed after retry, aborting save")
                                          .arg(shortID(id));
    co_return false;
}

QCoro::Task<bool> ScreenshotStore::writeAnnotations(
    QUuid id, std::vector<Stroke> strokes, bool applyToPhotos, std::optional<QString> stagedBase)
{
    QPointer<ScreenshotStore> self(this);
    FileStore *files = m_services.fileStore;
    std::optional<QString> text;
    if (!strokes.empty()) {
        const Result<QByteArray> encoded = encodeStrokesJSON(strokes);
        if (!encoded) {
            qCCritical(logger()).noquote()
                << QStringLiteral("updateAnnotations %1: encode failed, aborting write: %2")
                       .arg(shortID(id), encoded.error().message);
            if (stagedBase)
                EditedBaseFile::discard(*stagedBase);
            co_return false;
        }
        text = QString::fromUtf8(encoded.value());
    }
    // The editor's new edited base goes in place only together with the strokes drawn on it.
    std::optional<StagedBasePlace> place;
    if (stagedBase) {
        auto preparing = prepareStagedBase(id, *stagedBase, text);
        place = co_await preparing;
        if (!self || !place) {
            EditedBaseFile::discard(*stagedBase);
            co_return false;
        }
    }
    const auto settleStaged = [files, id, place](bool forward) {
        if (place)
            files->completeStagedEdit(id, place->staged, place->finalPath, forward);
    };
    const QDateTime when = clock().now();
    ContentReset reset;
    reset.annotationsJSON = text;
    AnnotationWrite result;
    try {
        auto write = m_database->dbWriter().write([id, when, reset, strokes](SqlConnection &db) {
            return writeAnnotationRow(db, id, when, reset, strokes);
        });
        result = co_await write;
    } catch (...) {
        settleStaged(false);
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("updateAnnotations %1 write failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    if (!self) {
        settleStaged(result.unchanged || result.reset.changedRows > 0);
        co_return false;
    }
    if (result.unchanged && !place)
        co_return true;
    if (!result.unchanged && (result.reset.changedRows <= 0 || !result.reset.contentRevision)) {
        settleStaged(false);
        co_return false;
    }
    settleStaged(true);

    if (!result.unchanged) {
        const std::optional<std::vector<Stroke>> annotations
            = strokes.empty() ? std::nullopt : std::optional<std::vector<Stroke>>(strokes);
        mutateLoadedScreenshot(id,
            [when, reset, annotations](Screenshot &s) { applyContentReset(s, when, reset, annotations); });
    }

    auto reread = screenshot(id);
    const std::optional<Screenshot> row = co_await reread;
    if (!self)
        co_return true;
    if (!row) {
        donateBlankSearchEntry(id, result.reset.contentRevision, result.reset.isPrivate);
    } else {
        if (!row->trashedAt && !result.unchanged)
            donateScreenshotToSpotlight(*row);
        // From the picture now in place (the new edited base), every stroke flattened on: a new
        // base under unchanged strokes must not leave thumbnails without their redactions.
        auto regenerate = regenerateThumbnailsAfterAnnotationEdit(*row);
        co_await regenerate;
        if (!self)
            co_return true;
    }
    announceContentChange(id, applyToPhotos);
    co_return true;
}

QCoro::Task<std::optional<ScreenshotStore::StagedBasePlace>> ScreenshotStore::prepareStagedBase(
    QUuid id, QString staged, std::optional<QString> annotationsJSON)
{
    QPointer<ScreenshotStore> self(this);
    auto read = screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row || !row->originalPath)
        co_return std::nullopt;
    StagedBasePlace place { staged, EditedBaseFile::pathFor(*row->originalPath) };
    if (!EditedBaseFile::isStagedSiblingOf(staged, place.finalPath)) {
        qCCritical(logger()).noquote()
            << QStringLiteral("updateAnnotations %1: staged edited base is not beside the original")
                   .arg(shortID(id));
        co_return std::nullopt;
    }
    FileStore *files = m_services.fileStore;
    QFuture<bool> journalling
        = runDetached(TaskPriority::userInitiated, [files, id, sha = row->sha256, place, annotationsJSON] {
              return files->journalStagedEdit(
                  id, sha, FileStore::annotationsDigest(annotationsJSON), place.staged, place.finalPath);
          });
    const bool journalled = co_await journalling;
    if (!journalled)
        qCWarning(logger()).noquote() << QStringLiteral(
            "updateAnnotations %1: edited base not journalled; an interruption now leaves the old one")
                                             .arg(shortID(id));
    co_return place;
}

QCoro::Task<> ScreenshotStore::regenerateThumbnailsAfterAnnotationEdit(Screenshot row)
{
    QPointer<ScreenshotStore> self(this);
    if (!row.originalPath)
        co_return;
    QFuture<std::optional<QByteArray>> flatten
        = runDetached(TaskPriority::utility, [row]() -> std::optional<QByteArray> {
              const std::optional<QString> path = AppFileLocations::resolveOriginalPath(*row.originalPath);
              if (!path)
                  return std::nullopt;
              QFile file(*path);
              if (!file.open(QIODevice::ReadOnly))
                  return std::nullopt;
              const QByteArray bytes = file.readAll();
              const std::optional<RedactionSafeScreenshotSnapshot> snapshot
                  = RedactionSafeScreenshotSnapshot::withImage(row, bytes);
              if (!snapshot)
                  return std::nullopt;
              return snapshot->safeImageData;
          });
    const std::optional<QByteArray> image = co_await flatten;
    if (!self || !image)
        co_return;
    auto regenerate = FileStore::regenerateThumbnails(row, *image);
    co_await regenerate;
    if (!self)
        co_return;

    const QUuid id = row.id();
    const QDateTime when = clock().now();
    try {
        auto write = m_database->dbWriter().write([id, when](SqlConnection &db) {
            return db.execute(QStringLiteral("UPDATE screenshot SET editedAt = ? WHERE id = ?"),
                databaseDateText(when), id);
        });
        co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("regenerateThumbnailsAfterAnnotationEdit %1: editedAt persist failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
    }
    if (!self)
        co_return;
    mutateLoadedScreenshot(id, [when](Screenshot &s) { s.editedAt = when; });
}

namespace {

QCoro::Task<> runPhotosStep(QPointer<ScreenshotStore> store, QUuid id)
{
    if (!store)
        co_return;
    auto step = store->applyEditToPhotos(id);
    co_await step;
}

} // namespace

QCoro::Task<> ScreenshotStore::applyEditToPhotosIfEligible(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto read = screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row)
        co_return;
    if (!PhotoLibraryEditPolicy::isPhotoLibraryBacked(row->source, row->sourceLocalId) || row->isShared)
        co_return;
    PhotosApplySerializer::shared().enqueue(id, [self, id] { return runPhotosStep(self, id); });
}

} // namespace tessaly
