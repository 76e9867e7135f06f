// The feed window: its live observation, how a delivered window is published, the coalescing of
// deliveries during bulk work, and the single reads that sit beside it.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/ThreadContext.h"
#include "Intelligence/SearchQueryParser.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/SqlChunks.h"
#include "tessaly/Store/RestartingObservation.h"
#include "tessaly/Store/RowLandedStream.h"

#include <QPointer>

#include <algorithm>

namespace tessaly {

using namespace std::chrono_literals;

namespace {
// Rows of `screenshots`; the rest of the window goes to `loadedPageItems`.
constexpr size_t firstPageRows = 200;
// Delay before a failed observation is made again.
constexpr auto observationRetryDelay = 500ms;
// While busy, windows are applied at most this often.
constexpr auto busyWindowSpacing = 500ms;
// Outside bulk work, row-content changes are applied this long after the first one.
constexpr auto contentDebounce = 200ms;

// Copies the rows from `from` up to but not including `to`, with both ends clamped to the list, so
// out-of-range positions give a shorter or empty copy. With 250 rows, 0 to 200 gives 200 rows and
// 200 to 250 gives 50; with 120 rows, 200 to 250 gives none.
std::vector<Screenshot> slice(const std::vector<Screenshot> &rows, size_t from, size_t to)
{
    from = std::min(from, rows.size());
    to = std::min(std::max(to, from), rows.size());
    return std::vector<Screenshot>(rows.begin() + std::ptrdiff_t(from), rows.begin() + std::ptrdiff_t(to));
}
} // namespace

// ---- continuations --------------------------------------------------------------------------

struct ScreenshotStore::Continuation::State {
    // Set only between suspension and the resume that takes it out; empty means that no coroutine
    // is parked here.
    std::coroutine_handle<> awaiting;
    ThreadContext::Handle thread;
    bool resumed = false;
    bool cancelled = false;
};

// Copies of a Continuation share one State, so the store can resume its copy while a caller awaits
// another.
ScreenshotStore::Continuation::Continuation()
    : m_state(std::make_shared<State>())
{
}

// The first call wins and later ones do nothing. Called before anyone awaits, it only sets
// `resumed`, and the later await then passes without suspending. Otherwise the coroutine is posted
// to the thread context it suspended on, which need not be the one calling here.
void ScreenshotStore::Continuation::resume() const
{
    if (m_state->resumed)
        return;
    m_state->resumed = true;
    if (!m_state->awaiting)
        return;
    std::coroutine_handle<> awaiting = std::exchange(m_state->awaiting, {});
    m_state->thread.post([awaiting] { awaiting.resume(); });
}

// The flag must be set before `resume()`, because `await_resume` reads it when the coroutine
// continues. After an earlier resume the flag stays clear, so a wait that has already succeeded
// doesn't turn into a cancelled one.
void ScreenshotStore::Continuation::cancel() const
{
    if (!m_state->resumed)
        m_state->cancelled = true;
    resume();
}

// Runs at the end of the await, also when it never suspended, so cancelling before the await
// throws as well.
void ScreenshotStore::Continuation::await_resume() const
{
    if (m_state->cancelled)
        throw Cancelled();
}

bool ScreenshotStore::Continuation::isResumed() const
{
    return m_state->resumed;
}

bool ScreenshotStore::Continuation::await_ready() const noexcept
{
    return m_state->resumed;
}

void ScreenshotStore::Continuation::await_suspend(std::coroutine_handle<> awaiting) const
{
    m_state->awaiting = awaiting;
    m_state->thread = ThreadContext::currentHandle();
}

// ---- lifecycle ------------------------------------------------------------------------------

void ScreenshotStore::startObserving()
{
    observeUbiquitousStore();
    startWindowObservation();
    startTrashObservation();
    startPrivateObservation();
    startSourceCountsObservation();
    startIndexCountsObservation();
    startSyncDownWatch();
}

void ScreenshotStore::cancelWindowTasks()
{
    if (m_windowTask)
        m_windowTask->cancel();
    if (m_rowLandedContinuation)
        m_rowLandedContinuation->finish();
    m_importPollTask.cancel();
    for (auto *task : { &m_trashObservationTask, &m_privateObservationTask, &m_sourceCountsTask,
             &m_originCountsTask, &m_indexCountsTask })
        if (*task)
            (*task)->cancel();
    QObject::disconnect(m_syncDownWatch);
    QObject::disconnect(m_initialSyncDownWatch);
    m_syncFetchRefreshTask.cancel();
    m_searchEmbeddingTask.cancel();
    // Callers parked on the store (a sync engine awaiting a refresh, a page load) never wait
    // for a store that is gone.
    for (const Continuation &waiter : std::exchange(m_syncFetchRefreshWaiters, {}))
        waiter.cancel();
    // Cancelled rather than resumed, so the await throws `Cancelled` and the caller can't take the
    // shutdown for an applied window. The slot is emptied first.
    if (m_windowWaiter)
        std::exchange(m_windowWaiter, std::nullopt)->cancel();
}

// Cancelling the returned task is enough to silence the timer, since the handle is checked again
// when the delay ends. `fire` receives that same handle, which lets a callback tell whether the
// timer stored in a member is still its own.
ScreenshotStore::StoreTimer ScreenshotStore::startStoreTimer(
    std::chrono::milliseconds delay, std::function<void(const StoreTaskHandle &)> fire)
{
    StoreTimer timer { StoreTaskHandle::make(), {} };
    StoreTaskHandle task = timer.task;
    // The store is the call's context: a timer dies with the store.
    timer.clockCall = clock().scheduleAfter(delay, this, [task, fire = std::move(fire)] {
        if (!task.isCancelled())
            fire(task);
    });
    return timer;
}

// ---- starting the observation ---------------------------------------------------------------

void ScreenshotStore::resetWindow()
{
    // The limit must be back before the observation starts, since its inputs are captured there.
    // The structural version is raised here because `applyWindow` raises it only when the ids or
    // the count differ, and the new window may hold the same rows.
    m_windowLimit = 200;
    setStructuralVersion(m_structuralVersion + 1);
    startWindowObservation();
}

// Parsing uses the time of this call. An observation captures the result, so its date range stays
// fixed until the observation is started anew. A query with no text left after parsing leaves
// `filter.text` unset instead of passing an empty string.
ScreenshotStore::WindowSearchFilter ScreenshotStore::windowSearchFilter() const
{
    const ParsedSearch parsed
        = SearchQueryParser::parse(m_searchQuery, clock().now(), SearchQueryParser::Calendar::current());
    WindowSearchFilter filter;
    filter.origin = m_activeFilter;
    if (!parsed.text.isEmpty())
        filter.text = parsed.text;
    if (parsed.dateRange) {
        filter.createdFrom = parsed.dateRange->start;
        filter.createdTo = parsed.dateRange->end;
    }
    filter.embedding = m_searchEmbeddingData;
    return filter;
}

ScreenshotStore::WindowInputs ScreenshotStore::currentWindowInputs() const
{
    return { windowSearchFilter(), effectiveLibraryCap(), m_windowLimit };
}

// `inputs` is taken by value so that it lives in the coroutine frame; `f` refers into it across
// the suspension.
QCoro::Task<AppDatabase::ScreenshotWindow> ScreenshotStore::fetchWindow(WindowInputs inputs)
{
    auto database = m_database;
    const WindowSearchFilter &f = inputs.filter;
    auto read = database->fetchWindow(
        f.origin, f.text, f.embedding, f.createdFrom, f.createdTo, inputs.libraryCap, inputs.limit);
    co_return co_await read;
}

void ScreenshotStore::startWindowObservation()
{
    // A window still held back is published first, while `m_observingWindowGeneration` has its old
    // value, so it can't pass for a result of the observation started below.
    flushPendingWindow();
    if (m_windowTask)
        m_windowTask->cancel();
    if (m_windowCoalesceTask)
        m_windowCoalesceTask->cancel();
    m_windowCoalesceTask.reset();
    m_pendingWindow.reset();
    // Whoever waited for the previous observation is released normally, without `Cancelled`,
    // because that observation will deliver nothing more.
    resumeWindowWaiter();
    ++m_windowGeneration;
    m_observingWindowGeneration = m_windowGeneration;

    const WindowInputs inputs = currentWindowInputs();
    auto database = m_database;
    // Captures the inputs by value, so an observation made again after a failure asks for the same
    // window even if the query or the limit has changed since.
    auto makeSequence = [database, inputs](std::function<void(const AppDatabase::ScreenshotWindow &)> onValue,
                            std::function<void(std::exception_ptr)> onError) {
        const WindowSearchFilter &f = inputs.filter;
        return database->observeWindow(f.origin, f.text, f.embedding, f.createdFrom, f.createdTo,
            inputs.libraryCap, inputs.limit, std::move(onValue), std::move(onError));
    };
    m_windowTask = RestartingObservation::start<AppDatabase::ScreenshotWindow>(
        clock(), this, std::move(makeSequence),
        [this](const AppDatabase::ScreenshotWindow &window) { windowObservationDelivered(window); },
        [this](std::exception_ptr error) { windowObservationFailed(error); }, observationRetryDelay);
}

// ---- delivery and coalescing ----------------------------------------------------------------

void ScreenshotStore::windowObservationDelivered(const AppDatabase::ScreenshotWindow &window)
{
    setFeedError(std::nullopt);
    receiveWindow(window);
}

// A failure also ends the initial load, and the rows already shown stay. If none were loaded, the
// next window that arrives counts as structural and is applied without delay.
void ScreenshotStore::windowObservationFailed(std::exception_ptr error)
{
    setFeedError(errorDescription(error));
    setHasLoadedInitial(true);
}

void ScreenshotStore::receiveWindow(const AppDatabase::ScreenshotWindow &window)
{
    // Raised on arrival and again in `applyWindow`, so a window that is held back moves the serial
    // once more when it is published.
    ++m_windowSerial;
    const bool shown = m_hasLoadedInitial && !m_allLoaded.empty();
    if (shown && isBusy()) {
        // Only the newest window is kept; each one replaces the last, as a window carries the full
        // list and not a difference.
        m_pendingWindow = window;
        if (m_windowCoalesceTask)
            return;
        const auto now = clock().elapsed();
        if (!m_lastWindowFlushAt || now - *m_lastWindowFlushAt >= busyWindowSpacing) {
            flushPendingWindow();
            return;
        }
        // For example, with the last flush at 10.0 s, a window at 10.2 s starts a 300 ms timer,
        // one at 10.4 s only replaces the pending window, and that one is published at 10.5 s.
        const auto rest = busyWindowSpacing - (now - *m_lastWindowFlushAt);
        m_windowCoalesceTask = startStoreTimer(rest, [this](const StoreTaskHandle &own) {
            // The slot is cleared before flushing because `flushPendingWindow` returns early when
            // nothing is pending. A finished timer left in the slot would make later windows wait
            // for a timer that never fires again. The handle check keeps a newer timer in place.
            if (m_windowCoalesceTask && m_windowCoalesceTask->task.isSameTask(own))
                m_windowCoalesceTask.reset();
            flushPendingWindow();
        });
        return;
    }
    const bool structural
        = m_allLoaded.empty() || window.totalCount != m_totalCount || window.ids != m_allLoadedIDList;
    // Added, removed or reordered rows are shown at once. The pending window is older than this
    // one and is dropped, or its timer would later put the old list back.
    if (structural) {
        if (m_windowCoalesceTask)
            m_windowCoalesceTask->cancel();
        m_windowCoalesceTask.reset();
        m_pendingWindow.reset();
        applyWindow(window);
        return;
    }
    m_pendingWindow = window;
    if (m_windowCoalesceTask)
        return;
    // Later changes don't restart the delay. With changes at 0, 50 and 150 ms, one publication
    // follows at 200 ms and carries the window from 150 ms, so a steady stream of changes can't
    // postpone it for ever.
    m_windowCoalesceTask = startStoreTimer(contentDebounce, [this](const StoreTaskHandle &own) {
        if (m_windowCoalesceTask && m_windowCoalesceTask->task.isSameTask(own))
            m_windowCoalesceTask.reset();
        flushPendingWindow();
    });
}

void ScreenshotStore::flushPendingWindow()
{
    if (!m_pendingWindow)
        return;
    // Taken out of the member before it is applied, so a call that comes back here during
    // `applyWindow` finds nothing pending.
    const AppDatabase::ScreenshotWindow window = std::move(*m_pendingWindow);
    m_pendingWindow.reset();
    if (m_windowCoalesceTask)
        m_windowCoalesceTask->cancel();
    m_windowCoalesceTask.reset();
    // Only flushes set this time; a structural window applied directly doesn't count towards the
    // busy spacing.
    m_lastWindowFlushAt = clock().elapsed();
    applyWindow(window);
}

// ---- publishing a window --------------------------------------------------------------------

void ScreenshotStore::applyWindow(const AppDatabase::ScreenshotWindow &window)
{
    ++m_windowSerial;
    const std::vector<Screenshot> &rows = window.rows;
    const size_t n = std::min(rows.size(), firstPageRows);
    // Equal id lists mean equal lengths: allLoadedIDList always lists the ids of allLoaded.
    const bool sameStructure = window.totalCount == m_totalCount && window.ids == m_allLoadedIDList
        && m_allLoaded.size() == rows.size();
    if (sameStructure) {
        bool firstPageChanged = false;
        bool laterRowsChanged = false;
        // Changes go into a copy, so when every row is equal `m_allLoaded` and its revision are
        // left alone.
        std::vector<Screenshot> all = m_allLoaded;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The rows of a search carry their lines; the same rows loaded before it did not.
            if (Screenshot::equalWithLines(all[i], rows[i]))
                continue;
            all[i] = rows[i];
            (i < firstPageRows ? firstPageChanged : laterRowsChanged) = true;
        }
        // Must come before the slices below, which read the updated `m_allLoaded`.
        if (firstPageChanged || laterRowsChanged) {
            setAllLoaded(std::move(all));
            setAllLoadedRevision(m_allLoadedRevision + 1);
        }
        // When both published lists already have the right lengths, only the part with a change is
        // replaced: a change in row 199 touches `m_screenshots`, one in row 200
        // `m_loadedPageItems`. Otherwise both are rebuilt.
        if (m_screenshots.size() == n && m_loadedPageItems.size() == rows.size() - n) {
            if (firstPageChanged)
                setScreenshots(slice(m_allLoaded, 0, firstPageRows));
            if (laterRowsChanged)
                setLoadedPageItems(slice(m_allLoaded, n, m_allLoaded.size()));
        } else {
            setScreenshots(slice(rows, 0, n));
            setLoadedPageItems(slice(rows, n, rows.size()));
        }
    } else {
        setScreenshots(slice(rows, 0, n));
        setLoadedPageItems(slice(rows, n, rows.size()));
        setAllLoaded(rows);
        // Has to change together with `m_allLoaded`, since the next window is compared with this
        // list to decide whether the structure is the same.
        m_allLoadedIDList = window.ids;
        setAllLoadedIDs(window.idSet);
        setAllLoadedRevision(m_allLoadedRevision + 1);
    }
    setTotalCount(window.totalCount);
    if (m_isFilterUpdating)
        setIsFilterUpdating(false);
    if (!sameStructure)
        setStructuralVersion(m_structuralVersion + 1);
    // A waiter registered for generation 5 stays parked while windows of generation 4 are applied
    // and is resumed by the first one of generation 5 or later.
    m_appliedWindowGeneration = m_observingWindowGeneration;
    setHasLoadedInitial(true);
    if (m_appliedWindowGeneration >= m_windowWaiterGeneration)
        resumeWindowWaiter();
}

void ScreenshotStore::registerWindowWaiter(Continuation waiter, int64_t generation)
{
    m_windowWaiterGeneration = generation;
    m_windowWaiter = std::move(waiter);
}

void ScreenshotStore::resumeWindowWaiter()
{
    if (!m_windowWaiter)
        return;
    // The slot is emptied before resuming, so a new waiter registered afterwards isn't cleared by
    // this call.
    const Continuation waiter = std::move(*m_windowWaiter);
    m_windowWaiter.reset();
    waiter.resume();
}

// ---- original fetches -----------------------------------------------------------------------

void ScreenshotStore::applyFetchedOriginalPaths(const QHash<QUuid, FetchedOriginalPaths> &updates)
{
    if (updates.isEmpty())
        return;
    // Every matching element is written as a change, also when its paths were already equal.
    auto patch = [&updates](std::vector<Screenshot> &list, auto notify) {
        bool matched = false;
        for (Screenshot &screenshot : list) {
            const auto found = updates.constFind(screenshot.id());
            if (found == updates.constEnd())
                continue;
            // The original path is overwritten in any case, while a missing thumbnail path keeps
            // the one the row already has.
            screenshot.originalPath = found->originalPath;
            if (found->hiThumbPath)
                screenshot.hiThumbPath = found->hiThumbPath;
            matched = true;
            notify();
        }
        return matched;
    };
    // The three lists hold their own copies of a row, so each is patched. Three matches in
    // `m_allLoaded` emit its signal three times but raise the revision once.
    patch(m_screenshots, [this] { Q_EMIT screenshotsChanged(); });
    patch(m_loadedPageItems, [this] { Q_EMIT loadedPageItemsChanged(); });
    if (patch(m_allLoaded, [this] { Q_EMIT allLoadedChanged(); }))
        setAllLoadedRevision(m_allLoadedRevision + 1);
}

// ---- single reads ---------------------------------------------------------------------------

QCoro::Task<QSet<QUuid>> ScreenshotStore::existingIDs(std::vector<QUuid> ids)
{
    if (ids.empty())
        co_return QSet<QUuid>();
    auto database = m_database;
    try {
        auto read = database->existingIDs(std::move(ids), effectiveLibraryCap());
        co_return co_await read;
    } catch (...) {
        // A failed read is logged and ends in the same empty set as a read that found nothing; the
        // caller can't tell them apart.
        qCCritical(logger()).noquote() << "existingIDs failed:" << errorDescription(std::current_exception());
    }
    co_return QSet<QUuid>();
}

// Returns the rows in the order of `ids`, leaving out those that are trashed, private, missing or
// of another origin. SQL gives no order for an `IN` list, so the rows are collected by id first
// and then picked in the requested order. A failed read gives an empty list.
QCoro::Task<std::vector<Screenshot>> ScreenshotStore::fetchLiveScreenshots(
    std::vector<QUuid> ids, std::optional<ScreenshotOrigin> origin)
{
    if (ids.empty())
        co_return std::vector<Screenshot>();
    auto database = m_database;
    QHash<QUuid, Screenshot> rowsByID;
    try {
        auto read = database->dbWriter().read([ids, origin](SqlConnection &db) {
            QHash<QUuid, Screenshot> found;
            // The ids are read in chunks because SQLite limits the number of bound parameters in a
            // statement.
            forEachSqlChunk(ids, [&](std::span<const QUuid> chunk) {
                QStringList marks;
                for (size_t i = 0; i < chunk.size(); ++i)
                    marks << QStringLiteral("?");
                QString sql = QStringLiteral("SELECT ") + ScreenshotRow::selectList()
                    + QStringLiteral(" FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0 AND id IN (")
                    + marks.join(QLatin1Char(',')) + QLatin1Char(')');
                if (origin)
                    sql += QStringLiteral(" AND ") + AppDatabaseFeedQuery::originCondition();
                SqlStatement statement = db.prepare(sql);
                statement.bindRange(1, chunk);
                // Parameters count from 1 and the ids come first, so with a chunk of three ids the
                // origin is parameter 4. The condition must therefore stay behind the `IN` list in
                // the text.
                if (origin)
                    statement.bind(int(chunk.size()) + 1, toString(*origin));
                for (Screenshot &row : ScreenshotRow::fetchAll(statement))
                    found.insert(row.id(), std::move(row));
            });
            return found;
        });
        rowsByID = co_await read;
    } catch (...) {
        qCWarning(logger()).noquote()
            << "fetchLiveScreenshots failed:" << errorDescription(std::current_exception());
        co_return std::vector<Screenshot>();
    }
    std::vector<Screenshot> result;
    result.reserve(ids.size());
    // An id given twice yields its row twice, as the hash is only read here.
    for (const QUuid &id : ids) {
        const auto found = rowsByID.constFind(id);
        if (found != rowsByID.constEnd() && (!origin || originOf(*found) == *origin))
            result.push_back(*found);
    }
    co_return result;
}

} // namespace tessaly
