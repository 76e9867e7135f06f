/*
 * Shows the state of sync, storage and import in one column and starts the few actions offered
 * there. The sources are handed in once, and guards let the page work without those that are null.
 * Changes flow one way: a source signals, follow() queues a single refresh(), and refresh() reads
 * the figures again. Actions go the other way, to the sync engine or the import coordinator, and
 * are started without waiting; their effect shows when a source signals. The constructor calls
 * refresh() last because it writes to the widgets built before it.
 */
#include "tessaly/Settings/SyncStorageSettings.h"

#include "Sync/SyncActivityReporter.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

// Used for the reason known at construction and for each one reported later. An empty reason means
// there is nothing to report and takes the line away, clearing the old text too.
void SyncStorageSettings::showCloudRefusal(const QString &reason)
{
    if (reason.isEmpty()) {
        m_cloudRefusal->clear();
        m_cloudRefusal->hide();
        return;
    }
    // With a server that asks for a password, the field below is the way out; a restart is not.
    m_cloudRefusal->setText(m_sources.storeServerPassword
            ? tr("Sync is off: %1. Save the server's password below, or change the cloud settings and "
                 "start Tessaly again.")
                  .arg(reason)
            : tr("Sync is off: %1. Change the cloud settings and start Tessaly again.").arg(reason));
    m_cloudRefusal->show();
}

SyncStorageSettings::SyncStorageSettings(Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The program runs without a cloud: the user learns why here, not only in the log.
    m_cloudRefusal = SettingsText::caption(QString(), this);
    m_cloudRefusal->setObjectName(QStringLiteral("cloudRefusalLabel"));
    m_cloudRefusal->setTextFormat(Qt::PlainText);
    column->addWidget(m_cloudRefusal);
    showCloudRefusal(m_sources.cloudRefusal);
    if (m_sources.watchCloudRefusal)
        m_sources.watchCloudRefusal(this, [this](const QString &reason) { showCloudRefusal(reason); });
    if (m_sources.storeServerPassword) {
        m_serverPassword = new ServerPasswordRow(m_sources.storeServerPassword, this);
        m_serverPassword->setObjectName(QStringLiteral("serverPasswordRow"));
        // The cloud signs in again with a stored password; the line above follows its answer.
        column->addWidget(m_serverPassword);
    }
    // Starts with the figures but without the retry and purge callbacks; refresh() at the end of
    // the constructor adds them.
    m_dashboard = new SyncDashboard(
        dashboardInputs(m_sources), { m_sources.activity, m_sources.progressModel, m_sources.clock }, this);
    column->addWidget(m_dashboard);

    // Another account than the one this library syncs with is signed in: nothing goes up or comes
    // down until the user decides, so their screenshots never land in someone else's cloud.
    m_accountRow = new QWidget(this);
    m_accountRow->setObjectName(QStringLiteral("accountMismatchRow"));
    auto *accountRow = new QHBoxLayout(m_accountRow);
    accountRow->setContentsMargins(0, 0, 0, 0);
    accountRow->setSpacing(8);
    auto *accountText = SettingsText::caption(
        tr("Sync is paused: the cloud account signed in now is not the one this library syncs with. "
           "Sign in with that account again, or use this library with the account signed in now."),
        m_accountRow);
    accountRow->addWidget(accountText, 1);
    m_adoptAccount = new QPushButton(tr("Use This Library with This Account"), m_accountRow);
    m_adoptAccount->setObjectName(QStringLiteral("adoptAccountButton"));
    m_adoptAccount->setAccessibleDescription(
        tr("Uploads this library's screenshots to the cloud account signed in now"));
    accountRow->addWidget(m_adoptAccount);
    column->addWidget(m_accountRow);
    connect(m_adoptAccount, &QPushButton::clicked, this, &SyncStorageSettings::adoptCurrentAccount);

    auto *importRow = new QHBoxLayout;
    importRow->setSpacing(8);
    m_rerun = new QPushButton(tr("Re-run Import"), this);
    m_rerun->setObjectName(QStringLiteral("rerunImportButton"));
    m_rerun->setAccessibleDescription(tr("Scans for new screenshots not yet in Tessaly"));
    // refresh() casts the button's effect to this type and sets its opacity, so the effect must
    // stay in place and keep this type.
    m_rerun->setGraphicsEffect(new QGraphicsOpacityEffect(m_rerun));
    m_spinner = SettingsText::busyIndicator(tr("Import in progress"), this);
    importRow->addWidget(m_rerun);
    importRow->addWidget(m_spinner);
    importRow->addStretch(1);
    column->addLayout(importRow);
    m_result = new SettingsResultLine(this);
    m_result->setObjectName(QStringLiteral("importSummaryLabel"));
    column->addWidget(m_result);
    column->addWidget(
        SettingsText::caption(tr("Tessaly keeps your screenshots in its own library and never changes "
                                 "your screenshot folder on its own."),
            this));
    connect(m_rerun, &QPushButton::clicked, this, &SyncStorageSettings::rerunImport);
    follow();
    refresh();
}

// Takes a snapshot of the sources for the dashboard. A missing source leaves its fields at their
// defaults, so a page without a cloud or an importer still gets its inputs.
SyncDashboard::Inputs SyncStorageSettings::dashboardInputs(const Sources &sources)
{
    SyncDashboard::Inputs inputs;
    if (sources.store) {
        inputs.libraryCount = sources.store->totalSourceCount();
        inputs.indexDone = sources.store->indexDone();
        inputs.indexTotal = sources.store->indexTotal();
        inputs.cleanupProgress = sources.store->libraryCleanupProgress();
    }
    if (const SyncProgressModel *progress = sources.progressModel) {
        inputs.uploadDone = progress->limited(progress->rawUploadDone());
        inputs.uploadTotal = progress->limited(progress->rawUploadTotal());
        // For the failed count below, the two figures are added before the limit is applied: 3
        // failed and 2 terminal failures go in as limited(5), which can differ from limiting each
        // on its own.
        inputs.downloadCount = progress->limited(progress->rawDownloadedThisSession());
        inputs.failedCount
            = progress->limited(progress->rawFailedCount() + progress->rawTerminalFailedCount());
    }
    // The card folds terminal failures into the failed count.
    inputs.terminalFailedCount = 0;
    inputs.hasSyncDownActivity = sources.syncActivity && sources.syncActivity->isDisplaySyncingDown();
    if (const ImportCoordinator *importer = sources.importCoordinator) {
        inputs.isImporting = importer->isImporting();
        inputs.importScanned = importer->importScanned();
        inputs.lastImportSummary = importer->lastImportSummary();
    }
    if (const ActivityCenter *activity = sources.activity) {
        inputs.cacheBytes = activity->originalsCacheBytes();
        inputs.cloudPhotosDownloadingCount = activity->cloudPhotosDownloadingCount();
        inputs.nextRetryAt = activity->nextRetryAt();
        inputs.pauseReason = activity->pauseReason();
    }
    inputs.compact = false;
    inputs.localOnly = sources.localOnly;
    return inputs;
}

// The count of new screenshots decides the wording: 0 new of 120 scanned reads as up to date with
// no figures, 3 new of 120 as "Imported 3 new · 120 scanned".
QString SyncStorageSettings::importSummaryText(const ImportCoordinator::ImportSummary &summary)
{
    if (summary.newCount == 0)
        return tr("Up to date \u2014 no new screenshots");
    return tr("Imported %1 new \u00b7 %2 scanned").arg(summary.newCount).arg(summary.scannedCount);
}

// The button is dimmed but stays enabled, so a click can arrive with no importer or during an
// import; both end here.
void SyncStorageSettings::rerunImport()
{
    QPointer<ImportCoordinator> importer = m_sources.importCoordinator;
    if (!importer || importer->isImporting())
        return;
    restartImport(importer);
}

// The lambda captures nothing and takes the pointer as a parameter: parameters are copied into the
// coroutine, while captures would vanish with the lambda object once this method returns. Nobody
// awaits the task, which QCoro starts at once.
void SyncStorageSettings::restartImport(QPointer<ImportCoordinator> importer)
{
    // The coordinator joins a restart already under way.
    [[maybe_unused]] QCoro::Task<> restarting = [](QPointer<ImportCoordinator> importer) -> QCoro::Task<> {
        if (importer)
            co_await importer->requestRestart();
    }(importer);
}

// Asks the engine to queue what is pending, marked as a retry by the user. The call returns
// without waiting, and the counts on the dashboard change when the progress model signals.
void SyncStorageSettings::retryFailed()
{
    SyncEngineService *engine = m_sources.syncEngine;
    if (!engine)
        return;
    [[maybe_unused]] QCoro::Task<> retrying = engine->enqueuePending(SyncTrigger::userRetry, true);
}

void SyncStorageSettings::purgeOriginalsCache()
{
    SyncEngineService *engine = m_sources.syncEngine;
    if (!engine)
        return;
    [[maybe_unused]] QCoro::Task<> purging = engine->purgeOriginalsCache();
}

// Measures the cache again at each show. The result goes to the activity center, whose change
// signal brings it to the dashboard through follow().
void SyncStorageSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    SyncEngineService *engine = m_sources.syncEngine;
    if (!engine || !m_sources.activity)
        return;
    [[maybe_unused]] QCoro::Task<> measuring
        = [](SyncEngineService *engine, QPointer<ActivityCenter> activity) -> QCoro::Task<> {
        QCoro::Task<int64_t> sizing = engine->originalsCacheSize();
        const int64_t bytes = co_await std::move(sizing);
        // The activity center may be gone by the time the size arrives, hence the guarded pointer;
        // this lambda does not touch the engine after the wait.
        if (activity)
            activity->updateOriginalsCacheBytes(bytes);
    }(engine, m_sources.activity);
}

void SyncStorageSettings::adoptCurrentAccount()
{
    SyncEngineService *engine = m_sources.syncEngine;
    if (!engine)
        return;
    // Disabled until refresh() sees the mismatch gone, so a second click cannot start the adoption
    // twice.
    m_adoptAccount->setEnabled(false);
    [[maybe_unused]] QCoro::Task<> adopting = engine->adoptCurrentAccount();
}

void SyncStorageSettings::follow()
{
    // Many figures change together; one rebuild per turn of the event loop is enough.
    const auto queue = [this] {
        // The flag is shared by all connections below. Five signals in one turn lead to one
        // refresh: the first sets the flag and starts the timer, the other four return here.
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before refreshing, so a change signalled during refresh() queues another
            // pass and is not lost.
            m_refreshQueued = false;
            refresh();
        });
    };
    if (ScreenshotStore *store = m_sources.store) {
        connect(store, &ScreenshotStore::sourceCountsChanged, this, queue);
        connect(store, &ScreenshotStore::indexDoneChanged, this, queue);
        connect(store, &ScreenshotStore::indexTotalChanged, this, queue);
        connect(store, &ScreenshotStore::libraryCleanupProgressChanged, this, queue);
    }
    if (SyncProgressModel *progress = m_sources.progressModel) {
        connect(progress, &SyncProgressModel::rawUploadDoneChanged, this, queue);
        connect(progress, &SyncProgressModel::rawUploadTotalChanged, this, queue);
        connect(progress, &SyncProgressModel::rawDownloadedThisSessionChanged, this, queue);
        connect(progress, &SyncProgressModel::rawFailedCountChanged, this, queue);
        connect(progress, &SyncProgressModel::rawTerminalFailedCountChanged, this, queue);
        connect(progress, &SyncProgressModel::confirmedLibraryCapChanged, this, queue);
    }
    if (ActivityCenter *activity = m_sources.activity) {
        connect(activity, &ActivityCenter::originalsCacheBytesChanged, this, queue);
        connect(activity, &ActivityCenter::cloudPhotosDownloadingCountChanged, this, queue);
        connect(activity, &ActivityCenter::nextRetryAtChanged, this, queue);
        connect(activity, &ActivityCenter::pauseReasonChanged, this, queue);
    }
    if (SyncActivityReporter *reporter = m_sources.syncActivity) {
        connect(reporter, &SyncActivityReporter::isDisplaySyncingDownChanged, this, queue);
        connect(reporter, &SyncActivityReporter::accountMismatchChanged, this, queue);
    }
    if (ImportCoordinator *importer = m_sources.importCoordinator)
        connect(importer, &ImportCoordinator::progressChanged, this, queue);
}

void SyncStorageSettings::refresh()
{
    // The inputs are built from scratch, so the callbacks have to be set again on each pass.
    SyncDashboard::Inputs inputs = dashboardInputs(m_sources);
    // Both are always offered; without a sync engine they do nothing.
    inputs.onRetryFailed = [this] { retryFailed(); };
    inputs.onPurgeCache = [this] { purgeOriginalsCache(); };
    m_dashboard->setInputs(std::move(inputs));

    const bool mismatch = m_sources.syncActivity && m_sources.syncActivity->accountMismatch();
    // Adopting an account needs the engine, so without one the row stays hidden even during a
    // mismatch.
    m_accountRow->setVisible(mismatch && m_sources.syncEngine);
    // Gives the button back for a later mismatch, after adoptCurrentAccount() disabled it.
    if (!mismatch)
        m_adoptAccount->setEnabled(true);

    const ImportCoordinator *importer = m_sources.importCoordinator;
    const bool importing = importer && importer->isImporting();
    // Dimmed to 0.4 while importing and when there is no importer, the same two cases in which
    // rerunImport() returns early.
    static_cast<QGraphicsOpacityEffect *>(m_rerun->graphicsEffect())
        ->setOpacity(importing || !importer ? 0.4 : 1.0);
    m_rerun->setToolTip(
        importing ? tr("Import is already in progress") : tr("Scan for new screenshots not yet in Tessaly"));
    m_spinner->setVisible(importing);
    const std::optional<ImportCoordinator::ImportSummary> summary
        = importer ? importer->lastImportSummary() : std::nullopt;
    // No summary, from a missing importer or one that has none yet, clears the line so an old
    // result does not linger.
    if (summary)
        m_result->show(SettingsResultLine::Kind::success, importSummaryText(*summary));
    else
        m_result->clear();
}

} // namespace tessaly
