#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "Core/Logging.h"
#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncActivityReporter.h"

#include <QMetaObject>
#include <QSettings>

namespace tessaly {

namespace {

// A second recreation this soon after a successful one would queue the whole library again
// for nothing.
constexpr qint64 kZoneRecreateSkipWindowMs = 60'000;

} // namespace

// ---- The library's account ---------------------------------------------------------------
//
// The engine remembers which account the library last synced with. Another account signing in
// must not receive this library (other devices' screenshots included): until the user adopts
// the new account or the old one returns, nothing is marked pending, uploaded or fetched.

bool SyncEngine::isCurrentEngine(CloudSyncEngine *engine, int generation) const
{
    return m_engine && m_engine.get() == engine && m_startGeneration == generation;
}

QCoro::Task<std::optional<QString>> SyncEngine::currentAccountName()
{
    if (!m_container)
        co_return std::nullopt;
    QCoro::Task<CloudResult<QString>> asking = m_container->currentUserName();
    const CloudResult<QString> answer = co_await std::move(asking);
    if (!answer.ok() || answer.value().isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(answer.value());
}

std::optional<QString> SyncEngine::storedLibraryAccount()
{
    const QString account = QSettings().value(libraryAccountKey()).toString();
    if (account.isEmpty())
        return std::nullopt;
    return account;
}

void SyncEngine::storeLibraryAccount(const QString &account)
{
    QSettings().setValue(libraryAccountKey(), account);
}

void SyncEngine::setAccountMismatch(bool mismatch)
{
    if (m_accountMismatch == mismatch)
        return;
    m_accountMismatch = mismatch;
    if (m_reporter) {
        QMetaObject::invokeMethod(
            m_reporter, [reporter = m_reporter, mismatch] { reporter->setAccountMismatch(mismatch); },
            Qt::QueuedConnection);
    }
    if (mismatch)
        fire(m_callbacks.onRetryScheduled, std::nullopt,
            std::optional<SyncPauseReason>(SyncPauseReason::accountOrQuota));
    else
        fire(m_callbacks.onRetryScheduled, std::nullopt, std::nullopt);
}

void SyncEngine::removeStoredEngineState()
{
    QSettings().remove(stateKey());
    discardPendingStateWrite();
}

void SyncEngine::stopForOtherAccount(const QString &context)
{
    qCInfo(lcSync).noquote() << QStringLiteral(
        "%1 — the signed-in account is not the one this library syncs with; nothing is uploaded or "
        "fetched until the user adopts it or the library's account returns")
                                    .arg(context);
    // The saved state belongs to an engine of the wrong account; the rows and the pending
    // deletes are what the next start rebuilds from.
    removeStoredEngineState();
    setAccountMismatch(true);
    stopNow();
    // stop() may have put the engine's last state back; it must not survive.
    QSettings().remove(stateKey());
    observeAccountChanges();
    if (m_reporter) {
        QMetaObject::invokeMethod(
            m_reporter, [reporter = m_reporter] { reporter->markEngineInactive(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<bool> SyncEngine::checkLibraryAccount(int generation)
{
    if (!m_container)
        co_return true;
    QCoro::Task<std::optional<QString>> asking = currentAccountName();
    const std::optional<QString> current = co_await std::move(asking);
    if (generation != m_startGeneration)
        co_return false;
    if (!current) {
        // Nobody signed in, or the cloud cannot tell yet: the start meets that on its own, and
        // the engine's account event is checked again.
        qCDebug(lcSync) << "checkLibraryAccount: account unknown — going on";
        co_return true;
    }
    const std::optional<QString> library = storedLibraryAccount();
    if (!library) {
        qCInfo(lcSync) << "checkLibraryAccount: this library now syncs with" << privateArg(*current);
        storeLibraryAccount(*current);
        setAccountMismatch(false);
        co_return true;
    }
    if (*library == *current) {
        if (m_accountMismatch)
            qCInfo(lcSync) << "checkLibraryAccount: the library's account is back — syncing again";
        setAccountMismatch(false);
        co_return true;
    }
    qCInfo(lcSync) << "checkLibraryAccount: signed in as another account than the library's — waiting";
    setAccountMismatch(true);
    // Whatever way the start ends, the next account change (the library's account returning)
    // must start again.
    observeAccountChanges();
    co_return false;
}

QCoro::Task<> SyncEngine::adoptCurrentAccount()
{
    return m_executor.run([this]() -> QCoro::Task<> {
        if (!m_container)
            co_return;
        QCoro::Task<std::optional<QString>> asking = currentAccountName();
        const std::optional<QString> current = co_await std::move(asking);
        if (!current) {
            qCWarning(lcSync) << "adoptCurrentAccount: no account signed in — nothing adopted";
            co_return;
        }
        if (storedLibraryAccount() == current && !m_accountMismatch)
            co_return;
        qCInfo(lcSync) << "adoptCurrentAccount: the library now syncs with" << privateArg(*current)
                       << "— uploading every row to it";
        if (m_engine) {
            discardPendingStateWrite();
            stopNow();
        }
        storeLibraryAccount(*current);
        removeStoredEngineState();
        setAccountMismatch(false);
        // The new account holds nothing of this library.
        QCoro::Task<> marking = markAllPending(nullptr, m_startGeneration, true);
        co_await std::move(marking);
        try {
            QCoro::Task<> starting = start();
            co_await std::move(starting);
        } catch (const SyncException &failure) {
            const QString text
                = noteSyncError(failure.error(), QStringLiteral("adoptCurrentAccount.start"), true);
            qCCritical(lcSync).noquote() << QStringLiteral("adoptCurrentAccount: start failed: %1").arg(text);
        }
    });
}

// ---- Account changes -----------------------------------------------------------------------

QCoro::Task<> SyncEngine::handleAccountChange(
    CloudSyncEvents::AccountChange change, CloudSyncEngine *engine, int generation)
{
    if (!isCurrentEngine(engine, generation))
        co_return;
    const std::optional<QString> library = storedLibraryAccount();
    const bool otherAccount = change.currentUser && library && *change.currentUser != *library;

    switch (change.changeType) {
    case CloudAccountChangeType::signIn: {
        if (otherAccount) {
            stopForOtherAccount(QStringLiteral("accountChange: signIn"));
            co_return;
        }
        qCInfo(lcSync) << "accountChange: signIn — recreating zone, re-queuing all rows";
        if (change.currentUser && !library)
            storeLibraryAccount(*change.currentUser);
        setAccountMismatch(false);
        QCoro::Task<std::optional<SyncError>> recreating = recreateZoneAndRequeue(engine, generation);
        if (const std::optional<SyncError> error = co_await std::move(recreating)) {
            qCCritical(lcSync).noquote()
                << QStringLiteral("recreateZoneAndRequeue on signIn failed: %1").arg(error->description());
        }
        co_return;
    }
    case CloudAccountChangeType::signOut: {
        qCInfo(lcSync)
            << "accountChange: signOut — stopping engine, clearing sync state, marking rows pending";
        removeStoredEngineState();
        // Only the library's own account gets its rows back later; rows marked pending for
        // whoever signs in next would hand this library to that account.
        const bool libraryAccountLeft = !library || !change.previousUser || *change.previousUser == *library;
        if (libraryAccountLeft) {
            QCoro::Task<> marking = markAllPending(engine, generation, false);
            co_await std::move(marking);
            if (!isCurrentEngine(engine, generation))
                co_return;
        } else {
            qCInfo(lcSync)
                << "accountChange: signOut of an account other than the library's — rows left as they are";
        }
        // A state that arrived while the rows were marked must not be written back by stop().
        discardPendingStateWrite();
        stopNow();
        QSettings().remove(stateKey());
        observeAccountChanges();
        if (m_reporter) {
            QMetaObject::invokeMethod(
                m_reporter,
                [reporter = m_reporter] {
                    reporter->setIsSignedOut(true);
                    reporter->markEngineInactive();
                },
                Qt::QueuedConnection);
        }
        co_return;
    }
    case CloudAccountChangeType::switchAccounts: {
        if (otherAccount) {
            stopForOtherAccount(QStringLiteral("accountChange: switchAccounts"));
            co_return;
        }
        qCInfo(lcSync) << "accountChange: switchAccounts — resetting sync state, re-queuing all rows";
        if (change.currentUser && !library)
            storeLibraryAccount(*change.currentUser);
        setAccountMismatch(false);
        removeStoredEngineState();
        QCoro::Task<std::optional<SyncError>> recreating = recreateZoneAndRequeue(engine, generation);
        if (const std::optional<SyncError> error = co_await std::move(recreating)) {
            qCCritical(lcSync).noquote()
                << QStringLiteral("recreateZoneAndRequeue on switchAccounts failed: %1")
                       .arg(error->description());
        }
        co_return;
    }
    }
    qCCritical(lcSync) << "accountChange: unknown change type";
}

// ---- Zone recreation ----------------------------------------------------------------------

QCoro::Task<std::optional<SyncError>> SyncEngine::recreateZoneAndRequeue(
    CloudSyncEngine *engine, int generation)
{
    if (!m_container)
        co_return std::nullopt;
    if (m_recreateZoneInFlightGeneration == generation)
        co_return std::nullopt;
    if (m_lastZoneRecreateAt) {
        const qint64 elapsedMs = m_lastZoneRecreateAt->msecsTo(m_clock.now());
        if (elapsedMs < kZoneRecreateSkipWindowMs) {
            qCInfo(lcSync).noquote() << QStringLiteral(
                "recreateZoneAndRequeue: skipping — zone was already recreated %1s ago; "
                "avoiding a redundant full-library reset")
                                            .arg(elapsedMs / 1000);
            co_return std::nullopt;
        }
    }
    m_recreateZoneInFlightGeneration = generation;
    std::optional<SyncError> failure;
    if (isCurrentEngine(engine, generation)) {
        QCoro::Task<> marking = markAllPending(engine, generation, false);
        co_await std::move(marking);
        if (isCurrentEngine(engine, generation)) {
            QCoro::Task<CloudResult<void>> saving = m_container->privateDatabase().saveZone(m_zoneID);
            const CloudResult<void> saved = co_await std::move(saving);
            if (!saved.ok()) {
                failure = SyncError::fromCloud(saved.error());
            } else {
                m_lastZoneRecreateAt = m_clock.now();
                if (isCurrentEngine(engine, generation)) {
                    try {
                        QCoro::Task<> requeueing
                            = requeueUnsentRecords(engine, generation, RequeueOptions { false, false, 1 });
                        co_await std::move(requeueing);
                    } catch (const SyncException &requeueFailure) {
                        failure = requeueFailure.error();
                    } catch (...) {
                        failure = SyncError::fromException(std::current_exception());
                    }
                }
            }
        }
    }
    if (m_recreateZoneInFlightGeneration == generation)
        m_recreateZoneInFlightGeneration.reset();
    co_return failure;
}

// ---- Reset --------------------------------------------------------------------------------

QCoro::Task<> SyncEngine::resetSyncState()
{
    return m_executor.run([this]() -> QCoro::Task<> {
        stopNow();
        mergePendingDeletesFromDisk();
        // The deletions the server never acknowledged are kept and go out after the restart
        // (the start puts them back into the new engine): forgotten, the full refetch that
        // follows a reset would bring the deleted screenshots back.
        if (!m_pendingDeleteNames.isEmpty()) {
            qCInfo(lcSync) << "resetSyncState: keeping" << m_pendingDeleteNames.size()
                           << "unacknowledged deletions for the restart";
        }
        QSettings().remove(stateKey());
        QCoro::Task<> starting = start();
        co_await std::move(starting);
    });
}

} // namespace tessaly
