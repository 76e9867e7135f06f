// Naming after indexing and name-only items: a generated file name from the language model.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Intelligence/SmartTextService.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ContentKeys.h"
#include "Telemetry/SmartTextGenerationMilestones.h"
#include "Telemetry/TelemetryService.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/Store/ScreenshotStore.h"

// Asks the language model for a file name and stores it, for rows just indexed and for items
// queued only for a name. The first kind arrives with its request ready; the second reads its row
// again and builds the request from the redaction-safe snapshot. Both meet in one routine that
// waits for a slot, looks for a name that is already valid, asks the model, and then stores the
// result, gives up or requeues. The indexer may be destroyed during any co_await, so the QPointer
// is tested before members are touched again.
TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

QString shortID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).left(8);
}

constexpr auto namingSlotWait = std::chrono::seconds(5);

// Has no default label: a permanent failure breaks out to the final return and is recorded as
// failed, while a retryable one is recorded as throttled.
SmartTextGenerationMilestones::Outcome milestoneOutcome(FilenameGenerationOutcome::Kind kind)
{
    switch (kind) {
    case FilenameGenerationOutcome::Kind::slug:
        return SmartTextGenerationMilestones::Outcome::success;
    case FilenameGenerationOutcome::Kind::retryable:
        return SmartTextGenerationMilestones::Outcome::throttled;
    case FilenameGenerationOutcome::Kind::permanent:
        break;
    }
    return SmartTextGenerationMilestones::Outcome::failed;
}

// Stricter than alreadyNamed: a stored "" is not a name here, yet it does end a name-only item.
bool hasName(const Screenshot &row)
{
    return row.generatedName && !row.generatedName->isEmpty();
}

// Whether a name-only item has nothing left to do: any stored name is kept, an empty one too
// (clearing a name stores NULL, so "" was put there on purpose, here or by a peer).
bool alreadyNamed(const Screenshot &row)
{
    return row.generatedName.has_value();
}

// Rethrows to get at the message, so the pointer must not be null; callers pass one taken inside a
// catch block. Exceptions not derived from std::exception give the fixed text.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

std::optional<QString> VisionIndexer::platformLabel(Screenshot::Source source)
{
    switch (source) {
    case Screenshot::Source::iphone:
        return QStringLiteral("iPhone");
    case Screenshot::Source::ipad:
        return QStringLiteral("iPad");
    case Screenshot::Source::macos:
        return QStringLiteral("Mac");
    case Screenshot::Source::watch:
        return QStringLiteral("Apple Watch");
    case Screenshot::Source::carplay:
        return QStringLiteral("CarPlay");
    case Screenshot::Source::unknown:
        break;
    }
    return std::nullopt;
}

// Returns nullopt when the snapshot yields no request. The retry reason follows lateRetryRound,
// not namingAttempts: a second attempt in round 0 still counts as immediate.
std::optional<FilenameRequest> VisionIndexer::namingRequest(const Work &work, const Screenshot &row,
    const RedactionSafeScreenshotSnapshot &snapshot, std::vector<QString> safeBarcodePayloads,
    std::vector<DocumentTable> safeTables)
{
    std::optional<FilenameRequest> request
        = FilenameRequest::fromSnapshot(row, snapshot, std::move(safeBarcodePayloads), std::move(safeTables));
    if (!request)
        return std::nullopt;
    request->platform = platformLabel(row.source);
    request->highPriority = !work.fromBackfill;
    request->reason
        = work.lateRetryRound > 0 ? FilenameRetryReason::lateRetry : FilenameRetryReason::immediate;
    return request;
}

// As long as the indexer lives, the item is finished exactly once, whether the name was stored,
// dropped or requeued. The parameters are by value so that they stay in this coroutine's frame
// while generateAndStoreName holds references to them.
QCoro::Task<> VisionIndexer::nameAfterIndexing(Work work, Screenshot updated, FilenameRequest request)
{
    QPointer<VisionIndexer> self(this);
    // Without a language model there is nothing to wait for: the default name stays.
    if (!m_deps.naming || !m_deps.naming->isAvailable()) {
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    co_await generateAndStoreName(work, updated, std::move(request));
    if (self)
        finishItem(work, Finish::releaseAndCount);
}

// Yields the row only if it is live, unnamed and still at the revision the item was queued for: an
// item made at revision 4 is dropped once the row is at 5.
QCoro::Task<std::optional<Screenshot>> VisionIndexer::rowToName(const Work &work)
{
    QPointer<VisionIndexer> self(this);
    std::optional<Screenshot> row;
    std::exception_ptr failure;
    try {
        row = co_await m_deps.database->screenshot(work.shot.id(), std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception is kept and handled only here, so that success and failure share one check for
    // a destroyed indexer before anything is logged.
    if (!self)
        co_return std::nullopt;
    if (failure) {
        // Not requeued: the backfill's naming phase finds the row again.
        qCCritical(lcIndex).noquote() << QStringLiteral("processNameOnly DB read failed %1: %2")
                                             .arg(shortID(work.shot.id()), errorText(failure));
        co_return std::nullopt;
    }
    if (!row || row->trashedAt || alreadyNamed(*row) || row->contentRevision != work.shot.contentRevision)
        co_return std::nullopt;
    co_return row;
}

QCoro::Task<> VisionIndexer::processNameOnly(Work work)
{
    QPointer<VisionIndexer> self(this);
    if (!m_deps.naming || !m_deps.naming->isAvailable())
        co_return;
    const QString sid = shortID(work.shot.id());
    // A failed look goes on as if there were no name: the read of the material below decides.
    try {
        // This early look spares an already named row the retry delay below; rowToName repeats the
        // test after the delay, when a name may have arrived.
        const std::optional<Screenshot> stored = co_await m_deps.database->screenshot(work.shot.id(), std::nullopt);
        if (!self)
            co_return;
        if (stored && alreadyNamed(*stored)) {
            qCDebug(lcIndex).noquote() << QStringLiteral("processNameOnly %1: already named").arg(sid);
            co_return;
        }
    } catch (...) {
        if (!self)
            co_return;
        qCCritical(lcIndex).noquote()
            << QStringLiteral("alreadyNamed check failed %1: %2").arg(sid, errorText(std::current_exception()));
    }
    if (work.namingAttempts > 0) {
        // The model said it was busy: give it 5 s before the second attempt, 10 s before the
        // third, and look at the row again afterwards.
        const uint64_t epoch = m_consumerEpoch;
        co_await m_clock.sleep(namingRetrySpacing * work.namingAttempts);
        // The epoch was taken before the sleep. If it was 0, or if the consumer or the work
        // generation changed meanwhile, the item belongs to an earlier run and ends without being
        // requeued.
        if (!self || epoch == 0 || m_consumerEpoch != epoch || work.generation != workGeneration())
            co_return;
    }
    std::optional<Screenshot> row = co_await rowToName(work);
    if (!self || !row)
        co_return;
    const RedactionSafeScreenshotSnapshot snapshot(*row);
    // Rows with redactions get no name on this path, in line with the backfill's naming query, and
    // a row without safe text gives the model nothing to work from.
    if (snapshot.hasRedactions || !snapshot.safeText || snapshot.safeText->isEmpty())
        co_return;
    // Barcodes and tables are left empty here, so the request rests on what the row and its
    // snapshot hold.
    std::optional<FilenameRequest> request = namingRequest(work, *row, snapshot, {}, {});
    if (!request)
        co_return;
    co_await generateAndStoreName(work, *row, std::move(*request));
}

// work and row are references, so the caller must keep both alive until this task completes; both
// callers do so by awaiting it directly.
QCoro::Task<> VisionIndexer::generateAndStoreName(
    const Work &work, const Screenshot &row, FilenameRequest request)
{
    QPointer<VisionIndexer> self(this);
    const QString sid = shortID(row.id());
    const bool highPriority = !work.fromBackfill;

    const bool slot = co_await waitForNamingSlot(namingSlotWait);
    if (!self)
        co_return;
    if (!slot) {
        qCInfo(lcIndex).noquote()
            << QStringLiteral("process %1: naming postponed (throttled or cancelled) — requeueing").arg(sid);
        // Missing the slot counts as an attempt although the model was not asked, so the next try
        // waits longer; the late-retry round is passed on unchanged.
        requeueForNaming(row, highPriority, work.namingAttempts + 1, work.lateRetryRound);
        co_return;
    }

    // A name made for exactly this content (here or on another device) is kept.
    try {
        const std::optional<Screenshot> fresh = co_await m_deps.database->screenshot(row.id(), std::nullopt);
        if (!self)
            co_return;
        // The stored key must match the row's current id and pixel hash, so a name made for
        // earlier pixels does not stop a new one. If this read throws, generation goes ahead.
        if (fresh && hasName(*fresh)
            && fresh->generatedNameRevision == contentKey(fresh->id(), fresh->sha256)) {
            qCDebug(lcIndex).noquote() << QStringLiteral(
                "generateAndStoreFilename %1: already has a valid synced name — skipping recompute")
                                              .arg(sid);
            co_return;
        }
    } catch (...) {
    }
    if (!self || !m_deps.naming)
        co_return;

    // Timing starts after the wait for a slot, so the recorded seconds cover the model call and
    // not the queueing.
    const std::chrono::milliseconds asked = m_clock.elapsed();
    QCoro::Task<FilenameGenerationOutcome> asking = m_deps.naming->generateFilename(std::move(request));
    const FilenameGenerationOutcome outcome = co_await asking;
    if (!self)
        co_return;
    const double seconds = std::chrono::duration<double>(m_clock.elapsed() - asked).count();
    SmartTextGenerationMilestones::record(QStringLiteral("name"), milestoneOutcome(outcome.kind), seconds);

    switch (outcome.kind) {
    case FilenameGenerationOutcome::Kind::slug: {
        const QString name = SmartTextService::generatedFileName(outcome.slug, row.createdAt);
        qCDebug(lcIndex).noquote() << QStringLiteral("generateFilename %1: → %2").arg(sid, name);
        // The write is tied to the revision the item was queued with, not to whatever the row
        // holds by now.
        QCoro::Task<bool> storing = storeGeneratedName(row, name, work.shot.contentRevision);
        const bool stored = co_await std::move(storing);
        if (!self)
            co_return;
        if (stored) {
            qCDebug(lcIndex).noquote() << QStringLiteral("generateFilename %1: name stored").arg(sid);
            break;
        }
        // A false result covers more than changed pixels: the row may be trashed, its annotations
        // edited, or the store gone. The name is discarded and not requeued from here.
        qCCritical(lcIndex).noquote()
            << QStringLiteral("generateFilename %1: write dropped — pixels changed mid-generation").arg(sid);
        TelemetryService::captureMessage(QStringLiteral("generated_name_write_dropped"),
            TelemetryLevel::warning, { { QStringLiteral("screenshot_id"), uuidText(row.id()) } });
        break;
    }
    case FilenameGenerationOutcome::Kind::permanent:
        qCInfo(lcIndex).noquote() << QStringLiteral(
            "generateFilename %1: permanent failure, leaving generatedName nil (displayName falls back)")
                                         .arg(sid);
        break;
    case FilenameGenerationOutcome::Kind::retryable:
        qCInfo(lcIndex).noquote()
            << QStringLiteral("generateFilename %1: retryable failure — requeueing").arg(sid);
        // An item at attempt 0 is requeued as attempt 1, which makes processNameOnly sleep one
        // namingRetrySpacing before it tries again.
        requeueForNaming(row, highPriority, work.namingAttempts + 1, work.lateRetryRound);
        break;
    }
}

// Tries the write at most twice: first against the expected revision, then, if the row still shows
// the same content, against its current one.
QCoro::Task<bool> VisionIndexer::storeGeneratedName(
    const Screenshot &row, const QString &name, int64_t expectedRevision)
{
    QPointer<VisionIndexer> self(this);
    if (!m_store)
        co_return false;
    // The content key stored with the name is what generateAndStoreName later compares to decide
    // whether the name is still valid.
    QCoro::Task<bool> storing
        = m_store->setGeneratedName(row.id(), name, contentKey(row.id(), row.sha256), expectedRevision);
    if (co_await std::move(storing))
        co_return true;
    if (!self || !m_store)
        co_return false;
    // The revision moved. When only the revision did (same pixels, same annotations, and none
    // of them a redaction), the name still describes the row and is stored on its new revision;
    // a name made before a redaction was added must not land on the redacted row.
    std::optional<Screenshot> current;
    try {
        current = co_await m_deps.database->screenshot(row.id(), std::nullopt);
    } catch (...) {
        co_return false;
    }
    if (!self || !m_store || !current || current->trashedAt)
        co_return false;
    if (current->sha256 != row.sha256 || current->annotations != row.annotations || current->hasRedactions())
        co_return false;
    // Guarded by the revision just read: if the item expected 7 and the row is at 8, this write
    // expects 8, and a further change before it lands makes the result false.
    QCoro::Task<bool> again = m_store->setGeneratedName(
        row.id(), name, contentKey(current->id(), current->sha256), current->contentRevision);
    co_return co_await std::move(again);
}

} // namespace tessaly
