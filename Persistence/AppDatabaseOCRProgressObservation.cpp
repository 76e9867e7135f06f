/*
 * Counts the recognised and the total visible screenshots and hands each changed pair to a
 * callback. start() subscribes to changes and calls trigger(), which starts count() or, while
 * m_busy is set, only notes the change in m_pending. After a count m_busy stays set through the
 * pause; pauseEnded() clears it and starts the count that was noted. A failed read or a throwing
 * consumer goes through finish(), which cancels the observation before it reports the error.
 */
#include "Persistence/AppDatabaseOCRProgressObservation.h"

#include "Persistence/Sql/SqlDatabasePool.h"

#include <algorithm>

namespace tessaly {

namespace {

QString countStatement(bool capped)
{
    QString sql = QStringLiteral(
        "SELECT COUNT(id) AS total, COUNT(CASE WHEN ocrIndexed THEN 1 END) AS done FROM screenshot "
        "WHERE trashedAt IS NULL AND isPrivate = 0");
    // The cap takes the newest live screenshots, private ones included, and the outer query then
    // leaves the private ones out: with a limit of 200 and 30 private among them, the total is at
    // most 170. Ordering by id as well settles ties in createdAt.
    if (capped) {
        sql += QStringLiteral(" AND id IN (SELECT id FROM screenshot WHERE trashedAt IS NULL ORDER BY "
                              "createdAt DESC, id ASC LIMIT ?)");
    }
    return sql;
}

// What the count statement reads; inserting or deleting rows changes every column.
SqlRegion countRegion()
{
    SqlRegion region;
    // Keep in step with countStatement: a change to a column read there but absent here would not
    // start a new count.
    for (const char *column : { "id", "ocrIndexed", "trashedAt", "isPrivate", "createdAt" })
        region.insertColumn(QStringLiteral("screenshot"), QString::fromLatin1(column));
    return region;
}

} // namespace

AppDatabaseOCRProgressObservation::AppDatabaseOCRProgressObservation(std::shared_ptr<SqlDatabasePool> pool,
    Clock &clock, std::optional<int64_t> libraryCap, OnValue onValue, OnError onError)
    : m_pool(std::move(pool))
    , m_clock(clock)
    , m_libraryCap(libraryCap)
    , m_onValue(std::move(onValue))
    , m_onError(std::move(onError))
    , m_timerContext(std::make_unique<QObject>())
{
}

std::shared_ptr<AppDatabaseOCRProgressObservation> AppDatabaseOCRProgressObservation::start(
    std::shared_ptr<SqlDatabasePool> pool, Clock &clock, std::optional<int64_t> libraryCap, OnValue onValue,
    OnError onError)
{
    std::shared_ptr<AppDatabaseOCRProgressObservation> self(new AppDatabaseOCRProgressObservation(
        std::move(pool), clock, libraryCap, std::move(onValue), std::move(onError)));
    // The observation owns m_changes, so a strong pointer in its callback would form a cycle and
    // keep both alive.
    std::weak_ptr<AppDatabaseOCRProgressObservation> weak = self;
    self->m_changes = self->m_pool->observeChanges(countRegion(), [weak] {
        if (auto observation = weak.lock())
            observation->trigger();
    });
    self->trigger(); // the first count runs without waiting for a change
    return self;
}

void AppDatabaseOCRProgressObservation::trigger()
{
    if (isCancelled())
        return;
    if (m_busy) {
        m_pending = true;
        return;
    }
    m_busy = true;
    // A QCoro task starts at once and goes on after its handle is dropped, so m_busy has to be set
    // before this call.
    [[maybe_unused]] auto task = count();
}

QCoro::Task<> AppDatabaseOCRProgressObservation::count()
{
    // Keeps the object alive across the await, even if its last outside owner lets go during the
    // read.
    const auto self = std::static_pointer_cast<AppDatabaseOCRProgressObservation>(shared_from_this());
    const std::optional<int64_t> cap = m_libraryCap;
    std::optional<AppDatabaseOCRProgress> progress;
    std::exception_ptr error;
    try {
        auto read = m_pool->read([cap](SqlConnection &db) {
            SqlStatement statement = db.prepare(countStatement(cap.has_value()));
            // The limit is never below 200: a cap of 50 counts among the newest 200, a cap of 1000
            // stays 1000.
            if (cap)
                statement.bind(1, std::max<int64_t>(*cap, 200));
            AppDatabaseOCRProgress result;
            if (statement.step()) {
                result.done = statement.column<int64_t>(QStringLiteral("done"));
                result.total = statement.column<int64_t>(QStringLiteral("total"));
            }
            return result;
        });
        progress = co_await read;
    } catch (...) {
        error = std::current_exception();
    }
    if (isCancelled())
        co_return;
    if (error) {
        finish(error);
        co_return;
    }
    if (!m_last || *m_last != *progress) {
        m_last = progress;
        OnValue onValue = m_onValue; // the consumer may cancel while it runs
        try {
            if (onValue)
                onValue(*progress);
        } catch (...) {
            // A throwing consumer ends the stream as a failed count does, so its owner hears of it.
            finish(std::current_exception());
            co_return;
        }
    }
    // The consumer may have cancelled in onValue, and releaseCallbacks drops the timer context
    // needed below.
    if (isCancelled())
        co_return;
    std::weak_ptr<AppDatabaseOCRProgressObservation> weak = self;
    m_clock.scheduleAfter(pause, m_timerContext.get(), [weak] {
        if (auto observation = weak.lock())
            observation->pauseEnded();
    });
}

void AppDatabaseOCRProgressObservation::pauseEnded()
{
    // Must come before trigger(), which would otherwise only set m_pending again and never count.
    m_busy = false;
    if (std::exchange(m_pending, false))
        trigger();
}

void AppDatabaseOCRProgressObservation::finish(std::exception_ptr error)
{
    // Copied first because releaseCallbacks clears the member.
    OnError onError = m_onError;
    cancel();
    if (onError)
        onError(error);
}

void AppDatabaseOCRProgressObservation::releaseCallbacks()
{
    m_onValue = nullptr;
    m_onError = nullptr;
    m_changes.reset();
    m_timerContext.reset();
}

} // namespace tessaly
