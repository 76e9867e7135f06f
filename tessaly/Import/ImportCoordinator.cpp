/*
 * Runs the screenshot import: it starts a folder source, paces and stores the files it delivers,
 * and reports progress, a summary and telemetry when a scan ends. Each start takes a new session
 * token, and callbacks carrying an older one change none of the progress shown. Files may be
 * stored side by side, but two ticket queues keep their pacing, commits and counts in arrival
 * order. Most steps are coroutines on the object, so they look at a guarded pointer after a wait
 * before touching members again. Finished scans lead to limit enforcement and indexing.
 */
#include "tessaly/Import/ImportCoordinator.h"
#include "Core/ErrorDescription.h"

#include "Core/NextSignal.h"
#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Ingestion/ImportFileReader.h"
#include "Ingestion/SourceClassifier.h"
#include "Ingestion/ScreenshotFolderError.h"
#include "Ingestion/ScreenshotFolderSource.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Power/PowerStateSource.h"
#include "Platform/Thermal/ThermalStateSource.h"
#include "Telemetry/FirstValueMilestones.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcImport, "import")

namespace {

// A scan stops at the library limit whether or not the user confirmed it, and an unconfirmed one
// would hold the rest of the folder back without a word: the store asks the user through its own
// confirmation instead, with the larger of what the folder lists and what the library holds plus
// what the scan left. "Delete" confirms the limit: the import keeps to it. "Cancel" restores the
// pair in force before the question, which is none recorded, i.e. no limit: the import goes on
// to the end. Either answer changes the limit, whose hook restarts the import; the backfill
// cursor spares what was delivered already.
QCoro::Task<> askAboutUnconfirmedLimit(QPointer<ScreenshotStore> store, int64_t listed, int64_t beyondLimit)
{
    // The limit is remembered as it stood at the start. mayAsk() compares it with the current one,
    // so a limit changed during the count below ends this question.
    const auto cap = store ? store->libraryCap() : std::nullopt;
    const auto mayAsk = [&] {
        // A limit the user already declined to apply is not asked about again.
        return store && cap && store->libraryCap() == cap && !store->libraryCapConfirmed()
            && !store->pendingLibraryCapConfirmation() && !store->confirmedLibraryCapBeforeDeferral()
            && store->dismissedUnconfirmedLibraryCap() != cap;
    };
    if (!mayAsk())
        co_return;
    // Only files of the folder the scan would hold back make this the import's question; a
    // library already beyond the limit is the store's own question (asked by its enforcement).
    if (listed <= *cap && beyondLimit <= 0)
        co_return;
    auto reading = store->readLiveScreenshotCount();
    const auto live = co_await reading;
    // A count that could not be read leaves the question to the next scan that meets the limit.
    if (!live || !mayAsk())
        co_return;
    // With a limit of 500, a folder listing 800 files and an empty library give max(800, 0) = 800,
    // so the user is asked. When a scan instead left 40 files behind with 500 in the library, the
    // total is max(0, 500 + 40) = 540.
    const int64_t total = std::max(listed, *live + std::max<int64_t>(beyondLimit, 0));
    if (total <= *cap)
        co_return;
    qCInfo(lcImport).noquote() << QStringLiteral("import: %1 screenshots found beyond the unconfirmed limit of %2; asking")
                                      .arg(total)
                                      .arg(*cap);
    store->setPendingLibraryCapConfirmation(ScreenshotStore::PendingLibraryCapConfirmation { *cap, total });
}

} // namespace

const QLoggingCategory &ImportCoordinator::logger()
{
    return lcImport();
}

ImportCoordinator::ImportCoordinator(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // These four are required. The thermal and power sources may be null, which reads as a cool
    // machine that saves no energy.
    Q_ASSERT(m_deps.store && m_deps.fileStore && m_deps.clock && m_deps.settings);
    if (!m_deps.makeSource) {
        Clock *clock = m_deps.clock;
        QSettings *settings = m_deps.settings;
        // The factory captures the clock and the settings, not the coordinator; both must outlive
        // the sources it makes.
        m_deps.makeSource
            = [clock, settings] { return std::make_unique<ScreenshotFolderSource>(*clock, *settings); };
    }
    if (ThermalStateSource *thermal = m_deps.thermal) {
        // A file held back while the machine runs hot waits for the next notice; the count
        // tells a wait whether a notice came while it read the state.
        connect(thermal, &ThermalStateSource::stateChanged, this, [this] {
            ++m_thermalNotices;
            Q_EMIT thermalNoticed();
        });
        // A file may be waiting for a notice that can no longer come. Dropping the pointer and
        // then sending one last notice wakes it, and it now reads the state as nominal and goes
        // on.
        connect(thermal, &QObject::destroyed, this, [this] {
            m_deps.thermal = nullptr;
            ++m_thermalNotices;
            Q_EMIT thermalNoticed();
        });
    }
}

ImportCoordinator::~ImportCoordinator()
{
    if (m_source)
        m_source->stop();
}

void ImportCoordinator::setAuthDenied(bool value)
{
    if (m_authDenied == value)
        return;
    m_authDenied = value;
    Q_EMIT progressChanged();
}

bool ImportCoordinator::grantFolder(const QString &path)
{
    // A path that yields no grant leaves the stored one untouched. A new grant is only written to
    // the settings here; the source receives it at the next startSource().
    const auto grant = FolderGrant::make(path);
    if (!grant)
        return false;
    m_deps.settings->setValue(QLatin1String(folderGrantKey), grant->encode());
    return true;
}

void ImportCoordinator::clearFolderGrant()
{
    // A source already running keeps the grant it was given until the import is started again.
    m_deps.settings->remove(QLatin1String(folderGrantKey));
}

// ---- session start, restart and stop --------------------------------------------------------

QCoro::Task<std::optional<int64_t>> ImportCoordinator::readLiveRowCount()
{
    auto database = m_deps.store->sharedDatabase();
    // Rows in the trash are not counted, so trashing screenshots during an import lowers the later
    // reading.
    auto read = database->dbWriter().read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\" WHERE \"trashedAt\" IS NULL"))
            .value_or(0);
    });
    co_return co_await read;
}

// Resets the session, reads how many live rows exist, then builds, wires and starts a new source.
// The reset happens before the first wait, so progress of the previous pass is gone at once.
// Errors from the row count and from the source's start are handled here rather than passed to the
// caller.
QCoro::Task<> ImportCoordinator::startSource()
{
    QPointer<ImportCoordinator> self(this);
    m_started = true;
    // Callbacks made below carry this number. Raising it makes those of earlier passes stale, so
    // late files from a replaced source cannot move the new pass's counters.
    const int token = ++m_importSessionToken;
    m_isImporting = false;
    m_importScanned = m_beyondLimitSkipped = m_importPlanned = 0;
    m_lastError = nullptr;
    m_authDenied = false;
    m_initialScanComplete = false;
    m_scannedCounter = m_sessionScannedCounter = m_insertedCounter = m_beyondLimitCounter = 0;
    m_runBase = 0;
    m_liveRunOpen = false;
    m_backfillKickCounter = 0;
    m_windowOpened = false;
    m_mirrorThrottle = m_deps.clock->elapsed();
    m_lastStartedAt = m_deps.clock->now();
    Q_EMIT progressChanged();

    try {
        auto counting = readLiveRowCount();
        m_preImportDBCount = co_await counting;
    } catch (...) {
        if (!self)
            co_return;
        qCCritical(lcImport).noquote() << QStringLiteral(
            "startSource: preImportDBCount read failed: %1; count is unknown, leaving the ingestion cursor alone")
                                              .arg(describeError(std::current_exception()));
        // Unknown is kept apart from zero: only a count known to be zero resets the cursor below.
        m_preImportDBCount = std::nullopt;
    }
    if (!self)
        co_return;
    qCDebug(lcImport).noquote() << "import start: preCount="
                                << (m_preImportDBCount ? QString::number(*m_preImportDBCount) : QStringLiteral("unknown"));
    // An empty library needs the whole folder again, while the cursor would hold back what was
    // delivered before. An unset count does not equal 0, so a failed read leaves the cursor as it
    // is.
    if (m_preImportDBCount == 0)
        ScreenshotFolderBackfillCursor(*m_deps.settings).reset();

    std::unique_ptr<ScreenshotFileSource> made = m_deps.makeSource();
    ScreenshotFileSource *source = made.get();
    ScreenshotFileSource::Callbacks callbacks;
    callbacks.onBeyondLimitSkipped = [self, token](int count) {
        if (!self)
            return;
        self->m_beyondLimitCounter += count;
        if (self->isCurrent(token) && self->m_beyondLimitSkipped != self->m_beyondLimitCounter) {
            self->m_beyondLimitSkipped = self->m_beyondLimitCounter;
            Q_EMIT self->progressChanged();
        }
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle. The question must not hold up the scan.
        if (self->isCurrent(token))
            [[maybe_unused]] auto asking = askAboutUnconfirmedLimit(self->m_deps.store, 0, count);
    };
    callbacks.onScanPlanned = [self, token](int count) {
        if (!self || !self->isCurrent(token))
            return;
        const auto cap = self->m_deps.store->libraryCap();
        // A confirmed limit also bounds the progress total: 900 planned files under a confirmed
        // limit of 500 show as 500, and under an unconfirmed one as 900.
        const int bound = self->m_deps.store->libraryCapConfirmed() && cap ? int(std::min<int64_t>(count, *cap)) : count;
        // The total only rises within a run, so a smaller plan reported later does not shrink it.
        if (self->m_importPlanned < bound) {
            self->m_importPlanned = bound;
            Q_EMIT self->progressChanged();
        }
        [[maybe_unused]] auto asking = askAboutUnconfirmedLimit(self->m_deps.store, count, 0);
    };
    callbacks.onMoreFound = [self, token](int count) {
        if (!self || !self->isCurrent(token))
            return;
        // Files arriving in the folder: the import counts what it found so far and goes through
        // it from the first of them.
        if (!self->m_liveRunOpen) {
            // Positions count from this base. With 120 files already scanned in the session, the
            // base becomes 120 and the next file gets 121 - 120 = 1. Later calls in the same run
            // only add to the plan, until a completed scan closes the run.
            self->m_liveRunOpen = true;
            self->m_runBase = self->m_sessionScannedCounter;
            self->m_importScanned = 0;
            self->m_importPlanned = 0;
            self->m_beyondLimitSkipped = 0;
        }
        self->m_importPlanned += count;
        Q_EMIT self->progressChanged();
    };
    callbacks.cutoffDateProvider = [self]() -> QCoro::Task<std::optional<QDateTime>> {
        if (!self)
            co_return std::nullopt;
        // Without a limit there is no cutoff date. The limit is read at each call, so a change
        // made during a scan is seen.
        const auto cap = self->m_deps.store->libraryCap();
        if (!cap)
            co_return std::nullopt;
        auto reading = self->m_deps.store->libraryCapCutoffDate(*cap);
        co_return co_await reading;
    };
    callbacks.onSystemScreenshotIngested = m_onSystemScreenshotIngested;
    callbacks.onNew = [self, token](IngestedScreenshot item) -> QCoro::Task<> {
        if (!self)
            co_return;
        // No token check here: files of a replaced pass are still stored, and onNew() decides what
        // they count for.
        auto handling = self->onNew(token, std::move(item));
        co_await handling;
    };
    callbacks.onScanComplete = [self, token](bool isInitial) {
        if (!self)
            return;
        [[maybe_unused]] auto completing = self->handleScanComplete(token, isInitial);
    };
    source->setCallbacks(std::move(callbacks));
    // A source supplied through makeSource may be of another type, which gets no folder grant. The
    // grant has to be set before start() below.
    if (auto *spotlight = dynamic_cast<ScreenshotFolderSource *>(source)) {
        const QVariant grant = m_deps.settings->value(QLatin1String(folderGrantKey));
        spotlight->setFolderGrant(grant.isValid() ? std::optional<QByteArray>(grant.toByteArray()) : std::nullopt);
    }
    // The old source is stopped before the assignment below destroys it.
    if (m_source)
        m_source->stop();
    m_source = std::move(made);
    Q_EMIT progressChanged();

    try {
        auto starting = source->start();
        co_await starting;
        if (self && (m_source.get() != source || !isCurrent(token)))
            source->stop();
    } catch (...) {
        // A failure counts only while its source is still the one in use; the error of a replaced
        // pass must not mark the new one as failed.
        if (!self || m_source.get() != source || !isCurrent(token))
            co_return;
        m_lastError = std::current_exception();
        try {
            // Rethrown only to learn its type: a folder error means access was denied, and any
            // other stays in m_lastError alone.
            std::rethrow_exception(m_lastError);
        } catch (const ScreenshotFolderError &) {
            m_authDenied = true;
        } catch (...) {
        }
        if (m_isImporting)
            closeImportWindow();
        Q_EMIT progressChanged();
    }
}

// Ends the store's coalescing session that afterIngest() began with the window. Callers test
// m_isImporting first, so that each end has its begin.
void ImportCoordinator::closeImportWindow()
{
    m_isImporting = false;
    m_deps.store->endCoalescingSession();
}

void ImportCoordinator::dropSource()
{
    if (m_source)
        m_source->stop();
    m_source.reset();
    m_started = false;
    if (m_isImporting)
        closeImportWindow();
}

QCoro::Task<> ImportCoordinator::requestRestart()
{
    // Requests made while a start is under way are merged: the flag is set again and the running
    // loop goes round once more. Three requests during one start cause one further start, and all
    // three callers wait for the same restartFinished signal.
    m_restartRequested = true;
    if (m_restartRunning) {
        co_await nextSignal(this, &ImportCoordinator::restartFinished);
        co_return;
    }
    auto loop = runRestartLoop();
    co_await loop;
}

QCoro::Task<> ImportCoordinator::runRestartLoop()
{
    QPointer<ImportCoordinator> self(this);
    m_restartRunning = true;
    while (self && m_restartRequested) {
        // Cleared before the start, not after it, so a request arriving while startSource() waits
        // is still seen by the loop condition.
        m_restartRequested = false;
        qCInfo(lcImport) << "import restart: the folder source starts again";
        dropSource();
        auto starting = startSource();
        co_await starting;
    }
    if (!self)
        co_return;
    // Cleared before the signal, so a woken caller that asks again begins a loop of its own
    // instead of waiting for a signal already sent.
    m_restartRunning = false;
    Q_EMIT restartFinished();
}

QCoro::Task<> ImportCoordinator::stop()
{
    QPointer<ImportCoordinator> self(this);
    dropSource();
    Q_EMIT progressChanged();
    // An enforcement still relieving disk pressure sees the new generation and leaves without
    // evicting. One already applying the limit runs to its end, and the wait below covers both.
    ++m_capEvictionGeneration;
    if (m_capEvictionRunning > 0)
        co_await nextSignal(this, &ImportCoordinator::capEvictionFinished);
}

// ---- per file --------------------------------------------------------------------------------

ThermalState ImportCoordinator::readThermalState() const
{
    // The importer follows the shared thermal monitor, whose state is remembered: no zone is
    // read here.
    return m_deps.thermal ? m_deps.thermal->currentState() : ThermalState::nominal;
}

bool ImportCoordinator::isLowPowerMode() const
{
    return m_deps.power && m_deps.power->currentState().isLowPowerMode();
}

// Holds one file back until the machine has room for it. Onboarding adds a pause, a serious or
// critical temperature waits for the next notice and then checks everything again, and a fair
// temperature or energy saving adds one short pause. A nominal machine on full power passes
// straight through.
QCoro::Task<> ImportCoordinator::waitForIngestHeadroom()
{
    QPointer<ImportCoordinator> self(this);
    for (;;) {
        if (!self)
            co_return;
        if (onboardingPacing()) {
            co_await m_deps.clock->sleep(onboardingPause);
            if (!self)
                co_return;
        }
        // Taken before the state is read. If a notice arrives during the read, the counts differ
        // and the loop reads again; waiting then could miss the very notice that ended the heat.
        const quint64 noticesBefore = m_thermalNotices;
        const ThermalState state = readThermalState();
        if (state == ThermalState::serious || state == ThermalState::critical) {
            if (!m_deps.thermal)
                co_return; // no more notices will come
            if (m_thermalNotices == noticesBefore)
                co_await nextSignal(this, &ImportCoordinator::thermalNoticed);
            continue;
        }
        const bool savesEnergy = m_deps.power && m_deps.power->currentState().savesEnergy();
        if (state == ThermalState::fair || savesEnergy)
            co_await m_deps.clock->sleep(warmPause);
        co_return;
    }
}

QCoro::Task<FileStore::IngestOutcome> ImportCoordinator::ingest(IngestedScreenshot item)
{
    // The desktop is the hint; an image whose EXIF names a phone or tablet model keeps that family.
    const auto classified
        = SourceClassifier::classify(item.imageData, item.width, item.height, ScreenshotSource::macos);
    // Set before the item is moved into the ingest; the classifier has finished with the image
    // data by then.
    item.deviceMetadata = classified.metadata;
    // An ingest function given in the dependencies replaces the file store for both scanned and
    // chosen files.
    if (m_deps.ingest) {
        auto ingesting = m_deps.ingest(std::move(item), classified.source);
        co_return co_await ingesting;
    }
    auto ingesting = m_deps.fileStore->ingest(std::move(item), classified.source, *m_deps.store);
    co_return co_await ingesting;
}

void ImportCoordinator::kickIndexer(bool force)
{
    if (!m_visionIndexer)
        return;
    // Runs on unattended; nothing here waits for the indexer or learns how it ended.
    [[maybe_unused]] auto backfill = m_visionIndexer->backfill(force);
}

QCoro::Task<> ImportCoordinator::runBackfillKick()
{
    QPointer<ImportCoordinator> self(this);
    // Marks the whole run, waits included, so afterIngest() does not start a second kick beside
    // it.
    m_backfillKickInFlight = true;
    if (VisionIndexerService *indexer = m_visionIndexer) {
        auto backfill = indexer->backfill(true);
        co_await backfill;
    }
    if (self)
        m_backfillKickInFlight = false;
}

void ImportCoordinator::raiseImportScanned(int position)
{
    // Progress never goes back within a run, and the signal is sent only when the number changes.
    if (m_importScanned < position) {
        m_importScanned = position;
        Q_EMIT progressChanged();
    }
}

QCoro::Task<> ImportCoordinator::onNew(int token, IngestedScreenshot item)
{
    QPointer<ImportCoordinator> self(this);
    // Both tickets are taken before the first wait, so their order is the order in which the
    // source delivered the files. With no wait between the two calls, the queues hand out equal
    // numbers, and one ticket serves for both.
    const uint64_t ticket = m_headroomTurns.take();
    [[maybe_unused]] const uint64_t storeTicket = m_storeTurns.take();
    Q_ASSERT(ticket == storeTicket);
    QFuture<void> headroomTurn = m_headroomTurns.turn(ticket);
    co_await headroomTurn;
    if (!self)
        co_return;
    auto waiting = waitForIngestHeadroom();
    co_await waiting;
    if (!self)
        co_return;
    // Lets the next file begin its headroom wait while this one is being stored. Pacing is thus
    // one file at a time, but storing can overlap.
    m_headroomTurns.finish(ticket);
    // A file of a pass that a restart has replaced is still taken, but it counts for none: had it
    // opened the window, the pass now running would never open its own, nor leave a summary.
    const bool current = isCurrent(token);
    if (current)
        ++m_scannedCounter;
    // The number is fixed here, in arrival order, before the overlapping part begins. A stale file
    // gets 0, which can raise no progress.
    const int position = current ? ++m_sessionScannedCounter - m_runBase : 0;
    // Lets the ingest hold its commit until earlier files are done. If file 2 is ready before file
    // 1, it waits here until file 1 has been counted and has finished its store turn.
    item.commitTurn = [self, ticket]() -> QCoro::Task<> {
        if (!self)
            co_return;
        QFuture<void> storeTurn = self->m_storeTurns.turn(ticket);
        co_await storeTurn;
    };
    auto ingesting = ingest(std::move(item));
    const FileStore::IngestOutcome outcome = co_await ingesting;
    if (!self)
        co_return;
    // Counted in the order the files came, like their rows: the progress never passes a file
    // still being taken.
    QFuture<void> storeTurn = m_storeTurns.turn(ticket);
    // Waited for here as well, because nothing obliges the ingest to have called commitTurn, for
    // instance when it stored nothing.
    co_await storeTurn;
    if (!self)
        co_return;
    afterIngest(token, position, outcome);
    // Finished only after the count, so the next file's commit and count both come after this
    // one's. The ticket must be finished for stale files too, or those behind them would be left
    // waiting.
    m_storeTurns.finish(ticket);
}

void ImportCoordinator::afterIngest(int token, int position, FileStore::IngestOutcome outcome)
{
    if (!isCurrent(token))
        return;
    if (outcome == FileStore::IngestOutcome::inserted) {
        ++m_insertedCounter;
        // During onboarding the counter stands still, because the first test ends the condition.
        // Once the batch is full the counter restarts even if a kick is still running, so the next
        // chance comes a full batch later.
        if (!onboardingPacing() && ++m_backfillKickCounter >= backfillKickEvery) {
            m_backfillKickCounter = 0;
            if (!m_backfillKickInFlight && m_visionIndexer)
                [[maybe_unused]] auto kick = runBackfillKick();
        }
        // The window opens with the first new row, not with the scan. A pass that meets only
        // duplicates therefore shows no import and leaves no summary.
        if (!m_windowOpened) {
            m_windowOpened = true;
            m_isImporting = true;
            m_deps.store->beginCoalescingSession();
            m_lastStartedAt = m_deps.clock->now();
            raiseImportScanned(position);
            Q_EMIT progressChanged();
        }
    }
    const auto now = m_deps.clock->elapsed();
    // Limits how often progress is signalled while files stream in. Positions skipped here are
    // made up for when the scan completes and raises the number to its full count.
    if (now - m_mirrorThrottle >= mirrorInterval) {
        m_mirrorThrottle = now;
        if (m_isImporting)
            raiseImportScanned(position);
    }
}

// ---- scan completion -------------------------------------------------------------------------

QCoro::Task<> ImportCoordinator::handleScanComplete(int token, bool isInitial)
{
    QPointer<ImportCoordinator> self(this);
    if (!isCurrent(token)) {
        qCDebug(lcImport).noquote() << QStringLiteral("handleScanComplete: ignoring stale token %1 (current %2)")
                                           .arg(token)
                                           .arg(m_importSessionToken);
        co_return;
    }
    if (isInitial) {
        m_initialScanComplete = true;
    } else if (!m_initialScanComplete) {
        // The counters are left alone, so the files of this batch are included in the totals of
        // the initial scan.
        qCDebug(lcImport) << "handleScanComplete: live batch finished before the initial scan completed; deferring to it";
        co_return;
    }
    // Taken and zeroed before any wait below, so files arriving meanwhile count towards the next
    // run and not this one.
    const int scanned = std::exchange(m_scannedCounter, 0);
    const int inserted = std::exchange(m_insertedCounter, 0);
    m_windowOpened = false;
    m_liveRunOpen = false;
    // Remembered because closing the window clears the flag, and the summary further down depends
    // on it.
    const bool windowWasOpen = m_isImporting;
    if (windowWasOpen) {
        closeImportWindow();
        raiseImportScanned(scanned);
    }
    Q_EMIT progressChanged();
    // A live batch ends here: it checks the library limit but sends no import event and writes no
    // summary.
    if (!isInitial) {
        scheduleLibraryLimitEnforcement();
        co_return;
    }

    int64_t newCount = 0;
    bool postCountRead = false;
    if (m_preImportDBCount) {
        try {
            auto counting = readLiveRowCount();
            const auto post = co_await counting;
            if (!self)
                co_return;
            // With 120 rows before and 150 after, 30 are new. If rows were trashed meanwhile and
            // only 118 remain, the difference is held at 0 instead of going negative.
            newCount = std::max<int64_t>(0, post.value_or(0) - *m_preImportDBCount);
            postCountRead = true;
        } catch (...) {
            if (!self)
                co_return;
            qCCritical(lcImport).noquote()
                << QStringLiteral("handleScanComplete: postCount read failed: %1").arg(describeError(std::current_exception()));
        }
    } else {
        qCCritical(lcImport) << "handleScanComplete: preImportDBCount unknown (startSource read failed); falling back to "
                                "scanned count for newCount";
        // With no starting count to subtract, the rows this pass inserted are used instead;
        // duplicates are not among them.
        newCount = inserted;
        postCountRead = true;
    }
    // A restart may have begun during the row count; a replaced pass must not report or write its
    // summary over the new one.
    if (!isCurrent(token))
        co_return;
    qCDebug(lcImport).noquote() << QStringLiteral("import complete: new=%1 scanned=%2").arg(newCount).arg(scanned);
    TelemetryService::track(QStringLiteral("import_completed"),
        { { QStringLiteral("new"), AnalyticsBucket::largeCount(newCount) },
            { QStringLiteral("scanned"), AnalyticsBucket::largeCount(scanned) },
            { QStringLiteral("pre_count"),
                m_preImportDBCount ? AnalyticsBucket::largeCount(*m_preImportDBCount) : QStringLiteral("unknown") },
            { QStringLiteral("footprint_mb"), MemoryFootprint::formattedMegabytes() },
            { QStringLiteral("source"), QStringLiteral("folder_import_mac") } });
    if (newCount > 0 && postCountRead)
        FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstCapture, m_deps.clock->now());
    if (windowWasOpen) {
        const auto cap = m_deps.store->libraryCap();
        // The summary does not promise more than a confirmed limit keeps: 800 new files under a
        // limit of 500 are shown as 500. The telemetry above uses the uncapped number.
        const int64_t shown = m_deps.store->libraryCapConfirmed() && cap ? std::min(newCount, *cap) : newCount;
        m_lastImportSummary = ImportSummary { shown, scanned, m_deps.clock->now() };
        Q_EMIT progressChanged();
    }
    scheduleLibraryLimitEnforcement();
    // Each kick from here raises the count, and once it is above 1 later initial scans start none.
    // Onboarding or low power skips the kick without using up a pass.
    if (!onboardingPacing() && m_launchBackfillPassCount <= 1 && !isLowPowerMode() && m_visionIndexer) {
        ++m_launchBackfillPassCount;
        kickIndexer(false);
    }
}

void ImportCoordinator::scheduleLibraryLimitEnforcement()
{
    // A newer request replaces an older one that is still relieving disk pressure, so a burst of
    // finished batches does not apply the limit once for each.
    const quint64 generation = ++m_capEvictionGeneration;
    [[maybe_unused]] auto enforcing = runLibraryLimitEnforcement(generation);
}

QCoro::Task<> ImportCoordinator::runLibraryLimitEnforcement(quint64 generation)
{
    QPointer<ImportCoordinator> self(this);
    QPointer<ScreenshotStore> store(m_deps.store);
    // Counts overlapping runs. Each way out has to go through finish(), because stop() waits for
    // the signal sent when the count returns to zero.
    ++m_capEvictionRunning;
    auto finish = [&] {
        if (self && --m_capEvictionRunning == 0)
            Q_EMIT capEvictionFinished();
    };
    auto relieving = m_deps.fileStore->relieveDiskPressure();
    co_await relieving;
    // Checked between the two steps: after the disk has been relieved, only the newest request
    // goes on to apply the limit.
    if (!self || !store || m_capEvictionGeneration != generation) {
        finish();
        co_return;
    }
    auto enforcing = store->enforceLibraryCap();
    co_await enforcing;
    finish();
}

// ---- files the user chose --------------------------------------------------------------------

QCoro::Task<OpenedFilesImporter::Counts> ImportCoordinator::importFiles(QList<QUrl> files)
{
    Counts counts;
    // An empty choice returns zero counts and sends no event.
    if (files.isEmpty())
        co_return counts;
    QPointer<ImportCoordinator> self(this);
    for (const QUrl &url : files) {
        // A URL that is not a local file is passed to the reader as an empty path.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        auto reading = ImportFileReader::read(path, m_deps.clock->now());
        const std::optional<IngestedScreenshot> item = co_await reading;
        if (!self)
            co_return counts;
        if (!item) {
            qCCritical(lcImport) << "importFiles: unreadable file" << privateArg(url.fileName());
            // One unreadable file counts as a failure and the rest are still tried.
            ++counts.failures;
            continue;
        }
        // Chosen files go straight to the ingest: they take no tickets, skip the headroom wait and
        // leave the folder scan's progress counters untouched.
        auto ingesting = ingest(*item);
        const auto outcome = co_await ingesting;
        if (!self)
            co_return counts;
        switch (outcome) {
        case FileStore::IngestOutcome::inserted:
            ++counts.newCount;
            break;
        case FileStore::IngestOutcome::duplicate:
            ++counts.duplicates;
            break;
        case FileStore::IngestOutcome::failed:
            ++counts.failures;
            break;
        }
    }
    // Forced, unlike the kick after an initial scan, and free of the onboarding and low-power
    // tests made there. Duplicates alone start nothing.
    if (counts.newCount > 0)
        kickIndexer(true);
    // Every file tried falls into exactly one group: 3 new, 2 duplicates and 1 failure are
    // reported as 6 scanned.
    const int total = counts.newCount + counts.duplicates + counts.failures;
    TelemetryService::track(QStringLiteral("import_completed"),
        { { QStringLiteral("new"), AnalyticsBucket::largeCount(counts.newCount) },
            { QStringLiteral("scanned"), AnalyticsBucket::largeCount(total) },
            { QStringLiteral("source"), QStringLiteral("folder_import_mac") } });
    co_return counts;
}

} // namespace tessaly
