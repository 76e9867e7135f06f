// Removing the screenshots beyond a confirmed library limit: one clean-up task at a time that
// folds later requests into one further trim, and the trim itself, which hands the cloud
// deletions over first and only then removes anything here (system-search entries, rows, files).

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Store/ScreenshotStoreLibraryLimitSlots.h"

#include <QCoro/QCoroFuture>

#include <atomic>
#include <span>

namespace tessaly {

namespace {

constexpr size_t kTrimChunk = 100;

using Progress = ScreenshotStore::LibraryCleanupProgress;
using Phase = ScreenshotStore::LibraryCleanupProgress::Phase;

// The chunks of a trim's list, in list order.
std::vector<std::span<const Screenshot>> trimChunks(const std::vector<Screenshot> &list)
{
    std::vector<std::span<const Screenshot>> chunks;
    for (size_t start = 0; start < list.size(); start += kTrimChunk)
        chunks.emplace_back(list.data() + start, std::min(kTrimChunk, list.size() - start));
    return chunks;
}

std::vector<QUuid> idsOf(std::span<const Screenshot> chunk)
{
    std::vector<QUuid> ids;
    ids.reserve(chunk.size());
    for (const auto &screenshot : chunk)
        ids.push_back(screenshot.id());
    return ids;
}

QStringList idTexts(std::span<const Screenshot> chunk)
{
    QStringList texts;
    texts.reserve(qsizetype(chunk.size()));
    for (const auto &screenshot : chunk)
        texts.append(uuidText(screenshot.id()));
    return texts;
}

// The live count and the oldest (count - cap) live rows, oldest first.
struct TrimList {
    int64_t liveCount = 0;
    std::vector<Screenshot> rows;
};

TrimList readTrimList(SqlConnection &db, int64_t cap)
{
    TrimList result;
    result.liveCount
        = db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\" "
                                              "WHERE \"trashedAt\" IS NULL AND \"isPrivate\" = 0"))
              .value_or(0);
    const int64_t excess = result.liveCount - cap;
    if (excess < 1)
        return result;
    auto statement = db.query(QStringLiteral("SELECT ") + ScreenshotRow::selectList()
            + QStringLiteral(" FROM \"screenshot\" WHERE \"trashedAt\" IS NULL AND \"isPrivate\" = 0 "
                             "ORDER BY \"createdAt\" ASC, \"id\" DESC LIMIT ?"),
        excess);
    result.rows = ScreenshotRow::fetchAll(statement);
    return result;
}

void deleteChunkRows(SqlConnection &db, const std::vector<QUuid> &ids)
{
    QString placeholders;
    for (size_t i = 0; i < ids.size(); ++i)
        placeholders += i ? QStringLiteral(",?") : QStringLiteral("?");
    auto statement = db.prepare(
        QStringLiteral("DELETE FROM \"screenshot\" WHERE \"id\" IN (") + placeholders + QStringLiteral(")"));
    statement.bindRange(1, ids);
    statement.execute();
}

} // namespace

// ---- clean-up -------------------------------------------------------------------------------

QCoro::Task<bool> ScreenshotStore::runLibraryCleanup(int64_t cap)
{
    QPointer<ScreenshotStore> self(this);
    m_pendingCleanupCap = std::max<int64_t>(cap, 200);
    // A running clean-up picks the new limit up after its current trim.
    if (auto running = m_libraryCleanupTask) {
        LibraryCleanupSlot waiting = *running;
        const bool result = co_await waiting;
        co_return result;
    }
    if (hooks.onLibraryCapTrimWillStart) {
        auto willStart = hooks.onLibraryCapTrimWillStart();
        co_await willStart;
        if (!self)
            co_return false;
    }
    // Another request may have started the clean-up while the hook ran: join it, so that two
    // trims never walk the same rows at once.
    std::shared_ptr<LibraryCleanupSlot> slot = m_libraryCleanupTask;
    if (!slot) {
        slot = std::make_shared<LibraryCleanupSlot>();
        m_libraryCleanupTask = slot;
        m_libraryCleanupHandle = StoreTaskHandle::make();
        [](QPointer<ScreenshotStore> self, std::shared_ptr<LibraryCleanupSlot> slot) -> QCoro::Task<> {
            if (!self) {
                slot->complete(false);
                co_return;
            }
            try {
                auto body = self->runLibraryCleanupTask();
                const bool result = co_await body;
                slot->complete(result);
            } catch (...) {
                // A failed clean-up is reported like a failed trim and leaves the store idle,
                // so that the next enforcement runs it again.
                const std::exception_ptr error = std::current_exception();
                if (self) {
                    qCCritical(logger()).noquote() << "library clean-up failed:" << errorDescription(error);
                    if (self->m_libraryCleanupTask == slot)
                        self->m_libraryCleanupTask.reset();
                    self->finishLibraryCleanup();
                }
                slot->complete(false);
            }
        }(self, slot);
    }
    LibraryCleanupSlot waiting = *slot;
    const bool result = co_await waiting;
    if (self && hooks.onLibraryCapTrimDidFinish) {
        auto didFinish = hooks.onLibraryCapTrimDidFinish();
        co_await didFinish;
    }
    co_return result;
}

QCoro::Task<bool> ScreenshotStore::runLibraryCleanupTask()
{
    QPointer<ScreenshotStore> self(this);
    const auto handle = m_libraryCleanupHandle;
    m_isCleaningLibrary = true;
    bool result = true;
    while (self && m_pendingCleanupCap && !handle.isCancelled()) {
        const int64_t cap = *std::exchange(m_pendingCleanupCap, std::nullopt);
        auto trim = trimLibrary(cap);
        const bool trimmed = co_await trim;
        result = result && trimmed;
    }
    if (!self)
        co_return false;
    m_libraryCleanupTask.reset();
    finishLibraryCleanup();
    co_return result && !handle.isCancelled();
}

void ScreenshotStore::finishLibraryCleanup()
{
    m_isCleaningLibrary = false;
    setLibraryCleanupProgress(std::nullopt);
    flushPendingWindow();
    applyParkedSourceCounts();
    applyParkedIndexCounts();
}

// ---- trim -----------------------------------------------------------------------------------

QCoro::Task<bool> ScreenshotStore::trimLibrary(int64_t cap)
{
    QPointer<ScreenshotStore> self(this);
    const auto handle = m_libraryCleanupHandle;
    auto database = m_database;
    TrimList list;
    try {
        auto read = database->dbWriter().read([cap](SqlConnection &db) { return readTrimList(db, cap); });
        list = co_await read;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << "enforceLibraryCap read failed:" << errorDescription(std::current_exception());
        co_return false;
    }
    if (!self)
        co_return false;
    const auto total = int64_t(list.rows.size());
    if (total == 0)
        co_return true;
    qCInfo(logger()).noquote() << QStringLiteral(
        "enforceLibraryCap: cap=%1, live total=%2, removing %3 oldest screenshots")
                                      .arg(cap)
                                      .arg(list.liveCount)
                                      .arg(total);

    int64_t handedOff = 0;
    auto handOff = handOffTrimChunks(list.rows, handle, &handedOff);
    const bool allHandedOff = co_await handOff;
    if (!self || !allHandedOff)
        co_return false;

    // Off the system search index.
    setLibraryCleanupProgress(Progress { Phase::index, 0, total });
    int64_t indexed = 0;
    const auto chunks = trimChunks(list.rows);
    for (const auto chunk : chunks) {
        if (handle.isCancelled())
            co_return false;
        if (m_services.spotlightIndex)
            m_services.spotlightIndex->deleteIdentifiers(idTexts(chunk));
        indexed += int64_t(chunk.size());
        setLibraryCleanupProgress(Progress { Phase::index, indexed, total });
        co_await YieldToEventLoop {};
        if (!self)
            co_return false;
    }

    auto removeLocally = removeTrimChunksLocally(list.rows, handle);
    const int64_t removed = co_await removeLocally;
    if (!self || handle.isCancelled() || removed != total)
        co_return false;

    setLibraryCleanupProgress(Progress { Phase::cloudKit, handedOff, total });
    int64_t countedForUpload = 0;
    int64_t countedForDownload = 0;
    for (const auto &screenshot : list.rows) {
        if (screenshot.countsTowardUploadProgress())
            ++countedForUpload;
        if (downloadArrivedIDs.remove(screenshot.id()))
            ++countedForDownload;
    }
    if (hooks.onBulkRemoval)
        hooks.onBulkRemoval(countedForUpload);
    if (hooks.onBulkRemovalDownloaded)
        hooks.onBulkRemovalDownloaded(countedForDownload);
    co_return true;
}

// The cloud deletions of the whole list, chunk by chunk, before anything is removed here. A
// chunk the sync layer recorded only in part stops the trim: the rows stay until it has them.
QCoro::Task<bool> ScreenshotStore::handOffTrimChunks(
    const std::vector<Screenshot> &list, StoreTaskHandle handle, int64_t *handedOff)
{
    QPointer<ScreenshotStore> self(this);
    const auto total = int64_t(list.size());
    if (!hooks.onDeletedBatch) {
        setLibraryCleanupProgress(Progress { Phase::cloudKit, 0, total });
        co_return false;
    }
    const auto chunks = trimChunks(list);
    for (const auto chunk : chunks) {
        if (handle.isCancelled())
            co_return false;
        int64_t recorded = 0;
        try {
            auto batch = hooks.onDeletedBatch(idsOf(chunk));
            recorded = co_await batch;
        } catch (...) {
            if (self)
                qCCritical(logger()).noquote()
                    << "cloud delete handoff failed:" << errorDescription(std::current_exception());
        }
        if (!self || handle.isCancelled())
            co_return false;
        *handedOff += recorded;
        if (recorded != int64_t(chunk.size())) {
            setLibraryCleanupProgress(Progress { Phase::cloudKit, *handedOff, total });
            co_return false;
        }
    }
    co_return true;
}

// Rows, then files, chunk by chunk; the number of screenshots removed. A chunk whose rows cannot
// be deleted keeps its files and is skipped.
QCoro::Task<int64_t> ScreenshotStore::removeTrimChunksLocally(
    const std::vector<Screenshot> &list, StoreTaskHandle handle)
{
    QPointer<ScreenshotStore> self(this);
    const auto total = int64_t(list.size());
    auto database = m_database;
    FileStore *fileStore = m_services.fileStore;
    setLibraryCleanupProgress(Progress { Phase::local, 0, total });
    int64_t removed = 0;
    const auto chunks = trimChunks(list);
    for (const auto chunk : chunks) {
        if (handle.isCancelled())
            co_return removed;
        try {
            auto write = database->dbWriter().write(
                [ids = idsOf(chunk)](SqlConnection &db) { deleteChunkRows(db, ids); });
            co_await write;
        } catch (...) {
            if (self)
                qCCritical(logger()).noquote()
                    << "enforceLibraryCap chunk delete failed:" << errorDescription(std::current_exception());
            continue;
        }
        if (!self)
            co_return removed;
        std::vector<Screenshot> rows(chunk.begin(), chunk.end());
        // Once a chunk's rows are gone its files go too, to the end even when the work is
        // cancelled meanwhile: a file whose row is gone would be left on disk for good. Counted
        // as the file store's background work, so that whoever waits for that before letting the
        // file store go also waits for these deletions.
        auto future = runDetached(TaskPriority::utility,
            [fileStore, inFlight = fileStore->markWorkInFlight(), rows = std::move(rows)] {
                for (const auto &row : rows)
                    fileStore->deleteFiles(row);
            });
        co_await future;
        // Counted before a cancel is heard: this chunk is gone either way.
        removed += int64_t(chunk.size());
        if (!self || handle.isCancelled())
            co_return removed;
        setLibraryCleanupProgress(Progress { Phase::local, removed, total });
        co_await YieldToEventLoop {};
        if (!self)
            co_return removed;
    }
    co_return removed;
}

} // namespace tessaly
