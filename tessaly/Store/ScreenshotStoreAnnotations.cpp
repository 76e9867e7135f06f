// Annotation saves (the plain write, its pictures made before the row is written and put in
// place inside its write, and the sealed save), the thumbnails rebuilt for a row's annotations,
// and the photo-library step.

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "VisionTypes/PhotoLibraryEditPolicy.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Store/PhotosApplySerializer.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/ScreenshotStoreContentReset.h"

#include <QFile>

#include <stdexcept>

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
    // A partial decode could match by chance: three stored strokes of which one is dropped leave
    // two, and these may equal the two being saved. Calling that unchanged would keep the damaged
    // text in the row.
    if (!decoded || decoded.value().droppedCount > 0)
        return false;
    return decoded.value().strokes == strokes;
}

// Carries the outcome out of the database write. When unchanged is true, reset keeps its default
// values, so unchanged has to be looked at first.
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
    // With no row for the id, stored stays empty. Saving no strokes then counts as unchanged,
    // while saving some goes on to the reset, whose changedRows tells the caller whether a row was
    // hit.
    if (read.step())
        stored = read.column<std::optional<QString>>(0);
    // Compared again here although writeAnnotations compares before it starts, because the row can
    // change while the pictures are being made.
    if (storedStrokesEqual(stored, strokes)) {
        out.unchanged = true;
        return out;
    }
    out.reset = writeContentReset(db, id, when, reset);
    return out;
}

} // namespace

// Renders the seal first and lets its outcome choose the path: a rendered seal is committed by
// commitSeal, a noop goes to the plain writeAnnotations, and a failure on both attempts returns
// false with neither path taken.
QCoro::Task<bool> ScreenshotStore::updateAnnotations(
    QUuid id, Screenshot row, std::vector<Stroke> strokes, bool applyToPhotos)
{
    // The store can be destroyed while this coroutine is suspended, so self is tested after a
    // resumption and before members are used again.
    QPointer<ScreenshotStore> self(this);
    // Nothing is rendered for a row the user may not change: a seal would rewrite its files
    // while the row refuses the record.
    if (row.isReadOnlyShare()) {
        qCWarning(logger()).noquote()
            << QStringLiteral("updateAnnotations %1: shared read-only, refusing save").arg(shortID(id));
        co_return false;
    }
    RenderOutcome outcome;
    // At most two renders, with a 300 ms pause before the second. Any outcome other than failed
    // ends the loop at once, so a noop is not retried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            auto pause = clock().sleep(std::chrono::milliseconds(300));
            co_await pause;
            if (!self)
                co_return false;
        }
        // The task gets its own copies of row and strokes. The originals stay whole for a second
        // attempt and for the plain write, which moves strokes only after the loop.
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

// Takes over stagedBase: a return before the pictures are staged discards it directly, and each
// return after that goes through settle. The order is encode, read the row, stage the pictures,
// journal, write the row, settle, and only then update the loaded copy and the search entry.
QCoro::Task<bool> ScreenshotStore::writeAnnotations(
    QUuid id, std::vector<Stroke> strokes, bool applyToPhotos, std::optional<QString> stagedBase)
{
    QPointer<ScreenshotStore> self(this);
    // Fetched before the first suspension so that settle can still use it without going through
    // the store. It may be null, and the edit then runs without a journal.
    FileStore *files = m_services.fileStore;
    // Stays empty for an empty stroke list, so clearing all annotations stores no text rather than
    // an encoded empty list.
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
    auto read = screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row) {
        if (stagedBase)
            EditedBaseFile::discard(*stagedBase);
        co_return false;
    }
    // The editor's new edited base goes in place only together with the strokes drawn on it.
    FileStore::EditFiles edit;
    edit.rowId = id;
    if (stagedBase) {
        // The target is derived from the row's original path, so a row without an original cannot
        // take an edited base and the save is refused before any picture is made.
        const std::optional<QString> finalBase
            = row->originalPath ? std::optional(EditedBaseFile::pathFor(*row->originalPath)) : std::nullopt;
        if (!finalBase || !EditedBaseFile::isStagedSiblingOf(*stagedBase, *finalBase)) {
            qCCritical(logger()).noquote()
                << QStringLiteral("updateAnnotations %1: staged edited base is not beside the original")
                       .arg(shortID(id));
            EditedBaseFile::discard(*stagedBase);
            co_return false;
        }
        edit.stagedBase = *stagedBase;
        edit.finalBase = *finalBase;
    }
    // Absent annotations count as an empty list, so saving no strokes on such a row ends here with
    // true. Unreadable annotations must go on, since the loaded list does not tell what the column
    // holds, and so must a staged base, which changes the picture even under equal strokes.
    if (!stagedBase && !row->annotationsUnreadable
        && row->annotations.value_or(std::vector<Stroke> {}) == strokes)
        co_return true;

    // The row must never claim annotations its pictures do not show: the thumbnail and hi thumb
    // for the new ones are made first, from the picture the row will show (the new edited base,
    // else the original as displayed), and go in place inside the row's own write.
    const auto staging = runDetached(TaskPriority::userInitiated, [row = *row, strokes, stagedBase, id] {
        const std::optional<QString> source = stagedBase
            ? stagedBase
            : (row.originalPath ? AppFileLocations::resolveOriginalPath(*row.originalPath) : std::nullopt);
        // Stays empty when there is no source or the file does not open; stageEditPictures is then
        // called without an image.
        std::optional<QByteArray> image;
        if (source) {
            QFile file(*source);
            if (file.open(QIODevice::ReadOnly))
                image = file.readAll();
        }
        return FileStore::stageEditPictures(row, strokes, image, [id](const QString &path) {
            qCDebug(logger()).noquote() << QStringLiteral("updateAnnotations %1: picture staged: %2")
                                               .arg(shortID(id), AppFileLocations::fileName(path));
        });
    });
    // An empty result does not stop the save: edit.pictures stays empty, the strokes are still
    // written, and the write has no pictures to put in place.
    const std::optional<std::vector<FileStore::EditPicture>> pictures = co_await staging;
    if (pictures)
        edit.pictures = *pictures;
    // Copies edit, so it must be created after the base paths and pictures are filled in. It
    // captures nothing of the store and therefore works after the store is gone. True completes
    // the edit with the new files, false takes it back.
    const auto settle = [files, edit](bool forward) {
        if (files)
            files->completeEdit(edit, forward);
        else
            FileStore::completeEditWithoutJournal(edit, forward);
    };
    if (!self) {
        settle(false);
        co_return false;
    }
    if (!pictures)
        qCWarning(logger()).noquote() << QStringLiteral(
            "updateAnnotations %1: the pictures could not be made for the new annotations, the old ones stay")
                                             .arg(shortID(id));
    qCDebug(logger()).noquote() << QStringLiteral("updateAnnotations %1: pictures staged").arg(shortID(id));
    // Journalled before the row is written, so the entry already exists when files start to move.
    // With neither a base nor pictures there is nothing to settle later, and the step is skipped.
    if (files && (edit.stagedBase || !edit.pictures.empty())) {
        QFuture<bool> journalling = runDetached(TaskPriority::userInitiated,
            [files, edit, sha = row->sha256, digest = FileStore::annotationsDigest(text)] {
                return files->journalEdit(edit, sha, digest);
            });
        // A failed journal entry is only logged; the save goes on.
        const bool journalled = co_await journalling;
        if (!self) {
            settle(false);
            co_return false;
        }
        if (journalled)
            qCDebug(logger()).noquote()
                << QStringLiteral("updateAnnotations %1: edit journalled").arg(shortID(id));
        else
            qCWarning(logger()).noquote()
                << QStringLiteral("updateAnnotations %1: edit not journalled; an interruption now is not "
                                  "settled at the next open")
                       .arg(shortID(id));
    }

    // One time serves both the database row and the loaded copy, so the two agree.
    const QDateTime when = clock().now();
    ContentReset reset;
    reset.annotationsJSON = text;
    AnnotationWrite result;
    try {
        auto write
            = m_database->dbWriter().write([id, when, reset, strokes, pictures = edit.pictures,
                                               withBase = edit.stagedBase.has_value()](SqlConnection &db) {
                  AnnotationWrite written = writeAnnotationRow(db, id, when, reset, strokes);
                  // Equal strokes still need new pictures when a new base comes with them. Changed
                  // strokes need proof that the row took them: if it was deleted meanwhile,
                  // changedRows is 0, the pictures stay staged and the edit is settled backwards
                  // below.
                  const bool takes = written.unchanged
                      ? withBase
                      : written.reset.changedRows > 0 && written.reset.contentRevision.has_value();
                  // Before the commit, so that no reader ever sees the row with pictures of other
                  // annotations; the journal puts the old ones back should the commit not follow.
                  if (takes && !pictures.empty()) {
                      // The exception makes the whole save fail: the catch below settles the edit
                      // backwards and returns false.
                      if (!FileStore::putEditPicturesInPlace(pictures))
                          throw std::runtime_error("the new pictures could not be put in place");
                      qCDebug(logger()).noquote()
                          << QStringLiteral("updateAnnotations %1: pictures in place").arg(shortID(id));
                  }
                  return written;
              });
        result = co_await write;
    } catch (...) {
        // Comes before the test of self, because the files have to be put back even when the store
        // no longer exists.
        settle(false);
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("updateAnnotations %1 write failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    // Unchanged counts as committed because the row already holds these strokes. Otherwise this is
    // the same test that let the pictures go in place, so files and row are judged alike.
    const bool committed
        = result.unchanged || (result.reset.changedRows > 0 && result.reset.contentRevision.has_value());
    if (committed)
        qCDebug(logger()).noquote() << QStringLiteral("updateAnnotations %1: row committed").arg(shortID(id));
    // Without the store there is no loaded copy to update, but the files still follow the row:
    // forward if it was committed, back if not.
    if (!self) {
        settle(committed);
        co_return false;
    }
    // The row came to hold the same strokes after it was read above. The pictures staged here were
    // not put in place and are dropped, and the caller gets true because the row holds what was
    // asked for.
    if (result.unchanged && !edit.stagedBase) {
        settle(false);
        co_return true;
    }
    if (!committed) {
        settle(false);
        co_return false;
    }
    settle(true);
    // The new pictures use the same final paths as the old ones, so the cache is told of each
    // replacement, once the edit is settled.
    for (const FileStore::EditPicture &picture : edit.pictures)
        ThumbnailCache::fileReplaced(picture.finalPath);
    qCDebug(logger()).noquote() << QStringLiteral("updateAnnotations %1: edit settled").arg(shortID(id));

    // A new base under equal strokes left the row untouched, so the loaded copy is not reset
    // either.
    if (!result.unchanged) {
        const std::optional<std::vector<Stroke>> annotations
            = strokes.empty() ? std::nullopt : std::optional<std::vector<Stroke>>(strokes);
        mutateLoadedScreenshot(id,
            [when, reset, annotations](Screenshot &s) { applyContentReset(s, when, reset, annotations); });
    }

    // Read again because the row may have been trashed or deleted since the write, and the search
    // entry must follow its present state. A trashed row is not donated.
    auto reread = screenshot(id);
    const std::optional<Screenshot> after = co_await reread;
    if (!self)
        co_return true;
    if (!after)
        donateBlankSearchEntry(id, result.reset.contentRevision, result.reset.isPrivate);
    else if (!after->trashedAt && !result.unchanged)
        donateScreenshotToSpotlight(*after);
    announceContentChange(id, applyToPhotos);
    co_return true;
}

// Rebuilds the thumbnails from the original file and only then moves editedAt. If the original is
// missing or cannot be opened, it returns with the thumbnails and the date as they were.
QCoro::Task<> ScreenshotStore::regenerateThumbnailsAfterAnnotationEdit(Screenshot row)
{
    QPointer<ScreenshotStore> self(this);
    if (!row.originalPath)
        co_return;
    QFuture<std::optional<QByteArray>> reading
        = runDetached(TaskPriority::utility, [row]() -> std::optional<QByteArray> {
              const std::optional<QString> path = AppFileLocations::resolveOriginalPath(*row.originalPath);
              if (!path)
                  return std::nullopt;
              QFile file(*path);
              if (!file.open(QIODevice::ReadOnly))
                  return std::nullopt;
              return file.readAll();
          });
    const std::optional<QByteArray> image = co_await reading;
    if (!self || !image)
        co_return;
    // The thumbnails burn the row's annotations in themselves, as every picture of it does.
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

// A free coroutine with its arguments by value: they live in its own frame, whereas the captures
// of a lambda coroutine would die with the lambda object.
QCoro::Task<> runPhotosStep(QPointer<ScreenshotStore> store, QUuid id)
{
    // The step may start long after it was queued, so the store can be gone by now.
    if (!store)
        co_return;
    auto step = store->applyEditToPhotos(id);
    co_await step;
}

} // namespace

// Reads the row by id instead of trusting a caller's copy, then queues the step and returns
// without waiting for it to run.
QCoro::Task<> ScreenshotStore::applyEditToPhotosIfEligible(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto read = screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row)
        co_return;
    // Only rows backed by the photo library go on, and a shared row is left out even when it is
    // backed by it.
    if (!PhotoLibraryEditPolicy::isPhotoLibraryBacked(row->source, row->sourceLocalId) || row->isShared)
        co_return;
    PhotosApplySerializer::shared().enqueue(id, [self, id] { return runPhotosStep(self, id); });
}

} // namespace tessaly
