#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Logging.h"
#include "Core/ThreadContext.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncStageTelemetry.h"
#include "Telemetry/TelemetryService.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <iterator>
#include <optional>

namespace tessaly {

namespace {

// Records of one fetched event prepared and written together: the first part of an event is
// smaller, so that its write starts soon after the event arrives (the writer has nothing else to
// do until then), and the later parts are prepared while the part before them is written.
// Downloads the back-end vouches are on disk (CloudAsset::durable) need only their names
// flushed, once per part, so such an event goes in large parts: an initial download of 10,000
// screenshots kept up with the uploading machine at 200 a part, and fell a second behind it at
// 100. Downloads whose bytes are flushed too cost more the larger the part (a part of 200 took
// several times as long as two of 100), so those go 100 at a time.
constexpr size_t kRecordsMergedFirst = 25;
constexpr size_t kRecordsMergedAtOnce = 200;
constexpr size_t kRecordsMergedAtOnceWithBytesToFlush = 100;

// Whether every file the records bring is one the back-end vouches is on disk already.
bool onlyNamesToFlush(const std::vector<CloudRecord> &records)
{
    for (const CloudRecord &record : records) {
        for (const QString &key : record.allKeys()) {
            const std::optional<CloudAsset> asset = record.valueAs<CloudAsset>(key);
            if (asset && !asset->filePath.isEmpty() && !asset->durable)
                return false;
        }
    }
    return true;
}

QDateTime dateOf(const CloudDate &date)
{
    return QDateTime::fromMSecsSinceEpoch(date.msSinceEpoch, Qt::UTC);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// ---- The activity reporter ------------------------------------------------------------------

QCoro::Task<> SyncEngine::reportFetchActivity(bool began, int generation)
{
    auto hop = onReporterThread(
        [began, generation](SyncActivityReporter &reporter) {
            if (began)
                reporter.reportFetchActivityBegan(generation);
            else
                reporter.reportFetchActivityEnded(generation);
            return true;
        },
        false);
    co_await hop;
}

QCoro::Task<bool> SyncEngine::readHasCompletedInitialSyncDown()
{
    auto hop = onReporterThread(
        [](SyncActivityReporter &reporter) { return reporter.hasCompletedInitialSyncDown(); }, false);
    const bool completed = co_await hop;
    co_return completed;
}

// ---- Fetched record-zone changes ------------------------------------------------------------

std::optional<QString> SyncEngine::unreadableReason(const CloudRecord &record)
{
    struct Required {
        const char *key;
        CloudFieldKind kind;
    };
    static constexpr Required required[] = {
        { "source", CloudFieldKind::string },
        { "sha256", CloudFieldKind::bytes },
        { "createdAt", CloudFieldKind::date },
        { "width", CloudFieldKind::int64 },
        { "height", CloudFieldKind::int64 },
    };
    for (const Required &field : required) {
        const QString key = QString::fromLatin1(field.key);
        const std::optional<CloudFieldValue> value = record.value(key);
        if (!value)
            return QStringLiteral("missing ") + key;
        if (kindOf(*value) != field.kind)
            return QStringLiteral("mistyped ") + key;
    }
    if (!RecordScalars::make(record))
        return QStringLiteral("undecodable scalars");
    return std::nullopt;
}

QCoro::Task<> SyncEngine::handleFetchedRecordZoneChanges(
    CloudSyncEvents::FetchedRecordZoneChanges changes, CloudSyncEngine *engine, int generation)
{
    Q_UNUSED(generation);
    const auto &modifications = changes.modifications;
    const auto &deletions = changes.deletions;

    if (!modifications.empty() || !deletions.empty()) {
        const QString first = !modifications.empty() ? modifications.front().recordID().recordName
                                                     : deletions.front().recordID.recordName;
        TelemetryService::addBreadcrumb(
            QStringLiteral("fetchedRecordZoneChanges: %1 mods / %2 deletions, first %3")
                .arg(qulonglong(modifications.size()))
                .arg(qulonglong(deletions.size()))
                .arg(first.left(8)),
            QStringLiteral("sync"), TelemetryLevel::info);
    }
    qCDebug(lcSync).noquote() << QStringLiteral("fetchedRecordZoneChanges: %1 mods / %2 deletions")
                                     .arg(qulonglong(modifications.size()))
                                     .arg(qulonglong(deletions.size()));

    std::vector<CloudRecord> kept;
    for (const CloudRecord &record : modifications) {
        if (record.recordType() == CloudConfig::recordType())
            kept.push_back(record);
    }

    if (!kept.empty()) {
        auto readFlag = readHasCompletedInitialSyncDown();
        const bool initialSyncDownCompleted = co_await readFlag;

        QStringList names;
        std::vector<QDateTime> createdAts;
        for (const CloudRecord &record : kept) {
            names.append(record.recordID().recordName);
            if (const auto createdAt = record.valueAs<CloudDate>(QStringLiteral("createdAt")))
                createdAts.push_back(dateOf(*createdAt));
        }
        // One policy per event, not per record.
        auto building = runBuildPersistencePolicy(names, createdAts, initialSyncDownCompleted);
        const PersistencePolicy policy = co_await building;

        std::vector<CloudRecord> readable;
        readable.reserve(kept.size());
        for (CloudRecord &record : kept) {
            if (const std::optional<QString> reason = unreadableReason(record)) {
                // Skipped, not failed: the rest of the event still applies, and the record is
                // read again when it changes or the library is re-imported.
                qCInfo(lcSync).noquote()
                    << QStringLiteral("[relaunch-reimport] skipped undecodable record %1: %2")
                           .arg(record.recordID().recordName.left(8), *reason);
                continue;
            }
            readable.push_back(std::move(record));
        }
        // In parts (a small first one, then partSize records each), so that the first
        // rows are listed while the rest of the event is still being prepared; each part is
        // written while the next one is prepared, and the parts are written in their order. A
        // part's steps after its commit (moving its downloads into place, which takes a rename
        // per file, then the duplicate convergence and the callbacks) run while the next part is
        // written, each part's after the one's before it; the event is done when the last has
        // finished.
        std::optional<QCoro::Task<std::optional<CommittedBatch>>> writing;
        std::optional<QCoro::Task<>> finishing;
        const auto finishWritten = [this, &finishing](std::optional<CommittedBatch> committed) {
            if (committed)
                finishing = finishBatchAfter(std::move(finishing), std::move(*committed));
        };
        const size_t partSize
            = onlyNamesToFlush(readable) ? kRecordsMergedAtOnce : kRecordsMergedAtOnceWithBytesToFlush;
        for (size_t first = 0, size = kRecordsMergedFirst; first < readable.size();
             first += size, size = partSize) {
            const auto from = std::make_move_iterator(readable.begin() + qsizetype(first));
            std::vector<CloudRecord> part(from, from + qsizetype(std::min(size, readable.size() - first)));
            auto preparing = prepareUpsertItems(std::move(part), [this, initialSyncDownCompleted, &policy](const CloudRecord &record) {
                // Records of the fetch carry all their fields.
                return runPrepareUpsertItem(record, initialSyncDownCompleted, policy, true);
            });
            std::vector<PreparedUpsertItem> items = co_await preparing;
            if (writing) {
                QCoro::Task<std::optional<CommittedBatch>> previous = std::move(*writing);
                writing.reset();
                finishWritten(co_await previous);
            }
            if (m_engine.get() == engine && !items.empty())
                writing = writeFetchedPart(std::move(items));
            else
                discardStagedFiles(items); // never merged: their downloads stay unused
        }
        if (writing) {
            QCoro::Task<std::optional<CommittedBatch>> last = std::move(*writing);
            writing.reset();
            finishWritten(co_await last);
        }
        if (finishing) {
            QCoro::Task<> finished = std::move(*finishing);
            finishing.reset();
            co_await finished;
        }
    }

    if (m_engine.get() != engine)
        co_return;

    if (!deletions.empty()) {
        m_fetchChangeCount += int(deletions.size());
        m_fetchDeletedCount += int(deletions.size());
    }
    for (const CloudSyncEvents::RecordDeletion &deletion : deletions) {
        auto deleting = runDeleteLocal(deletion.recordID.recordName);
        co_await deleting;
        if (m_engine.get() != engine)
            co_return;
    }

    // Every modification counts, skipped and foreign ones too: the stage is "fetched".
    auto recorded = stageTelemetry().record(SyncDeliveryStage::fetchedRecord, QStringLiteral("private"),
        int64_t(modifications.size() + deletions.size()), SyncTrigger::launch, m_clock.now());
    co_await recorded;
}

// ---- The fetch pass -------------------------------------------------------------------------

QCoro::Task<> SyncEngine::handleWillFetchChanges(CloudSyncEngine *engine, int generation)
{
    auto reported = reportFetchActivity(true, generation);
    co_await reported;
    // The engine stopped or was replaced during the hop: this pass's did-fetch will be dropped
    // as stale, so it must not open a wave, or reset the counters of a pass of the new engine.
    if (m_engine.get() != engine || m_startGeneration != generation)
        co_return;

    m_fetchChangeCount = 0;
    m_fetchInsertedCount = 0;
    m_fetchMergedCount = 0;
    m_fetchDeletedCount = 0;
    m_fetchTokenAdvanced = false;
    m_fetchPassStart = m_clock.now();
    m_fetchWaveInFlight = true;
    beginSyncWaveActivity();
    qCDebug(lcSync) << "lifecycle event: willFetchChanges";
}

QCoro::Task<> SyncEngine::handleDidFetchChanges(CloudSyncEngine *engine, int generation)
{
    auto reported = reportFetchActivity(false, generation);
    co_await reported;

    m_fetchWaveInFlight = false;
    if (m_napAssertionHeld && !m_pendingSendTask.isPending() && !m_sendInFlight)
        endSyncWaveActivity();
    resumeHeldHiThumbs();

    if (m_engine.get() != engine || m_startGeneration != generation)
        co_return;

    if (m_fetchChangeCount > 0 || m_retryableNoiseCount > 0) {
        SyncCompletionSummary summary;
        summary.insert(QStringLiteral("inserted"), QString::number(m_fetchInsertedCount));
        summary.insert(QStringLiteral("merged"), QString::number(m_fetchMergedCount));
        summary.insert(QStringLiteral("deleted"), QString::number(m_fetchDeletedCount));
        summary.insert(QStringLiteral("pending"),
            QString::number(qulonglong(engine->state().pendingRecordZoneChanges().size())));
        summary.insert(QStringLiteral("interleaved"), boolText(m_fetchCancelledSinceLastSettle > 0));
        summary.insert(QStringLiteral("token_advanced"), boolText(m_fetchTokenAdvanced));
        if (m_fetchPassStart) {
            const qint64 ms = m_fetchPassStart->msecsTo(m_clock.now());
            summary.insert(QStringLiteral("fetch_ms"), QString::number(ms));
        }
        if (m_retryableNoiseCount > 0) {
            summary.insert(QStringLiteral("retryable_count"), QString::number(m_retryableNoiseCount));
            m_retryableNoiseCount = 0;
        }
        fire(m_callbacks.onFetchCompleted, summary);
    }
    m_fetchCancelledSinceLastSettle = 0;

    if (m_originalsPersistedSinceLastWalk)
        measureOriginalsCache();
    qCDebug(lcSync) << "lifecycle event: didFetchChanges";

    if (m_currentFetchTrigger == SyncTrigger::foreground || m_currentFetchTrigger == SyncTrigger::launch
        || m_currentFetchTrigger == SyncTrigger::reachability) {
        try {
            auto requeue = requeueUnsentRecords(engine, generation, RequeueOptions { false, false, 1 });
            co_await requeue;
        } catch (const SyncException &error) {
            qCWarning(lcSync).noquote()
                << QStringLiteral("requeueUnsentRecords after didFetchChanges failed: %1")
                       .arg(error.error().description());
        } catch (const std::exception &error) {
            qCWarning(lcSync).noquote()
                << QStringLiteral("requeueUnsentRecords after didFetchChanges failed: %1")
                       .arg(QString::fromUtf8(error.what()));
        }
    }
    schedulePrefetchNewestOriginals();
}

} // namespace tessaly
