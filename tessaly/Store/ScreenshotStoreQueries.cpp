// Single reads for opening, the actionable selection, cloud availability, and the small library
// queries and single-row writes of the other windows. None of them throws: a failure is logged
// where the message says so and answered with an empty or false result.

#include "tessaly/Store/ScreenshotStore.h"

#include "Persistence/Sql/SqlConnection.h"

#include <chrono>

namespace tessaly {

namespace {

constexpr std::chrono::seconds accountStatusTimeout { 5 };

// Walks `from`, not the id set, so the result keeps the order of `from` and an id without a row
// there is dropped. Unshared screenshots pass, shared ones only with edit rights: with ids A, B, C
// and rows C (shared, read-only) then A (not shared), the result is just A.
std::vector<Screenshot> editableSelection(const QSet<QUuid> &ids, const std::vector<Screenshot> &from)
{
    std::vector<Screenshot> chosen;
    for (const Screenshot &screenshot : from) {
        if (ids.contains(screenshot.id()) && (!screenshot.isShared || screenshot.sharedCanEdit))
            chosen.push_back(screenshot);
    }
    return chosen;
}

} // namespace

// ---- single reads and selection -------------------------------------------------------------

QCoro::Task<std::optional<Screenshot>> ScreenshotStore::fetchScreenshotForOpening(QUuid id)
{
    // Links and notifications come from outside the panel: they must not reveal a screenshot
    // the user hid or threw away.
    auto read = screenshot(id);
    std::optional<Screenshot> found = co_await read;
    // A missing row gives the same empty answer as a private or trashed one, so the caller can't
    // tell that a hidden screenshot exists.
    if (found && (found->isPrivate || found->trashedAt))
        co_return std::nullopt;
    co_return found;
}

std::vector<Screenshot> ScreenshotStore::actionableSelection(
    const QSet<QUuid> &ids, const std::vector<Screenshot> &from)
{
    return editableSelection(ids, from);
}

// Trashing follows the same rule as the other actions: a screenshot shared without edit rights is
// left out.
std::vector<Screenshot> ScreenshotStore::actionableSelectionForTrash(
    const QSet<QUuid> &ids, const std::vector<Screenshot> &from)
{
    return editableSelection(ids, from);
}

QCoro::Task<> ScreenshotStore::refreshICloudAvailability()
{
    CloudAccountStatusSource *source = services().accountStatus;
    if (!source) {
        setICloudAvailable(false);
        co_return;
    }
    QPointer<ScreenshotStore> self(this);
    auto ask = source->accountStatus(accountStatusTimeout);
    const std::optional<CloudAccountStatus> status = co_await ask;
    // The status is optional, and an empty one compares unequal to `available`, so a missing
    // answer also turns availability off. The wait can outlast the store, hence the pointer check
    // before the setter.
    if (self)
        setICloudAvailable(status == CloudAccountStatus::available);
}

// ---- library queries --------------------------------------------------------------------------

int64_t ScreenshotStore::totalSourceCount() const
{
    // Adds up the counts last applied, so a newer set parked by receiveSourceCounts while the
    // store is busy isn't in the sum yet. No sources give 0; counts of 40 and 2 give 42.
    int64_t total = 0;
    for (const auto &[source, count] : m_sourceCounts)
        total += count;
    return total;
}

QCoro::Task<std::vector<Screenshot>> ScreenshotStore::fetchSafeToDelete()
{
    auto database = m_database;
    try {
        auto read = database->dbWriter().read([](SqlConnection &db) { return safeToDeleteRows(db); });
        co_return co_await read;
    } catch (...) {
        qCCritical(logger).noquote()
            << QStringLiteral("fetchSafeToDelete failed: %1").arg(errorDescription(std::current_exception()));
    }
    co_return std::vector<Screenshot> {};
}

QCoro::Task<bool> ScreenshotStore::hasUnscoredAesthetics()
{
    auto database = m_database;
    try {
        auto read = database->dbWriter().read([](SqlConnection &db) { return hasUnscoredLiveRows(db); });
        co_return co_await read;
    } catch (...) {
    }
    // A failed read gives the same answer as a library with no unscored rows, and leaves no log
    // line.
    co_return false;
}

QCoro::Task<std::vector<Screenshot>> ScreenshotStore::fetchAllForJunkTriage()
{
    auto database = m_database;
    try {
        auto read = database->dbWriter().read([](SqlConnection &db) { return liveRows(db); });
        co_return co_await read;
    } catch (...) {
        qCCritical(logger).noquote() << QStringLiteral("fetchAllForJunkTriage failed: %1")
                                            .arg(errorDescription(std::current_exception()));
    }
    co_return std::vector<Screenshot> {};
}

// ---- single-screenshot writes -----------------------------------------------------------------

QCoro::Task<> ScreenshotStore::markAccessed(QUuid id)
{
    auto database = m_database;
    // Taken before the write starts, so the stored time is that of the access, however long the
    // write waits.
    const QDateTime now = clock().now();
    try {
        auto write = database->dbWriter().write(
            [id, now](SqlConnection &db) { return setDate(db, now, DateColumn::lastAccessedAt, id); });
        co_await write;
    } catch (...) {
    }
}

QCoro::Task<bool> ScreenshotStore::applyAISummary(
    QUuid id, int64_t contentRevision, QString summary, int64_t revision)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    bool changed = false;
    try {
        auto write = database->setAISummary(id, contentRevision, summary, revision);
        changed = co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger).noquote() << QStringLiteral("applyAISummary %1 failed: %2")
                                                .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    // False from the database leaves the loaded copy and the hook alone. True with the store gone
    // still reports success, since the row was written and only the copy in memory is lost.
    if (!changed || !self)
        co_return changed;
    mutateLoadedScreenshot(id, [&summary, revision](Screenshot &s) {
        s.aiSummary = summary;
        s.aiSummaryRevision = revision;
    });
    if (hooks.onUpdated)
        hooks.onUpdated(id);
    co_return true;
}

QCoro::Task<> ScreenshotStore::retryFailedSync(QUuid id)
{
    // Nothing after the wait touches the store, so there is no pointer guard here. A failure is
    // dropped silently, and the caller gets no result to tell it apart from success.
    auto database = m_database;
    try {
        auto write = database->dbWriter().write([id](SqlConnection &db) { return resetFailedSync(db, id); });
        co_await write;
    } catch (...) {
    }
}

} // namespace tessaly
