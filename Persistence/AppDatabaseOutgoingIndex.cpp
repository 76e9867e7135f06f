// AppDatabase::outgoingIndexRows: the index payloads that the upload pipeline sends to the
// user's other devices, built only from the redaction-safe copies of the results.

#include "Core/Json.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "VisionTypes/IndexSyncPayload.h"
#include "VisionTypes/KeyedCoding.h"

namespace tessaly {

namespace {

// Only screenshots whose safe results are indexed, trusted and of their current content, whose
// index-sync row is 'local', and that are neither private nor shared in either direction.
const char *const outgoingSelect
    = "SELECT s.*, " TESSALY_SAFE_SEARCH_TEXT("a", "s") " AS safeSearchText, " TESSALY_SAFE_OCR_LINES("a", "s")
      " AS safeOcrLinesJSON, "
      "a.safeTagsJSON AS safeTagsJSON, a.safeSalientRectJSON AS safeSalientRectJSON, "
      "a.safeFeaturePrint AS safeFeaturePrint, a.safeSentenceEmbedding AS safeSentenceEmbedding, "
      "a.safeTablesJSON AS safeTablesJSON, a.safeBarcodesJSON AS safeBarcodesJSON, "
      "x.contentKey AS syncContentKey, x.computedAt AS syncComputedAt, "
      "x.payloadVersion AS syncPayloadVersion, x.featurePrintRevision AS syncFeaturePrintRevision, "
      "x.embeddingRevision AS syncEmbeddingRevision, x.embeddingLanguage AS syncEmbeddingLanguage, "
      "x.quality AS syncQuality "
      "FROM screenshot s JOIN screenshot_intelligence_artifact a ON a.screenshotId = s.id "
      "JOIN screenshot_index_sync x ON x.screenshotId = s.id WHERE s.id IN (";
// Closes the IN list that outgoingSelect leaves open; the placeholders of one chunk go between the
// two. An id that fails a condition, or lacks an artifact or index-sync row, yields no row and so
// no entry in the result, not an error.
const char *const outgoingConditions
    = ") AND a.status = 'indexed' AND a.needsReindexing = 0 AND a.contentRevision = s.contentRevision "
      "AND x.state = 'local' AND s.isPrivate = 0 AND s.isShared = 0 AND s.sharedOut = 0";

// Absent text and malformed text both give nullopt, so one damaged column costs its own field and
// not the whole payload.
std::optional<JsonValue> parsedJson(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    Result<JsonValue> json = parseJson(text->toUtf8());
    if (!json)
        return std::nullopt;
    return *std::move(json);
}

// Falls back to an empty list, never a partial one, when the text is absent, malformed or does not
// decode. The payload then looks the same as for a screenshot without recognised lines.
std::vector<OCRLine> ocrLines(const std::optional<QString> &text)
{
    const std::optional<JsonValue> json = parsedJson(text);
    if (!json)
        return {};
    Result<std::vector<OCRLine>> lines = keyed::Coder<std::vector<OCRLine>>::decode(*json);
    return lines ? *std::move(lines) : std::vector<OCRLine> {};
}

// Unlike ocrLines, this keeps "no usable tags" (nullopt) apart from a stored list that is empty.
std::optional<std::vector<QString>> tags(const std::optional<QString> &text)
{
    const std::optional<JsonValue> json = parsedJson(text);
    if (!json)
        return std::nullopt;
    Result<std::vector<QString>> decoded = keyed::Coder<std::vector<QString>>::decode(*json);
    if (!decoded)
        return std::nullopt;
    return *std::move(decoded);
}

// An object whose values are all numbers; a missing coordinate or extent is 0.
std::optional<Rect> salientRect(const std::optional<QString> &text)
{
    const std::optional<JsonValue> json = parsedJson(text);
    // The pointer refers into json, which therefore has to outlive the loop and the lookups below.
    // JSON that is not an object gives null and no rectangle.
    const JsonValue::Object *object = json ? json->toObject() : nullptr;
    if (!object)
        return std::nullopt;
    // One value that is not a number rejects the whole rectangle, even under a key that is not
    // read. So x 0.1 with width 0.5 gives (0.1, 0, 0.5, 0), the same with a text member added
    // gives nothing, and an empty object gives a rectangle of zeros.
    for (const JsonValue::Member &member : *object) {
        if (!member.second.isNumber())
            return std::nullopt;
    }
    const auto number = [&](QStringView key) {
        const JsonValue *found = json->find(key);
        return found ? found->toDouble().value_or(0) : 0.0;
    };
    return Rect { number(u"x"), number(u"y"), number(u"width"), number(u"height") };
}

// The payload of the current row: text, lines, rectangle and embedding always; tags, feature
// print, tables and barcodes only for a screenshot without redactions.
IndexSyncPayload payloadFromRow(const SqlStatement &row, const ScreenshotRow::Layout &layout)
{
    const Screenshot screenshot = ScreenshotRow::decode(row, layout);
    const bool redacted = screenshot.hasRedactions();
    // These readers look columns up by their result name, so an alias renamed in outgoingSelect
    // has to be renamed here too.
    const auto text
        = [&](const char *name) { return row.column<std::optional<QString>>(QLatin1String(name)); };
    const auto bytes
        = [&](const char *name) { return row.column<std::optional<QByteArray>>(QLatin1String(name)); };
    const auto integer
        = [&](const char *name) { return row.column<std::optional<int64_t>>(QLatin1String(name)); };
    // Only three unpacked parts go into the payload; readOutgoingChunk puts the packed number
    // itself beside it in the outgoing row.
    const IndexSyncPayload::Quality quality
        = IndexSyncPayload::Quality::fromPacked(row.column<int64_t>(QStringLiteral("syncQuality")));

    IndexSyncPayload payload;
    payload.version = row.column<int64_t>(QStringLiteral("syncPayloadVersion"));
    payload.ocrText = text("safeSearchText").value_or(QString());
    payload.ocrLines = ocrLines(text("safeOcrLinesJSON"));
    payload.tags = redacted ? std::nullopt : tags(text("safeTagsJSON"));
    payload.salientRect = salientRect(text("safeSalientRectJSON"));
    // Comes from the screenshot row, not from the artifact's safe copies, and is sent for redacted
    // screenshots as well.
    payload.aestheticsScore = screenshot.aestheticsScore;
    payload.featurePrint = redacted ? std::nullopt : bytes("safeFeaturePrint");
    // Withheld together with the print, so the payload of a redacted screenshot names no revision
    // for a print it does not carry.
    payload.featurePrintRevision = redacted ? std::nullopt : integer("syncFeaturePrintRevision");
    payload.sentenceEmbedding = bytes("safeSentenceEmbedding");
    payload.embeddingRevision = integer("syncEmbeddingRevision");
    payload.embeddingLanguage = text("syncEmbeddingLanguage");
    payload.tablesJSON = redacted ? std::nullopt : text("safeTablesJSON");
    payload.barcodesJSON = redacted ? std::nullopt : text("safeBarcodesJSON");
    payload.osMajorVersion = quality.osMajorVersion;
    payload.appleIntelligenceAvailable = quality.appleIntelligenceAvailable;
    payload.ocrRecognitionLevel = quality.ocrRecognitionLevel;
    return payload;
}

void readOutgoingChunk(
    SqlConnection &db, std::span<const QUuid> chunk, QHash<QString, OutgoingIndexRow> &rows)
{
    // The SQL text depends on the chunk size, since each id needs its own placeholder: three ids
    // give three. The ids are the only parameters, so binding starts at 1 and fills them all.
    SqlStatement row = db.prepare(QLatin1String(outgoingSelect)
        + SqlStatement::placeholders(int(chunk.size())) + QLatin1String(outgoingConditions));
    row.bindRange(1, chunk);
    std::optional<ScreenshotRow::Layout> layout;
    while (row.step()) {
        // The layout is worked out from the first row and reused, as the columns are the same for
        // every row of one statement. A chunk without matches never needs it.
        if (!layout)
            layout.emplace(row);
        const IndexSyncPayload payload = payloadFromRow(row, *layout);
        std::optional<QByteArray> compressed = payload.encodeCompressed();
        if (!compressed)
            continue; // cannot be sent; the screenshot gets no entry
        // The key is the id text as the database stores it, so a lookup has to use the same
        // spelling. The version, repeated outside the compressed bytes, is taken from the payload
        // and so agrees with it.
        rows.insert(row.column<QString>(QStringLiteral("id")),
            OutgoingIndexRow(row.column<int64_t>(QStringLiteral("syncContentKey")),
                row.column<int64_t>(QStringLiteral("syncComputedAt")), payload.version,
                row.column<int64_t>(QStringLiteral("syncQuality")), *std::move(compressed)));
    }
}

} // namespace

QHash<QString, OutgoingIndexRow> AppDatabase::readOutgoingIndexRows(
    SqlConnection &db, const std::vector<QUuid> &screenshotIds)
{
    QHash<QString, OutgoingIndexRow> rows;
    // SQLite limits the parameters of one statement, so a long list is read in chunks that all add
    // to the same hash. An id given twice still ends up as one entry, because a second insert
    // replaces the first.
    forEachSqlChunk(screenshotIds, [&](std::span<const QUuid> chunk) { readOutgoingChunk(db, chunk, rows); });
    return rows;
}

QCoro::Task<QHash<QString, OutgoingIndexRow>> AppDatabase::outgoingIndexRows(std::vector<QUuid> screenshotIds)
{
    // With nothing to look up, the result is an empty hash without a trip to the reader.
    if (screenshotIds.empty())
        co_return {};
    // Decoding and compressing run inside the read, on the reader's thread, not the caller's.
    auto task = m_dbWriter->read(
        [ids = std::move(screenshotIds)](SqlConnection &db) { return readOutgoingIndexRows(db, ids); });
    co_return co_await task;
}

} // namespace tessaly
