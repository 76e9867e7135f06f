// Restore Original: removes every edit of one screenshot (annotations, the background-edited
// variant, sealed files) and resets what was derived from the edited pixels. The work runs on
// the photo-library serializer so it never overlaps that screenshot's photo-library step.

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Drawing/PictureFormatHint.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "VisionTypes/PhotoLibraryEditPolicy.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Store/PhotosApplySerializer.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/ScreenshotStoreContentReset.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <coroutine>
#include <memory>

namespace tessaly {

namespace {

using Summary = ScreenshotStore::RestoreOriginalSummary;

// A result handed over once, from one coroutine to another that waits for it. The coroutine
// library may copy what is awaited, so the waiting side awaits `wait()`, a handle that points
// here, never this object itself.
template<class T>
class OneShot {
public:
    // Holds a plain pointer to the OneShot, so copies of it all lead to the same value; whoever
    // awaits must keep the OneShot alive until the wait ends.
    struct Awaiter {
        OneShot *shot;
        // Covers the order where `resume` came first: the value is there, so the waiter carries on
        // without suspending.
        bool await_ready() const noexcept { return shot->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { shot->m_waiter = waiter; }
        T await_resume() { return std::move(*shot->m_value); }
    };
    Awaiter wait() { return Awaiter { this }; }

    void resume(T value)
    {
        m_value = std::move(value);
        // The value is stored before this point because `await_resume` takes it at once. The
        // handle is cleared before the waiter runs, because the waiter continues inside this very
        // call and may finish, dropping its hold on this object.
        if (auto waiter = std::exchange(m_waiter, nullptr))
            waiter.resume();
    }

private:
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
};

// The pixel size read from the image's header.
std::optional<std::pair<int64_t, int64_t>> imagePixelSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    const QSize size = reader.size();
    // A header that cannot be read gives an invalid size, and a zero side counts as empty; both
    // mean no size rather than a pair such as 0 by 800.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return std::make_pair(int64_t(size.width()), int64_t(size.height()));
}

bool isRestorable(const Screenshot &row)
{
    return row.canRestoreOriginal(
        AppFileLocations::hasBackgroundEditFile(row), AppFileLocations::hasBackupFolder(row));
}

QCoro::Task<bool> restorableOffMain(Screenshot row)
{
    QFuture<bool> check = runDetached(TaskPriority::utility, [row] { return isRestorable(row); });
    co_return co_await check;
}

// Off the main thread: removes the background-edited variant when there is one and reads the
// original. Absent bytes when there was no variant or the original could not be read.
struct VariantRemoval {
    bool hadVariant = false;
    std::optional<QByteArray> original;
};

QCoro::Task<VariantRemoval> removeBackgroundVariant(QString storedOriginal)
{
    QFuture<VariantRemoval> work = runDetached(TaskPriority::utility, [storedOriginal] {
        VariantRemoval out;
        const std::optional<QString> base = ScreenshotSealing::baseOriginalFile(storedOriginal);
        // Without a base file the variant is looked up from the stored path instead, so it can
        // still be removed; the bytes then stay absent.
        const QString variant = AppFileLocations::backgroundEditPath(base.value_or(storedOriginal));
        if (!QFile::exists(variant))
            return out;
        out.hadVariant = true;
        QFile::remove(variant);
        if (!base)
            return out;
        QFile file(*base);
        if (file.open(QIODevice::ReadOnly))
            out.original = file.readAll();
        return out;
    });
    co_return co_await work;
}

// Runs as the queued job. Its parameters are taken by value so that the coroutine's frame owns
// them across the waits. A store destroyed while the job sat in the queue gives `nothingRestored`,
// and that result is still handed over so that `restoreOriginal` is not left waiting.
QCoro::Task<> runRestoreOperation(QPointer<ScreenshotStore> store,
    std::function<QCoro::Task<Summary>()> perform, std::shared_ptr<OneShot<Summary>> result)
{
    Summary summary = Summary::nothingRestored;
    if (store) {
        auto task = perform();
        summary = co_await task;
    }
    result->resume(summary);
}

} // namespace

QCoro::Task<ScreenshotStore::RestoreOriginalSummary> ScreenshotStore::restoreOriginal(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto read = screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row)
        co_return Summary::nothingRestored;
    // A first check spares the queue a job with nothing to do; performRestoreOriginal repeats it,
    // since work queued earlier for the same screenshot may change the row or its files.
    auto check = restorableOffMain(*row);
    const bool restorable = co_await check;
    if (!self || !restorable)
        co_return Summary::nothingRestored;

    // Shared by this coroutine and the queued job, so it lives until both have let go of it.
    auto result = std::make_shared<OneShot<Summary>>();
    std::function<QCoro::Task<Summary>()> perform = [self, id] { return self->performRestoreOriginal(id); };
    PhotosApplySerializer::shared().enqueue(
        id, [self, perform, result] { return runRestoreOperation(self, perform, result); });
    co_return co_await result->wait();
}

QCoro::Task<ScreenshotStore::RestoreOriginalSummary> ScreenshotStore::performRestoreOriginal(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto read = screenshot(id);
    std::optional<Screenshot> row = co_await read;
    if (!self || !row)
        co_return Summary::nothingRestored;
    auto check = restorableOffMain(*row);
    const bool restorable = co_await check;
    if (!self || !restorable)
        co_return Summary::nothingRestored;

    // Sharing is stopped before anything local is touched. A refusal, or no hook to ask, ends the
    // restore with the edits still in place.
    if (row->isInShare()) {
        if (!hooks.stopSharing)
            co_return Summary::offlineOrSharingFailed;
        try {
            auto stop = hooks.stopSharing(id);
            co_await stop;
        } catch (...) {
            if (self)
                qCCritical(logger()).noquote()
                    << QStringLiteral(
                           "restoreOriginal %1: stop-sharing refused (offline or a real CloudKit failure), "
                           "aborting: %2")
                           .arg(shortID(id), errorDescription(std::current_exception()));
            co_return Summary::offlineOrSharingFailed;
        }
        if (!self)
            co_return Summary::localRestoreFailed;
    }

    // The row may have changed while sharing was being stopped, so everything below works from a
    // fresh one.
    auto reread = screenshot(id);
    row = co_await reread;
    if (!self || !row)
        co_return Summary::localRestoreFailed;
    const bool photosBacked = PhotoLibraryEditPolicy::isPhotoLibraryBacked(row->source, row->sourceLocalId);

    const Screenshot current = *row;
    QFuture<bool> backupCheck = runDetached(
        TaskPriority::utility, [current] { return AppFileLocations::hasBackupFolder(current); });
    const bool hasBackup = co_await backupCheck;
    if (!self)
        co_return Summary::localRestoreFailed;
    bool restored = false;
    if (hasBackup) {
        QFuture<bool> copyBack = runDetached(
            TaskPriority::utility, [current] { return ScreenshotSealing::restoreOriginal(current); });
        const bool copied = co_await copyBack;
        // The backup has to be copied back before the database forgets the edits: a failed copy
        // ends here, ahead of the content reset.
        if (!self || !copied)
            co_return Summary::localRestoreFailed;
        auto finish = finishRestoreFromBackup(current);
        restored = co_await finish;
    } else {
        auto reset = restoreWithoutBackup(current);
        restored = co_await reset;
    }
    if (!self || !restored)
        co_return Summary::localRestoreFailed;
    // This return comes before the marker is cleared, so `photosEditAppliedAt` keeps its value for
    // a photo-library screenshot. For others, a failed clear is only logged by
    // setPhotosEditAppliedAt and the answer stays `restored`.
    if (photosBacked)
        co_return Summary::restoredInTessalyOnly;
    auto clearMarker = setPhotosEditAppliedAt(id, std::nullopt);
    co_await clearMarker;
    co_return Summary::restored;
}

QCoro::Task<bool> ScreenshotStore::finishRestoreFromBackup(Screenshot screenshot)
{
    QPointer<ScreenshotStore> self(this);
    const QUuid id = screenshot.id();
    auto read = this->screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self)
        co_return false;
    std::optional<std::pair<int64_t, int64_t>> size;
    if (row && row->originalPath) {
        auto removal = removeBackgroundVariant(*row->originalPath);
        const VariantRemoval removed = co_await removal;
        if (!self)
            co_return false;
        // A size is set only when a variant was removed and the original could be read and
        // measured; otherwise the reset below carries no new size.
        if (removed.original)
            size = imagePixelSize(*removed.original);
    }

    // One timestamp serves both the database write and the loaded copy below, so the two agree.
    const QDateTime when = clock().now();
    ContentReset reset;
    reset.annotationsJSON = std::optional<QString>();
    reset.resetOriginalConfirmed = true;
    reset.size = size;
    reset.editableOnly = false;
    try {
        auto write = m_database->dbWriter().write(
            [id, when, reset](SqlConnection &db) { return writeContentReset(db, id, when, reset); });
        co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("restoreOriginal %1: DB write failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    if (!self)
        co_return false;

    // The backup is retired only once the database write has gone through. If that write fails,
    // the function has already returned with the backup not retired.
    QFuture<bool> retire
        = runDetached(TaskPriority::utility, [id] { return ScreenshotSealing::retireBackup(id); });
    co_await retire;
    if (!self)
        co_return false;
    mutateLoadedScreenshot(
        id, [when, reset](Screenshot &s) { applyContentReset(s, when, reset, std::nullopt); });

    auto reread = this->screenshot(id);
    const std::optional<Screenshot> after = co_await reread;
    // From here the files and the database are already restored, so losing the store no longer
    // turns the answer to false; only the follow-up work is skipped.
    if (!self)
        co_return true;
    if (after) {
        // A trashed screenshot isn't put back into system search, but its thumbnails are still
        // renewed.
        if (!after->trashedAt)
            donateScreenshotToSpotlight(*after);
        auto regenerate = regenerateThumbnailsAfterAnnotationEdit(*after);
        co_await regenerate;
        if (!self)
            co_return true;
    }
    announceContentChange(id, false);
    co_return true;
}

QCoro::Task<bool> ScreenshotStore::restoreWithoutBackup(Screenshot screenshot)
{
    QPointer<ScreenshotStore> self(this);
    const QUuid id = screenshot.id();
    if (screenshot.originalPath) {
        auto removal = removeBackgroundVariant(*screenshot.originalPath);
        const VariantRemoval removed = co_await removal;
        if (!self)
            co_return false;
        // Thumbnails and size are redone only when a variant was removed and the original read,
        // and from those very bytes. With strokes as the only edit, control goes straight on to
        // clearing them.
        if (removed.original) {
            const std::optional<std::pair<int64_t, int64_t>> size = imagePixelSize(*removed.original);
            auto regenerate = FileStore::regenerateThumbnails(screenshot, *removed.original);
            co_await regenerate;
            if (!self)
                co_return false;
            if (size) {
                auto dimensions = updateDimensions(id, size->first, size->second, false);
                co_await dimensions;
                if (!self)
                    co_return false;
            }
        }
    }
    // The row may have been deleted during the waits above; without it there are no annotations to
    // clear and the restore counts as failed.
    auto read = this->screenshot(id);
    const std::optional<Screenshot> row = co_await read;
    if (!self || !row)
        co_return false;
    // An empty stroke list clears the annotations, and the result of that write decides the answer
    // for this path.
    auto write = writeAnnotations(id, {}, false);
    co_return co_await write;
}

} // namespace tessaly
