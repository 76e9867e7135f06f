// Adoption of index results another device computed and sync delivered: taken over instead of
// running recognition here, when they describe these pixels and are at least as good.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Logging.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Persistence/ScreenshotRow.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

TESSALY_DECLARE_LOGGING_CATEGORY(lcIndex)

namespace tessaly {

namespace {

// Only for log lines: the first eight characters of the id are enough to tell rows apart there,
// not to identify one.
QString shortID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).left(8);
}

} // namespace

// Encodes the whole row with the row codec and picks three columns out of the result by enum
// index, so the text has the same form as in a stored row. A value that is not text, such as a
// null, comes back as nullopt.
VisionIndexer::JSONColumns VisionIndexer::jsonColumns(const Screenshot &row)
{
    const std::vector<SqlValue> encoded = ScreenshotRow::encode(row);
    using Column = ScreenshotRow::Column;
    const auto text = [&encoded](Column column) -> std::optional<QString> {
        const SqlValue &value = encoded[size_t(column)];
        if (value.type() != SqlValue::Type::Text)
            return std::nullopt;
        return value.toText();
    };
    return { text(Column::tagsJSON), text(Column::ocrLinesJSON), text(Column::salientRectJSON) };
}

// Ends in one of three ways. An empty Adoption means nothing was taken over, which is also the
// answer to a failed read or write. A partial one hands the decoded payload back to the caller
// with nothing written. A handled one means the results are stored.
QCoro::Task<VisionIndexer::Adoption> VisionIndexer::indexOrAdopt(const Work &work)
{
    // The indexer can be destroyed while this coroutine is suspended, so self is tested after a
    // wait before members are used again.
    QPointer<VisionIndexer> self(this);
    const QUuid id = work.shot.id();
    if (work.forceFresh)
        co_return Adoption {};
    std::optional<ScreenshotIndexSync> sync;
    std::optional<Screenshot> fresh;
    try {
        sync = co_await m_deps.database->indexSync(id);
        if (!self || !sync || sync->stateValue() != ScreenshotIndexSync::State::incoming || !sync->incomingPayload)
            co_return Adoption {};
        fresh = co_await m_deps.database->screenshot(id, std::nullopt);
    } catch (...) {
        co_return Adoption {};
    }
    if (!self || !fresh)
        co_return Adoption {};
    std::optional<IndexSyncPayload> payload = IndexSyncPayload::decode(*sync->incomingPayload);
    // The key is computed anew from the row as it is now. If it differs from the one recorded with
    // the bundle, the results describe other content.
    if (!payload || indexContentKey(*fresh) != sync->contentKey)
        co_return Adoption {};
    const bool redacted = RedactionSafeScreenshotSnapshot(*fresh).hasRedactions;
    // The forced-recompute bit is masked out on both sides so that it cannot decide the
    // comparison. The test is strict: equal quality is adopted.
    if ((sync->quality & ~forcedRecomputeBit) < (localQuality() & ~forcedRecomputeBit)) {
        qCDebug(lcIndex).noquote()
            << QStringLiteral("process %1: incoming quality below this device's own — recomputing locally").arg(shortID(id));
        co_return Adoption {};
    }
    // A redacted row needs only text, because its tags and feature print are dropped below anyway.
    // An image without any recognised text never counts as complete and ends as partial.
    const bool complete = !payload->ocrText.isEmpty()
        && (redacted || (payload->tags && payload->featurePrint && payload->sentenceEmbedding));
    if (!complete)
        co_return Adoption { Adoption::Kind::partial, std::move(payload) };

    // The adopted copy and its redaction-safe view.
    Screenshot copy = *fresh;
    copy.ocrText = payload->ocrText;
    // An empty tag list is treated like a missing one, so the tag columns become null.
    copy.tags = !redacted && payload->tags && !payload->tags->empty() ? payload->tags : std::nullopt;
    copy.ocrLines = payload->ocrLines;
    // A rectangle or score missing from the payload leaves the row's own value in the copy, and
    // that value is written back below.
    if (payload->salientRect)
        copy.salientRect = payload->salientRect;
    if (payload->aestheticsScore)
        copy.aestheticsScore = payload->aestheticsScore;
    // Built only after the copy has its adopted fields, since the safe text, lines and name are
    // taken from this snapshot.
    const RedactionSafeScreenshotSnapshot snapshot(copy);
    const bool copyRedacted = snapshot.hasRedactions;
    const JSONColumns json = jsonColumns(copy);

    std::optional<int64_t> printRevision;
    std::optional<QByteArray> print;
    // A print of another revision is left out. Print and revision are set together or both stay
    // empty.
    if (!copyRedacted && payload->featurePrint && payload->featurePrintRevision == VisionEngine::featurePrintRevision) {
        print = payload->featurePrint;
        printRevision = VisionEngine::featurePrintRevision;
    }
    // A synced vector is kept only while this device would make the same one; otherwise one is
    // made here from what the adopted results let search see.
    std::optional<QByteArray> embedding;
    std::optional<int64_t> embeddingRevision;
    std::optional<QString> embeddingLanguage;
    // The callback is tested before it is called, and a vector without a language is checked as
    // English. The stored language still stays empty in that case.
    if (m_deps.currentEmbeddingRevision && payload->sentenceEmbedding && payload->embeddingRevision
        && *payload->embeddingRevision
            == m_deps.currentEmbeddingRevision(payload->embeddingLanguage.value_or(QStringLiteral("en")))) {
        embedding = payload->sentenceEmbedding;
        embeddingRevision = payload->embeddingRevision;
        embeddingLanguage = payload->embeddingLanguage;
    } else {
        // Uses the snapshot's safe text rather than the adopted text. If no vector can be made,
        // all three embedding values stay empty and the adoption goes on.
        QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> making
            = embedForIndex(embeddingText(snapshot.safeText, copy.tags.value_or(std::vector<QString>())));
        const std::optional<SentenceEmbeddingEngine::Result> made = co_await std::move(making);
        if (!self)
            co_return Adoption {};
        if (made) {
            embedding = SentenceEmbeddingEngine::vectorBytes(made->vector);
            embeddingRevision = made->revision;
            embeddingLanguage = made->language;
        }
    }

    AppDatabase::IndexResultWrite write;
    write.ocrText = payload->ocrText;
    write.tagsJSON = copy.tags ? json.tagsJSON : std::nullopt;
    // No lines are written as null, not as an encoded empty list.
    write.ocrLinesJSON = payload->ocrLines.empty() ? std::nullopt : json.ocrLinesJSON;
    write.salientRectJSON = copy.salientRect ? json.salientRectJSON : std::nullopt;
    write.aestheticsScore = copy.aestheticsScore;
    // Set for redacted rows only. When a print was merely left out for its revision, the flag
    // stays false.
    write.clearFeaturePrint = copyRedacted;
    write.featurePrintData = print;
    write.sentenceEmbeddingData = embedding;
    write.safeSearchText = snapshot.safeText;
    write.safeTagsJSON = write.tagsJSON;
    write.safeOcrLinesJSON = snapshot.safeLines ? write.ocrLinesJSON : std::nullopt;
    write.safeGeneratedName = snapshot.safeGeneratedName;
    write.safeFeaturePrint = print;
    write.safeSalientRectJSON = write.salientRectJSON;
    write.safeSentenceEmbedding = embedding;
    // Table cells and barcode contents could spell out what a redaction hides, so both are
    // withheld from a redacted row.
    write.safeTablesJSON = copyRedacted ? std::nullopt : payload->tablesJSON;
    write.safeBarcodesJSON = copyRedacted ? std::nullopt : payload->barcodesJSON;

    bool adopted = false;
    try {
        // The row may have changed while the embedding was being made, so the write is given the
        // content revision and key read at the start. A false answer or an exception ends as if
        // nothing had been adopted.
        QCoro::Task<bool> adopting = m_deps.database->adoptIncomingIndex(id, fresh->contentRevision,
            sync->contentKey, sync->computedAt, sync->quality, std::move(write), printRevision, embeddingRevision,
            embeddingLanguage, sync->quality);
        adopted = co_await std::move(adopting);
    } catch (...) {
        adopted = false;
    }
    if (!self || !adopted)
        co_return Adoption {};
    qCDebug(lcIndex).noquote() << QStringLiteral("process %1: adopted incoming bundle, skipped Vision").arg(shortID(id));
    donate({ copy });

    // The file name is made here, from the adopted text.
    if (copyRedacted || fresh->generatedName || !m_deps.naming || !m_deps.naming->isAvailable())
        co_return Adoption { Adoption::Kind::handled, {} };
    std::vector<QString> payloads;
    for (const BarcodeResult &barcode : BarcodeResult::decodeList(payload->barcodesJSON))
        payloads.push_back(barcode.payload);
    std::optional<FilenameRequest> request = namingRequest(work, copy, snapshot, std::move(payloads), {});
    if (request) {
        QCoro::Task<> naming = generateAndStoreName(work, copy, std::move(*request));
        co_await std::move(naming);
    }
    co_return Adoption { Adoption::Kind::handled, {} };
}

} // namespace tessaly
