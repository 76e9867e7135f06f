// Carrying a new library limit from the settings into the library: the commit that decides
// between applying and asking, the user's confirmation and dismissal, and the check of an
// unconfirmed limit once the first download is complete.
//
// A lower limit deletes screenshots on every machine of the account, so nothing here applies a
// limit that would remove screenshots without the user's confirmation, and a live count that
// could not be read is never taken as "nothing to remove".

#include "tessaly/Store/ScreenshotStore.h"

#include "Sync/SyncActivityReporter.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStoreLibraryLimitSlots.h"

namespace tessaly {

namespace {
std::optional<int64_t> raisedToSmallestCap(std::optional<int64_t> cap)
{
    if (cap && *cap < 200)
        return 200;
    return cap;
}
} // namespace

QCoro::Task<ScreenshotStore::LibraryCapCommitDecision> ScreenshotStore::commitLibraryCap(
    std::optional<int64_t> requested)
{
    QPointer<ScreenshotStore> self(this);
    const auto cap = raisedToSmallestCap(requested);
    const int64_t generation = ++m_libraryCapCommitGeneration;
    auto previous = m_libraryCapCommitTask;
    auto slot = std::make_shared<LibraryCapCommitSlot>();
    m_libraryCapCommitTask = slot;
    [](QPointer<ScreenshotStore> self, std::shared_ptr<LibraryCapCommitSlot> previous,
        std::shared_ptr<LibraryCapCommitSlot> slot, int64_t generation,
        std::optional<int64_t> cap) -> QCoro::Task<> {
        if (!self) {
            slot->complete(LibraryCapCommitDecision::superseded());
            co_return;
        }
        // The slot is settled on every path: the commits after this one wait for it.
        try {
            auto body = self->runLibraryCapCommit(std::move(previous), generation, cap);
            const auto decision = co_await body;
            slot->complete(decision);
        } catch (...) {
            slot->fail(std::current_exception());
        }
    }(self, std::move(previous), slot, generation, cap);

    LibraryCapCommitSlot waiting = *slot;
    std::optional<LibraryCapCommitDecision> decision;
    std::exception_ptr error;
    try {
        decision = co_await waiting;
    } catch (...) {
        error = std::current_exception();
    }
    if (self && m_libraryCapCommitGeneration == generation && m_libraryCapCommitTask == slot)
        m_libraryCapCommitTask.reset();
    if (error) {
        if (self)
            qCCritical(logger()).noquote() << "library limit commit failed:" << errorDescription(error);
        std::rethrow_exception(error);
    }
    co_return *decision;
}

QCoro::Task<ScreenshotStore::LibraryCapCommitDecision> ScreenshotStore::runLibraryCapCommit(
    std::shared_ptr<LibraryCapCommitSlot> previous, int64_t generation, std::optional<int64_t> cap)
{
    QPointer<ScreenshotStore> self(this);
    // Commits run strictly one after the other; a failure of the previous one is its own
    // caller's to hear.
    if (previous) {
        LibraryCapCommitSlot waiting = *previous;
        try {
            co_await waiting;
        } catch (...) {
        }
    }
    if (!self || m_libraryCapCommitGeneration != generation)
        co_return LibraryCapCommitDecision::superseded();
    const auto *sync = m_services.syncActivity;
    const bool countMayGrow
        = cap.has_value() && sync && sync->isSyncEngineActive() && !sync->hasCompletedInitialSyncDown();
    auto read = readLiveScreenshotCount();
    const auto total = co_await read;
    if (!self || m_libraryCapCommitGeneration != generation)
        co_return LibraryCapCommitDecision::superseded();
    if (cap) {
        // An unreadable count cannot show that the limit removes nothing: ask instead, with the
        // count marked as not final.
        if (!total)
            co_return LibraryCapCommitDecision::confirmationRequired(0, true);
        if (countMayGrow || *cap < *total)
            co_return LibraryCapCommitDecision::confirmationRequired(*total, countMayGrow);
    }
    auto apply = applyCommittedLibraryCap(cap);
    co_await apply;
    co_return LibraryCapCommitDecision::applied();
}

QCoro::Task<> ScreenshotStore::applyCommittedLibraryCap(std::optional<int64_t> cap)
{
    QPointer<ScreenshotStore> self(this);
    const auto oldCap = m_libraryCap;
    const bool oldConfirmed = m_libraryCapConfirmed;
    m_confirmedLibraryCapBeforeDeferral.reset();
    m_settings->setLibraryCap(cap);
    m_settings->setLibraryCapConfirmed(true);
    setLibraryCap(cap, true);
    const bool unchanged = oldCap == cap && oldConfirmed;
    if (!unchanged && hooks.onLibraryCapChanged) {
        auto changed = hooks.onLibraryCapChanged(m_libraryCap, m_libraryCapConfirmed);
        co_await changed;
        if (!self)
            co_return;
    }
    if (!cap)
        co_return;
    // The commit is applied whatever the clean-up reports; a failed trim is retried by the next
    // enforcement.
    auto cleanup = runLibraryCleanup(*cap);
    co_await cleanup;
}

QCoro::Task<bool> ScreenshotStore::confirmLibraryCap(int64_t requested)
{
    QPointer<ScreenshotStore> self(this);
    ++m_libraryCapCommitGeneration;
    if (auto running = m_libraryCapCommitTask) {
        LibraryCapCommitSlot waiting = *running;
        try {
            co_await waiting;
        } catch (...) {
            // The running commit's caller hears of its failure; the confirmation goes on.
        }
        if (!self)
            co_return false;
    }
    m_libraryCapCommitTask.reset();
    m_pendingCapSyncCompletionCheck = false;
    setPendingLibraryCapConfirmation(std::nullopt);
    m_confirmedLibraryCapBeforeDeferral.reset();
    m_quietEdgeParkedLibraryCap.reset();
    m_dismissedUnconfirmedLibraryCap.reset();
    const int64_t cap = std::max<int64_t>(requested, 200);
    m_settings->setLibraryCap(cap);
    m_settings->setLibraryCapConfirmed(true);
    setLibraryCap(cap, true);
    if (hooks.onLibraryCapChanged) {
        auto changed = hooks.onLibraryCapChanged(m_libraryCap, m_libraryCapConfirmed);
        co_await changed;
        if (!self)
            co_return false;
    }
    auto cleanup = runLibraryCleanup(cap);
    const bool trimmed = co_await cleanup;
    co_return trimmed;
}

QCoro::Task<> ScreenshotStore::cancelLibraryCapConfirmation()
{
    if (!m_pendingLibraryCapConfirmation)
        co_return;
    QPointer<ScreenshotStore> self(this);
    setPendingLibraryCapConfirmation(std::nullopt);
    m_pendingCapSyncCompletionCheck = false;
    const auto restored = m_confirmedLibraryCapBeforeDeferral.value_or(LibraryCapPair {});
    m_confirmedLibraryCapBeforeDeferral.reset();
    if (m_quietEdgeParkedLibraryCap)
        m_dismissedUnconfirmedLibraryCap = m_quietEdgeParkedLibraryCap;
    m_quietEdgeParkedLibraryCap.reset();
    const auto oldCap = m_libraryCap;
    const bool oldConfirmed = m_libraryCapConfirmed;
    m_settings->setLibraryCap(restored.cap);
    m_settings->setLibraryCapConfirmed(restored.confirmed);
    setLibraryCap(restored.cap, restored.confirmed);
    if ((restored.cap != oldCap || restored.confirmed != oldConfirmed) && hooks.onLibraryCapChanged) {
        auto changed = hooks.onLibraryCapChanged(m_libraryCap, m_libraryCapConfirmed);
        co_await changed;
    }
}

QCoro::Task<bool> ScreenshotStore::resolveCapSyncCompletionCheck()
{
    QPointer<ScreenshotStore> self(this);
    m_pendingCapSyncCompletionCheck = false;
    const auto cap = m_libraryCap;
    if (!cap || m_libraryCapConfirmed)
        co_return false;
    auto read = readLiveScreenshotCount();
    const auto total = co_await read;
    if (!self)
        co_return false;
    if (m_libraryCap != cap || m_libraryCapConfirmed)
        co_return false;
    if (!total) {
        // Nothing is known about the library: the check waits for the next enforcement.
        m_pendingCapSyncCompletionCheck = true;
        co_return false;
    }
    if (*cap >= *total) {
        m_confirmedLibraryCapBeforeDeferral.reset();
        m_settings->setLibraryCapConfirmed(true);
        setLibraryCap(cap, true);
        if (hooks.onLibraryCapChanged) {
            auto changed = hooks.onLibraryCapChanged(m_libraryCap, m_libraryCapConfirmed);
            co_await changed;
            if (!self)
                co_return true;
        }
        auto cleanup = runLibraryCleanup(*cap);
        co_await cleanup;
        co_return true;
    }
    setPendingLibraryCapConfirmation(PendingLibraryCapConfirmation { *cap, *total });
    co_return true;
}

} // namespace tessaly
