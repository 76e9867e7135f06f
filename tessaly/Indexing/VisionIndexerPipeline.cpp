// The pipeline of one work item: admission checks, image, safe snapshot, vision pass, write.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Json.h"
#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Intelligence/FilenameRequest.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/Sql/SqlConnection.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QSysInfo>

// Takes one queued screenshot from admission to stored index results. Control passes from process,
// which decides whether there is anything to do, to indexLocally, which gathers the bytes, builds
// a redaction-safe snapshot and runs the engine, and on to writeResults, which stores the outcome
// and may hand the item to naming. A Pass value carries the findings between the last two. The
// indexer can be destroyed while a coroutine is suspended, so a QPointer is checked after waiting
// and before members are touched again. An item that ends here goes through finishItem, while a
// held-back one is requeued instead.
TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

// The first eight hex digits keep log lines short; database lookups use the full id.
QString shortID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).left(8);
}

// Longest wait for a throttle to lift before the vision pass. An item still held after it is
// requeued, not dropped.
constexpr auto throttleWait = std::chrono::seconds(5);
// Longest wait for the naming model. When it runs out, the item is written without content tags.
constexpr auto namingSlotWait = std::chrono::seconds(5);

} // namespace

// The image of an item as read off the main thread: its encoded bytes only. It is decoded by the
// engine's worker once one is free, so an item waiting for a worker holds a file's bytes rather
// than a decoded screen's worth of pixels.
struct VisionIndexer::Loaded {
    QByteArray bytes;
};

// What the vision pass leaves for the write stage.
struct VisionIndexer::Pass {
    // Moved in last, once the pass no longer needs the snapshot; writeResults uses it to filter
    // barcodes.
    RedactionSafeScreenshotSnapshot firstSnapshot;
    bool redacted = false;
    UnifiedIndexResult result;
    // Starts as the engine's text and may be filled from handedBack, so from then on read this
    // rather than result.ocrResult.
    QString text;
    std::vector<OCRLine> lines;
    std::vector<QString> tags;
    // The print chosen for storage: the engine's own, or a handed-back one of the same revision.
    // It stays empty for a redacted screenshot.
    std::optional<QByteArray> featurePrint;
    // A synced payload adoption handed back as good enough to draw on.
    std::optional<IndexSyncPayload> handedBack;
};

// Packs three grades into one number that compares by OS major first, then by whether a model is
// available, then by OCR level. With OS major 15 and a model this is 15 * 2^32 + 65536 =
// 64424574976, combined with localOCRLevel. process shifts right by 32 to get the 15 back, so the
// layout must stay the same in both places.
int64_t VisionIndexer::localQuality() const
{
    // "15.3.1" gives 15. A version that does not start with a plain number gives 0, which ranks
    // below any numbered one.
    const int64_t osMajor = QSysInfo::productVersion().section(QLatin1Char('.'), 0, 0).toLongLong();
    const int64_t model = m_deps.naming && m_deps.naming->isAvailable() ? 1 : 0;
    return (osMajor << 32) | (model << 16) | localOCRLevel;
}

// Picks the best file that exists, from the original down to the small thumbnail. Null and empty
// paths are skipped. Only existence is tested, so opening the file can still fail.
std::optional<QString> VisionIndexer::storedImagePath(const Screenshot &shot)
{
    for (const std::optional<QString> &path : { shot.originalPath, shot.hiThumbPath, shot.thumbnailPath }) {
        if (path && !path->isEmpty() && QFile::exists(*path))
            return path;
    }
    return std::nullopt;
}

QString VisionIndexer::storedImageKey(const Screenshot &shot)
{
    return QStringList { QString::number(shot.contentRevision), shot.originalPath.value_or(QString()),
        shot.hiThumbPath.value_or(QString()), shot.thumbnailPath.value_or(QString()) }
        .join(QLatin1Char('\n'));
}

// Leaves the map of known rows untouched and reports new finds through foundWithoutImage, so it is
// up to the caller to remember them.
bool VisionIndexer::hasImageToRead(const Screenshot &row, const QHash<QUuid, QString> &knownWithoutImage,
    std::vector<std::pair<QUuid, QString>> &foundWithoutImage)
{
    const QString key = storedImageKey(row);
    const auto known = knownWithoutImage.constFind(row.id());
    // The same key as last time spares the file checks. A different key means the revision or a
    // path changed, so the disk is asked again.
    if (known != knownWithoutImage.constEnd() && *known == key)
        return false;
    if (storedImagePath(row))
        return true;
    foundWithoutImage.emplace_back(row.id(), key);
    return false;
}

// Runs on a worker thread from indexLocally, without access to an indexer instance. A missing or
// unopenable file gives nullopt, but a failing read can still give an empty array, which is why
// the caller tests for that too.
std::optional<QByteArray> VisionIndexer::storedImageBytes(const Screenshot &shot)
{
    const std::optional<QString> path = storedImagePath(shot);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Without a store, a confirmed cap or a cap value there is no window, and the answer is yes.
// Otherwise the row must be found under the cap and not be trashed. No member is used after the
// co_await, so no QPointer is needed here.
QCoro::Task<bool> VisionIndexer::isWithinLibraryWindow(const Screenshot &shot)
{
    if (!m_store || !m_store->libraryCapConfirmed() || !m_store->libraryCap())
        co_return true;
    try {
        const std::optional<Screenshot> row
            = co_await m_deps.database->screenshot(shot.id(), m_store->libraryCap());
        co_return row.has_value() && !row->trashedAt;
    } catch (...) {
        // A failed lookup counts as outside the window, so the item is dropped instead of being
        // indexed on a guess.
        co_return false;
    }
}

// Exits before claimInFlight succeeds finish with countOnly, later ones with releaseAndCount. Keep
// that split when adding an exit: a copy that did not get the claim must not give up the one
// another copy holds.
QCoro::Task<> VisionIndexer::process(Work work)
{
    QPointer<VisionIndexer> self(this);
    const QUuid id = work.shot.id();
    const QString sid = shortID(id);

    // 1. Admission.
    if (work.forceFresh) {
        // The lock ends with this block, before the first co_await, so the mutex is not held while
        // the coroutine is suspended.
        std::lock_guard lock(m_queueMutex);
        // A forced item sits in both queues; once one copy started, the other is an ordinary one.
        if (!m_forcedPendingIds.remove(id))
            work.forceFresh = false;
    }
    // Work queued under an earlier generation is dropped before any database access.
    if (work.generation != workGeneration()) {
        finishItem(work, Finish::countOnly);
        co_return;
    }
    const bool within = co_await isWithinLibraryWindow(work.shot);
    if (!self)
        co_return;
    if (!within) {
        finishItem(work, Finish::countOnly);
        co_return;
    }
    // Claimed only after the window check has returned: two copies of one item can both be
    // suspended in that check, and the claim then lets one of them through.
    if (!claimInFlight(work)) {
        qCDebug(lcIndex).noquote()
            << QStringLiteral("process %1: already in-flight, skipping duplicate").arg(sid);
        finishItem(work, Finish::countOnly);
        co_return;
    }
    // A name-only item needs neither adoption nor a vision pass, so it leaves before both.
    if (work.nameOnly) {
        co_await processNameOnly(work);
        if (self)
            finishItem(work, Finish::releaseAndCount);
        co_return;
    }

    // Results another device synced for these pixels, taken over instead of recognising.
    QCoro::Task<Adoption> adopting = indexOrAdopt(work);
    Adoption adoption = co_await std::move(adopting);
    if (!self)
        co_return;
    // Adoption settled the item, so no local pass follows. In the other case its payload, if there
    // is one, travels on to fill gaps in the local result.
    if (adoption.kind == Adoption::Kind::handled) {
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }

    // 2. Already indexed.
    bool indexed = false;
    // If this check throws, indexed stays false and the screenshot is recognised again: repeated
    // work rather than a row left without an index.
    try {
        const QString idText = uuidText(id);
        // Empty text still counts as indexed, since only NULL means not read yet. The artifact
        // must belong to the current revision: after an edit from revision 3 to 4, an artifact for
        // 3 no longer matches and the count is 0.
        auto counting = m_deps.database->dbWriter().read([idText](SqlConnection &db) {
            return db.fetchOne<int64_t>(
                         QStringLiteral(
                             "SELECT COUNT(*) FROM screenshot WHERE id = ? AND ocrText IS NOT NULL AND "
                             "EXISTS ("
                             " SELECT 1 FROM screenshot_intelligence_artifact WHERE screenshotId = "
                             "screenshot.id"
                             " AND contentRevision = screenshot.contentRevision AND status = 'indexed'"
                             " AND needsReindexing = 0)"),
                         idText)
                       .value_or(0)
                > 0;
        });
        indexed = co_await counting;
    } catch (const std::exception &error) {
        qCCritical(lcIndex).noquote()
            << QStringLiteral("alreadyIndexed check failed %1: %2").arg(sid, QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // A forced item skips this shortcut and is recomputed even when its index is current.
    if (indexed && !work.forceFresh) {
        std::optional<ScreenshotIndexSync> sync;
        // A failed read leaves sync empty, and the test below then treats the stored index as
        // current.
        try {
            sync = co_await m_deps.database->indexSync(id);
        } catch (...) {
        }
        if (!self)
            co_return;
        // The forced flag is masked out before the shift so that it cannot pass for part of the OS
        // version.
        const int64_t producer = sync ? ((sync->quality & ~forcedRecomputeBit) >> 32) : 0;
        const int64_t current = localQuality() >> 32;
        // Only an index made under an older OS major is redone: stored 14 on a device at 15 is
        // recomputed, while 15 or 16 is kept. Without a sync record there is nothing to compare,
        // so the index stays.
        if (!sync || producer >= current) {
            qCDebug(lcIndex).noquote() << QStringLiteral("process %1: already indexed").arg(sid);
            finishItem(work, Finish::releaseAndCount);
            co_return;
        }
        qCDebug(lcIndex).noquote() << QStringLiteral(
            "process %1: stored producer OS major %2 < this device's %3 — recomputing")
                                          .arg(sid)
                                          .arg(producer)
                                          .arg(current);
    }

    // Ownership of the item moves on here. indexLocally or a later stage finishes it, so process
    // must not touch work or call finishItem afterwards.
    QCoro::Task<> indexing = indexLocally(std::move(work), std::move(adoption.payload));
    co_await std::move(indexing);
}

QCoro::Task<> VisionIndexer::indexLocally(Work work, std::optional<IndexSyncPayload> handedBack)
{
    QPointer<VisionIndexer> self(this);
    // Remembered at the start and compared before and after the vision pass. A changed value means
    // the run was cancelled in between.
    const uint64_t epoch = m_consumerEpoch;
    const QUuid id = work.shot.id();
    const QString sid = shortID(id);

    // 3. Image, read off the main thread.
    QFuture<std::optional<Loaded>> loading
        = runDetached(TaskPriority::utility, [shot = work.shot, data = work.imageData]() {
              // Supplied bytes win over the stored file. Supplied but empty bytes do not fall back
              // to the file; the item then ends as having no image.
              std::optional<QByteArray> bytes = data ? data : storedImageBytes(shot);
              if (!bytes || bytes->isEmpty())
                  return std::optional<Loaded>();
              return std::optional<Loaded>(Loaded { std::move(*bytes) });
          });
    std::optional<Loaded> loaded = co_await loading;
    if (!self)
        co_return;
    // Only a row with neither supplied bytes nor a file on disk is remembered as having no image.
    // A file that exists but is empty or could not be read stays eligible for a later pass.
    if (!loaded) {
        // Later backfill passes leave the row out until it changes or a file of it arrives.
        if (!work.imageData && !storedImagePath(work.shot))
            m_rowsWithoutImage.insert(id, storedImageKey(work.shot));
        qCInfo(lcIndex).noquote() << QStringLiteral("process %1: no image data at original/hiThumb/thumbnail "
                                                    "— skipping (will retry on next backfill)")
                                         .arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }

    // 4. Live row and safe snapshot.
    std::optional<Screenshot> live;
    try {
        // work.shot is the copy taken when the item was queued. The snapshot must be built from
        // the row as it stands now, so it is read again, this time without the library cap.
        live = co_await m_deps.database->screenshot(id, std::nullopt);
    } catch (const std::exception &error) {
        // The coroutine also resumes into this handler, so the indexer has to be checked here
        // before finishItem.
        if (!self)
            co_return;
        qCCritical(lcIndex).noquote()
            << QStringLiteral("liveShot read failed %1: %2").arg(sid, QString::fromUtf8(error.what()));
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    if (!self)
        co_return;
    if (!live) {
        qCInfo(lcIndex).noquote() << QStringLiteral("process %1: screenshot not found").arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    // The bytes belong to the queued revision. Going on with a newer row would file the old
    // picture's text under the new revision.
    if (live->contentRevision != work.shot.contentRevision) {
        qCDebug(lcIndex).noquote() << QStringLiteral("process %1: enqueue revision is stale").arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    // Flattening redactions decodes and paints: off the main thread too.
    QFuture<std::optional<RedactionSafeScreenshotSnapshot>> snapshotting
        = runDetached(TaskPriority::utility, [row = *live, bytes = loaded->bytes] {
              return RedactionSafeScreenshotSnapshot::withImage(row, bytes);
          });
    std::optional<RedactionSafeScreenshotSnapshot> snapshot = co_await snapshotting;
    if (!self)
        co_return;
    // Without a safe image the item stops even if it has no redactions, as nothing then shows
    // which pixels may be read.
    if (!snapshot || !snapshot->safeImageData) {
        qCInfo(lcIndex).noquote()
            << QStringLiteral("process %1: safe snapshot unavailable — failing closed").arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    Pass pass;
    pass.redacted = snapshot->hasRedactions;
    pass.handedBack = std::move(handedBack);

    // 5. Vision pass: an unredacted screenshot is read from its file's bytes (its text at full
    // resolution when it is tall or large), a redacted one only from its flattened safe image.
    const bool free = co_await waitUntilUnthrottled(throttleWait);
    if (!self)
        co_return;
    // Tested before the throttle result, so a cancelled item is finished instead of being put back
    // in the queue.
    if (m_consumerEpoch != epoch) {
        qCDebug(lcIndex).noquote() << QStringLiteral(
            "process %1: cancelled before Vision index — skipping remaining stages")
                                          .arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    if (!free) {
        // Still held after the wait: the item goes back to the head of the queue and runs first
        // once the hold lifts, instead of waiting for the next backfill pass.
        qCDebug(lcIndex).noquote()
            << QStringLiteral("process %1: held back before Vision index — requeued").arg(sid);
        // No finishItem on this path, because the item is not done. Its bytes go with this frame
        // and are loaded again on the next run.
        requeueHeldBack(std::move(work));
        co_return;
    }
    VisionEngine::Options options;
    // The merge below ignores tags and prints of a redacted screenshot, so the engine is not asked
    // for them.
    options.classify = !pass.redacted;
    options.featurePrint = !pass.redacted;
    // Cells read from a flattened image could still spell out what sits beside a redaction.
    options.tables = !pass.redacted;
    // The decoded picture only serves a name made from it: without a model to ask, the pass
    // lets it go before the text is recognised rather than holding it through the pass and
    // while its results are written.
    options.keepDecodedImage = m_deps.naming && m_deps.naming->isAvailable();
    // The original bytes may reach the engine only when there are no redactions. In that case they
    // are moved, and loaded->bytes must not be used again.
    QByteArray passBytes = pass.redacted ? *snapshot->safeImageData : std::move(loaded->bytes);
    // For a redacted screenshot this lets go of the original bytes before the long wait for the
    // engine.
    loaded.reset();
    QCoro::Task<UnifiedIndexResult> running = m_deps.engine->indexScreenshot(std::move(passBytes), options);
    pass.result = co_await running;
    if (!self)
        co_return;

    // 6. After the pass. A throttle that came on meanwhile does not cost the result: the work is
    // done, and writing it is what lets the memory it holds go.
    if (m_consumerEpoch != epoch) {
        qCDebug(lcIndex).noquote()
            << QStringLiteral("process %1: cancelled after Vision index — skipping write").arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }

    // 7. Merge; 9. feature print.
    pass.text = pass.result.ocrResult.fullText;
    // Copied out so that the gaps can be filled below without altering the engine's own result.
    pass.lines = pass.result.ocrResult.lines;
    if (!pass.redacted) {
        for (const ImageTag &tag : pass.result.tags)
            pass.tags.push_back(tag.identifier);
    }
    // What a synced payload of sufficient quality holds fills what this pass did not find.
    if (const std::optional<IndexSyncPayload> &payload = pass.handedBack) {
        // Each field is filled by itself and only when empty. If the pass read "Invoice" and the
        // payload holds a longer text, "Invoice" stays; if the pass read nothing, the payload's
        // text is taken.
        if (pass.text.isEmpty() && !payload->ocrText.isEmpty())
            pass.text = payload->ocrText;
        if (pass.lines.empty() && !payload->ocrLines.empty())
            pass.lines = payload->ocrLines;
        if (!pass.redacted && pass.tags.empty() && payload->tags && !payload->tags->empty())
            pass.tags = *payload->tags;
    }
    if (!pass.redacted) {
        // Must follow the filling above: the model is asked about the final text, and its topics
        // are merged with the final tags. Both arguments are passed by reference and live in this
        // frame, which waits for the call.
        QCoro::Task<> tagging = addContentTags(work, pass);
        co_await std::move(tagging);
        if (!self)
            co_return;
    }
    if (pass.redacted || !pass.result.featurePrint) {
        qCInfo(lcIndex).noquote() << QStringLiteral("process %1: feature print unavailable").arg(sid);
        // Prints of different revisions cannot be compared with each other, so a synced one is
        // taken only if its revision is the one this engine makes.
        if (!pass.redacted && pass.handedBack && pass.handedBack->featurePrint
            && pass.handedBack->featurePrintRevision == VisionEngine::featurePrintRevision)
            pass.featurePrint = pass.handedBack->featurePrint;
    } else {
        pass.featurePrint = pass.result.featurePrint;
    }
    pass.firstSnapshot = std::move(*snapshot);

    co_await writeResults(std::move(work), std::move(pass));
}

// Adds to pass.tags or leaves them as they are. No model, no free slot in time or no answer are
// all ordinary outcomes, and indexing goes on.
QCoro::Task<> VisionIndexer::addContentTags(const Work &work, Pass &pass)
{
    QPointer<VisionIndexer> self(this);
    if (!m_deps.naming || !m_deps.naming->isAvailable())
        co_return;
    const bool slot = co_await waitForNamingSlot(namingSlotWait);
    if (!self || !slot)
        co_return;
    QCoro::Task<std::optional<std::vector<QString>>> asking
        = m_deps.naming->generateContentTags(pass.text, !work.fromBackfill);
    const std::optional<std::vector<QString>> topics = co_await std::move(asking);
    if (!self || !topics)
        co_return;
    // Topics go first, so their order and spelling win over an equal tag already in the list.
    pass.tags = mergedTags(*topics, pass.tags);
}

// Joins two lists, ignoring case and keeping the first spelling. {"Invoice", "Bank"} and {"bank",
// "Document"} give Invoice, Bank, Document, because "bank" is already taken when the second list
// is read. Repeats within one list are dropped too.
std::vector<QString> VisionIndexer::mergedTags(
    const std::vector<QString> &first, const std::vector<QString> &then)
{
    std::vector<QString> merged;
    QSet<QString> taken;
    for (const std::vector<QString> *list : { &first, &then }) {
        for (const QString &tag : *list) {
            const QString key = tag.toLower();
            if (taken.contains(key))
                continue;
            taken.insert(key);
            merged.push_back(tag);
        }
    }
    return merged;
}

// Text, tags and lines replace the row's values even when empty, as they describe the current
// pixels. The salient rectangle and the score are replaced only by a new value.
Screenshot VisionIndexer::updatedRow(const Screenshot &row, const Pass &pass)
{
    Screenshot updated = row;
    updated.ocrText = pass.text;
    updated.tags = pass.tags.empty() ? std::nullopt : std::optional(pass.tags);
    updated.ocrLines = pass.lines;
    const std::optional<IndexSyncPayload> &payload = pass.handedBack;
    if (pass.result.salientRect)
        updated.salientRect = pass.result.salientRect;
    else if (!updated.salientRect && payload)
        updated.salientRect = payload->salientRect;
    // This pass comes first, then the row, then the payload: with no new score, 0.4 in the row and
    // 0.7 in the payload, 0.4 stays.
    if (pass.result.aestheticsScore)
        updated.aestheticsScore = double(*pass.result.aestheticsScore);
    else if (!updated.aestheticsScore && payload)
        updated.aestheticsScore = payload->aestheticsScore;
    return updated;
}

// Every output of the vision pass lands in the library through this one value: a new output of
// the engine is written by adding it here (and to the store's write).
ScreenshotStore::IndexResult VisionIndexer::indexResult(const Pass &pass, const Screenshot &updated,
    const RedactionSafeScreenshotSnapshot &second, const std::vector<BarcodeResult> &safeBarcodes)
{
    // Encoded from the updated row, so these columns can hold values kept from the row or taken
    // from the payload, not only those of this pass.
    const JSONColumns json = jsonColumns(updated);
    const std::optional<IndexSyncPayload> &payload = pass.handedBack;
    ScreenshotStore::IndexResult result;
    result.ocrText = pass.text;
    result.tags = pass.tags;
    result.ocrLines = pass.lines;
    result.salientRect = pass.result.salientRect;
    result.tagsJSON = pass.tags.empty() ? std::nullopt : json.tagsJSON;
    result.ocrLinesJSON = json.ocrLinesJSON;
    // Given only when this pass found a rectangle. The safe column further down takes the updated
    // row's value, wherever it came from.
    result.salientRectJSON = pass.result.salientRect ? json.salientRectJSON : std::nullopt;
    result.aestheticsScore = updated.aestheticsScore;
    // A print stored before the redaction was added describes the whole picture, so it is cleared
    // and no new one is supplied.
    result.clearFeaturePrint = pass.redacted;
    result.featurePrintData = pass.redacted ? std::nullopt : pass.featurePrint;
    result.safeSearchText = second.safeText;
    result.safeTagsJSON = result.tagsJSON;
    // second.safeLines only decides whether lines are written; the JSON is the one already encoded
    // above.
    result.safeOcrLinesJSON = second.safeLines ? result.ocrLinesJSON : std::nullopt;
    result.safeGeneratedName = second.safeGeneratedName;
    result.safeFeaturePrint = result.featurePrintData;
    result.safeSalientRectJSON = json.salientRectJSON;
    // An empty list becomes null instead of an encoded empty list, which lets the payload's
    // barcodes step in below.
    result.safeBarcodesJSON = safeBarcodes.empty() ? std::nullopt : BarcodeResult::encodeList(safeBarcodes);
    if (!pass.redacted && pass.result.tables)
        result.safeTablesJSON = tablesJSON(*pass.result.tables);
    // Synced barcodes and tables fill gaps only where there are no redactions, since they could
    // hold what a redaction covers.
    if (!pass.redacted && payload) {
        if (!result.safeBarcodesJSON)
            result.safeBarcodesJSON = payload->barcodesJSON;
        if (!result.safeTablesJSON)
            result.safeTablesJSON = payload->tablesJSON;
    }
    return result;
}

// Window and revision are checked anew because the vision pass may have taken long. The search
// index, the payload hook and naming come after the store has accepted the write, so none of them
// sees a result that was refused.
QCoro::Task<> VisionIndexer::writeResults(Work work, Pass pass)
{
    QPointer<VisionIndexer> self(this);
    const QUuid id = work.shot.id();
    const QString sid = shortID(id);

    // Filtered with the snapshot the pass was made from, so the positions are judged against the
    // same picture.
    const std::vector<BarcodeResult> safeBarcodes = pass.firstSnapshot.safeBarcodes(pass.result.barcodes);
    const bool within = co_await isWithinLibraryWindow(work.shot);
    if (!self)
        co_return;
    if (!within) {
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    std::optional<Screenshot> row;
    try {
        // Read again so that changes made to other fields during the pass are kept: the results
        // are laid over this row, not over the queued copy. A failed read leaves row empty and
        // ends the item below.
        row = co_await m_deps.database->screenshot(id, std::nullopt);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!row || row->contentRevision != work.shot.contentRevision || !m_store) {
        qCDebug(lcIndex).noquote()
            << QStringLiteral("process %1: revision changed before Spotlight/artifact write").arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }

    Screenshot updated = updatedRow(*row, pass);
    // Built from the updated row, so its safe fields derive from the text about to be written and
    // not from the text stored before.
    const RedactionSafeScreenshotSnapshot second(updated);
    // The vector is made from the safe text, so it cannot carry words the snapshot holds back.
    QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> embedding
        = embedForIndex(embeddingText(second.safeText, pass.tags));
    std::optional<SentenceEmbeddingEngine::Result> vector = co_await std::move(embedding);
    if (!self)
        co_return;
    ScreenshotStore::IndexResult result = indexResult(pass, updated, second, safeBarcodes);
    // These two describe the vector and must be set together with it. A payload vector of revision
    // 3 without a language is checked against the current revision for "en": at 3 it is taken, at
    // 4 all three stay empty.
    std::optional<int64_t> embeddingRevision;
    std::optional<QString> embeddingLanguage;
    if (vector) {
        result.sentenceEmbeddingData = SentenceEmbeddingEngine::vectorBytes(vector->vector);
        embeddingRevision = vector->revision;
        embeddingLanguage = vector->language;
    } else if (const std::optional<IndexSyncPayload> &payload = pass.handedBack; payload
               && payload->sentenceEmbedding && payload->embeddingRevision && m_deps.currentEmbeddingRevision
               && *payload->embeddingRevision
                   == m_deps.currentEmbeddingRevision(
                       payload->embeddingLanguage.value_or(QStringLiteral("en")))) {
        // Nothing to embed here (or the engine gave nothing): a synced vector this device would
        // also make is as good as one made here.
        result.sentenceEmbeddingData = payload->sentenceEmbedding;
        embeddingRevision = payload->embeddingRevision;
        embeddingLanguage = payload->embeddingLanguage;
    }
    // Assigned after both branches, so the two columns hold the same vector or are both empty.
    result.safeSentenceEmbedding = result.sentenceEmbeddingData;

    AppDatabase::LocalIndexStash stash;
    stash.contentKey = indexContentKey(updated);
    stash.computedAt = m_clock.now().toMSecsSinceEpoch();
    stash.payloadVersion = 1;
    // The revision is recorded only when a print is really stored, so it never describes an absent
    // one.
    if (!pass.redacted && result.featurePrintData)
        stash.featurePrintRevision = VisionEngine::featurePrintRevision;
    // Marks a forced result in the same number. Code that reads the OS major must mask this bit
    // first, as process does.
    stash.quality = localQuality() | (work.forceFresh ? forcedRecomputeBit : 0);
    stash.embeddingRevision = embeddingRevision;
    stash.embeddingLanguage = embeddingLanguage;
    result.localIndex = stash;

    // The revision goes along so that a change made since the last read is noticed: the store then
    // answers false and the item ends without a write.
    QCoro::Task<bool> writing = m_store->applyIndexResult(id, work.shot.contentRevision, std::move(result));
    const bool written = co_await writing;
    if (!self)
        co_return;
    if (!written) {
        qCDebug(lcIndex).noquote()
            << QStringLiteral("process %1: revision changed before index write").arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    if (m_store && m_store->hooks.onIndexPayloadReady)
        m_store->hooks.onIndexPayloadReady(id);
    qCDebug(lcIndex).noquote() << QStringLiteral("process %1: done, text=%2 chars, tags=%3")
                                      .arg(sid)
                                      .arg(pass.text.size())
                                      .arg(pass.tags.size());
    donate({ updated });

    if (pass.redacted) {
        qCInfo(lcIndex).noquote()
            << QStringLiteral("process %1: naming skipped — screenshot has redactions").arg(sid);
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    std::vector<QString> payloads;
    for (const BarcodeResult &barcode : safeBarcodes)
        payloads.push_back(barcode.payload);
    // No request means there is nothing to name, and the item is finished here.
    std::optional<FilenameRequest> request = namingRequest(work, updated, second, std::move(payloads), {});
    if (!request) {
        finishItem(work, Finish::releaseAndCount);
        co_return;
    }
    // The picture is null when the engine was told not to keep it; the request then goes out as it
    // was built.
    if (!pass.result.decodedImage.isNull())
        request->image = pass.result.decodedImage;
    // Naming takes over the item together with the duty to finish it. All three arguments are
    // moved, so nothing may use them after this line.
    co_await nameAfterIndexing(std::move(work), std::move(updated), std::move(*request));
}

} // namespace tessaly
