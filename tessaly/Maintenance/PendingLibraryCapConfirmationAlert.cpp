/*
 * Keeps a confirmation dialog in step with the limit request held by the store, and carries the
 * user's answer back to it. A store change leads to followStore(), which sets, keeps or clears the
 * pending request; the dialog's outcome then comes in through one of the choice overrides.
 * Accepting starts an asynchronous trim that may end in a failure alert, while cancelling asks the
 * store to drop the request. The store or the dialog's context can disappear meanwhile, so both
 * are tracked by guarded pointers.
 */
#include "tessaly/Maintenance/PendingLibraryCapConfirmationAlert.h"

#include "tessaly/Maintenance/LibraryCapConfirmer.h"
#include "tessaly/Maintenance/LibraryCapFailureAlert.h"
#include "tessaly/Maintenance/LibraryCapTexts.h"

namespace tessaly {

PendingLibraryCapConfirmationAlert::PendingLibraryCapConfirmationAlert(ScreenshotStore *store, QWidget *host)
    : ConfirmationBinding(host)
    , m_store(store)
    , m_host(host)
{
    if (m_store)
        QObject::connect(m_store, &ScreenshotStore::pendingLibraryCapConfirmationChanged, &context(),
            [this] { followStore(); });
    followStore();
}

void PendingLibraryCapConfirmationAlert::followStore()
{
    const auto asked = m_store ? m_store->pendingLibraryCapConfirmation() : std::nullopt;
    if (!asked) {
        setPending(std::nullopt);
        return;
    }
    // The same question stays on screen; a different one replaces it.
    if (pending() && pending()->confirmation == *asked)
        return;
    setPending(PendingLibraryCapRequest { QUuid::createUuid(), *asked });
}

ConfirmationDialog::Texts PendingLibraryCapConfirmationAlert::texts(
    const PendingLibraryCapRequest &request) const
{
    const auto &asked = request.confirmation;
    const int64_t excess = LibraryCapTexts::excessCount(asked.totalCount, asked.requestedCap);
    return { LibraryCapTexts::title(excess),
        LibraryCapTexts::confirmationMessage(asked.totalCount, asked.requestedCap, excess),
        LibraryCapTexts::deleteButton(excess) };
}

void PendingLibraryCapConfirmationAlert::chooseDestructive(const PendingLibraryCapRequest &request)
{
    // Copied because the coroutine below can outlast the request reference.
    const auto asked = request.confirmation;
    QPointer<QObject> alive(&context());
    // The lambda captures nothing and takes its state as parameters: parameters are copied into
    // the coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension. QCoro starts the task at once, and it keeps running although the returned task
    // is dropped.
    [](PendingLibraryCapConfirmationAlert *self, QPointer<QObject> alive, QPointer<ScreenshotStore> store,
        ScreenshotStore::PendingLibraryCapConfirmation asked) -> QCoro::Task<> {
        QCoro::Task<bool> confirming
            = LibraryCapConfirmer::confirm(store, asked.requestedCap, asked.totalCount);
        const bool trimmed = co_await std::move(confirming);
        // self is a raw pointer and may be used only after alive has been checked, since the wait
        // can outlast this object.
        if (trimmed || !alive)
            co_return;
        self->presentFailure(LibraryCapTexts::excessCount(asked.totalCount, asked.requestedCap));
    }(this, alive, m_store, asked);
}

void PendingLibraryCapConfirmationAlert::chooseCancel(const PendingLibraryCapRequest &)
{
    decline();
}

void PendingLibraryCapConfirmationAlert::dismissedOtherwise(const PendingLibraryCapRequest &request)
{
    // A dialog closed because the store withdrew or replaced its request is no answer.
    if (!m_store || m_store->pendingLibraryCapConfirmation() != std::optional(request.confirmation))
        return;
    decline();
}

void PendingLibraryCapConfirmationAlert::decline()
{
    if (!m_store)
        return;
    [](QPointer<ScreenshotStore> store) -> QCoro::Task<> {
        if (!store)
            co_return;
        QCoro::Task<> dismissing = store->cancelLibraryCapConfirmation();
        co_await std::move(dismissing);
    }(m_store);
}

void PendingLibraryCapConfirmationAlert::presentFailure(int64_t count)
{
    // The old alert is closed before the new count is stored, because its finished handler clears
    // the count while m_failure still points to it.
    if (m_failure)
        m_failure->close();
    m_cleanupFailureCount = count;
    LibraryCapFailureAlert *alert = LibraryCapFailureAlert::present(count, m_host);
    m_failure = alert;
    QObject::connect(alert, &QDialog::finished, &context(), [this, alert] {
        // A late finish from a replaced alert must not wipe the count that belongs to the newer
        // one.
        if (m_failure == alert)
            m_cleanupFailureCount.reset();
    });
}

} // namespace tessaly
