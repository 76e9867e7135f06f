// The writers through which indexing results come back into the library.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/Uuid.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/Store/OCRContentNotifier.h"

namespace tessaly {

namespace {

// Writes indexing results to the database first and copies them to the loaded screenshot only once
// the write has taken effect. Results are tied to the content revision they were computed from, so
// those for older pixels can be turned away; setOCR can be told to skip that check. The writers
// return false when the database fails, when nothing was recorded or when the store has gone by
// the time the write ends, and callers cannot tell these cases apart.
const QString indexedStatus = QStringLiteral("indexed");
constexpr int64_t intelligenceVersion = 1;

// The three JSON columns of setOCR, encoded as the row mapping writes them.
struct EncodedOCRColumns {
    std::optional<QString> tagsJSON;
    std::optional<QString> ocrLinesJSON;
    std::optional<QString> salientRectJSON;
};

// Anything other than text, such as NULL, becomes absent.
std::optional<QString> textOf(const SqlValue &value)
{
    if (value.type() != SqlValue::Type::Text)
        return std::nullopt;
    return value.toText();
}

// Fills a throwaway Screenshot and runs it through the row mapping, so setOCR stores the same JSON
// as a full row write. The wanted values are then picked out by column index.
EncodedOCRColumns encodeOCRColumns(const QUuid &id, const std::vector<QString> &tags,
    const std::optional<std::vector<OCRLine>> &lines, const std::optional<Rect> &rect)
{
    Screenshot carrier(id);
    if (!tags.empty())
        carrier.tags = tags;
    carrier.ocrLines = lines;
    carrier.salientRect = rect;
    const std::vector<SqlValue> values = ScreenshotRow::encode(carrier);
    using Column = ScreenshotRow::Column;
    EncodedOCRColumns encoded { textOf(values[size_t(Column::tagsJSON)]),
        textOf(values[size_t(Column::ocrLinesJSON)]), textOf(values[size_t(Column::salientRectJSON)]) };
    // Empty tags are never set on the carrier, so a missing text here means that given tags could
    // not be encoded. This is only logged; the write still goes ahead.
    if (carrier.tags && !encoded.tagsJSON)
        qCCritical(ScreenshotStore::logger()).noquote()
            << QStringLiteral("setOCR %1: tags encode failed").arg(ScreenshotStore::shortID(id));
    if (lines && !encoded.ocrLinesJSON)
        qCCritical(ScreenshotStore::logger()).noquote()
            << QStringLiteral("setOCR %1: ocrLines encode failed").arg(ScreenshotStore::shortID(id));
    return encoded;
}

} // namespace

AppDatabase::IndexResultWrite ScreenshotStore::IndexResult::databaseWrite() const
{
    return *this;
}

bool ScreenshotStore::keepsOcrLinesInMemory() const
{
    // Line geometry is only needed for search highlights, so memory holds it only while a search
    // text (not just date words) is active.
    const auto text = windowSearchFilter().text;
    return text && !text->isEmpty();
}

// Tags are replaced outright, with an empty list clearing them, while the salient rectangle and
// the aesthetics score change only when the result brings one.
void ScreenshotStore::applyIndexResultToLoaded(const IndexResult &result, Screenshot &screenshot) const
{
    screenshot.tags = result.tags.empty() ? std::nullopt : std::optional(result.tags);
    screenshot.ocrLines = keepsOcrLinesInMemory() ? result.ocrLines : std::nullopt;
    if (result.salientRect)
        screenshot.salientRect = result.salientRect;
    if (result.aestheticsScore)
        screenshot.aestheticsScore = result.aestheticsScore;
    // Presence counts, not content: an empty recognised text still marks the screenshot as
    // indexed, and only an absent one does not.
    screenshot.ocrIndexed = result.ocrText.has_value();
}

QCoro::Task<bool> ScreenshotStore::applyIndexResult(QUuid id, int64_t contentRevision, IndexResult result)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    bool recorded = false;
    try {
        auto write = database->writeIndexResult(id, contentRevision, result.databaseWrite(),
            intelligenceVersion, indexedStatus, false, result.localIndex);
        recorded = co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("applyIndexResult %1 failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    // An unrecorded result must go no further, or the notifier and the loaded copy would carry
    // text the row does not have.
    if (!self || !recorded)
        co_return false;
    // Only the redaction-safe text: what lies under a redaction is never announced.
    if (m_ocrContentNotifier)
        m_ocrContentNotifier->notifyIfNeeded(id, result.safeSearchText, *database);
    // Checked again because the notifier runs other code. The row is already recorded, so the
    // answer is true even without a loaded copy to update.
    if (!self)
        co_return true;
    mutateLoadedScreenshot(id, [this, &result](Screenshot &s) { applyIndexResultToLoaded(result, s); });
    co_return true;
}

QCoro::Task<bool> ScreenshotStore::setAestheticsScoreIfMissing(
    QUuid id, int64_t contentRevision, double score)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    int changed = 0;
    try {
        // Both conditions sit in the UPDATE, so check and write cannot be separated by another
        // write. A score computed for revision 3 changes 0 rows once the row is at 4, and an
        // existing score is never overwritten.
        auto write = database->dbWriter().write([id, contentRevision, score](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE \"screenshot\" SET \"aestheticsScore\" = ? WHERE \"id\" = ? "
                               "AND \"contentRevision\" = ? AND \"aestheticsScore\" IS NULL"),
                score, uuidText(id), contentRevision);
        });
        changed = co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("setAestheticsScoreIfMissing %1 failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    if (!self || changed <= 0)
        co_return false;
    mutateLoadedScreenshot(id, [score](Screenshot &s) { s.aestheticsScore = score; });
    co_return true;
}

// Replaces all the text columns at once, so an absent argument clears its column in the row
// instead of keeping the old value.
QCoro::Task<bool> ScreenshotStore::setOCR(QUuid id, std::optional<QString> ocrText, std::vector<QString> tags,
    std::optional<std::vector<OCRLine>> ocrLines, std::optional<Rect> salientRect, int64_t contentRevision,
    bool ignoresRevision)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    const EncodedOCRColumns encoded = encodeOCRColumns(id, tags, ocrLines, salientRect);
    int changed = 0;
    try {
        auto write = database->dbWriter().write(
            [id, ocrText, encoded, contentRevision, ignoresRevision](SqlConnection &db) {
                QString sql = QStringLiteral(
                    "UPDATE \"screenshot\" SET \"ocrText\" = ?, \"ocrIndexed\" = ?, \"tagsJSON\" = ?, "
                    "\"ocrLinesJSON\" = ?, \"salientRectJSON\" = ? WHERE \"id\" = ?");
                if (ignoresRevision)
                    return db.execute(sql, ocrText, ocrText.has_value(), encoded.tagsJSON,
                        encoded.ocrLinesJSON, encoded.salientRectJSON, uuidText(id));
                // The extra placeholder comes after the id, so contentRevision has to be the last
                // bound value.
                sql += QStringLiteral(" AND \"contentRevision\" = ?");
                return db.execute(sql, ocrText, ocrText.has_value(), encoded.tagsJSON, encoded.ocrLinesJSON,
                    encoded.salientRectJSON, uuidText(id), contentRevision);
            });
        changed = co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("setOCR %1 failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    if (!self || changed <= 0)
        co_return false;
    // Decided once, before the change. The row always receives the lines, but memory keeps them
    // only during a text search.
    const bool keepLines = keepsOcrLinesInMemory();
    mutateLoadedScreenshot(id, [&](Screenshot &s) {
        s.tags = tags.empty() ? std::nullopt : std::optional(tags);
        s.ocrLines = keepLines ? ocrLines : std::nullopt;
        if (salientRect)
            s.salientRect = salientRect;
        s.ocrIndexed = ocrText.has_value();
    });
    co_return true;
}

} // namespace tessaly
