/*
 * Replaces stored revision values made with an older key formula, in two passes. The first reads
 * each candidate screenshot with its index-sync row, recomputes the old key from the row as it
 * stands, and collects a Rewrite where a value equals it. The second runs one UPDATE per collected
 * value, once the reading statement is out of scope. Equality with the old key is the sole test,
 * so retiredKey() has to keep giving exactly the old results.
 */
#include "Persistence/ContentKeysMigration.h"

#include "Core/Sha256.h"
#include "Core/Uuid.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/PersistenceLogging.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlStatement.h"

#include <optional>
#include <vector>

namespace tessaly {

namespace {

// The retired key, exactly as the indexer computed it before "v5": the id text, the lower-case
// hex digest, the edit time in milliseconds (0 without one) and the annotations as the row
// stored them when written whole (nothing without annotations), joined by newlines. It lives
// here only, to recognise the values written with it.
int64_t retiredKey(const Screenshot &shot)
{
    // Only the id and annotations are set: the encoder then yields the annotations column, and the
    // other encoded columns go unused.
    Screenshot carrier(shot.id());
    carrier.annotations = shot.annotations;
    const std::vector<SqlValue> values = ScreenshotRow::encode(carrier);
    const SqlValue &annotations = values[size_t(ScreenshotRow::Column::annotationsJSON)];
    QByteArray material = uuidText(shot.id()).toUtf8();
    material += '\n' + shot.sha256.toHex();
    material += '\n' + QByteArray::number(shot.editedAt ? shot.editedAt->toMSecsSinceEpoch() : 0);
    material += '\n';
    // Without annotations text the material still ends in the newline added above, so an unedited,
    // unannotated screenshot gives id, digest and "0", each followed by a newline.
    if (annotations.type() == SqlValue::Type::Text)
        material += annotations.toText().toUtf8();
    const QByteArray digest = Sha256::hash(material);
    // The first eight digest bytes, highest first: six zero bytes, then 01 02, give 258. The
    // uint8_t cast keeps a byte of 0x80 or more from being sign-extended over the bits already
    // gathered.
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | uint8_t(digest[i]);
    return int64_t(key);
}

// New values for one screenshot; an empty field leaves its column untouched. A row whose name key
// matches while its summary key is stale carries nameRevision alone.
struct Rewrite {
    QString id;
    std::optional<int64_t> nameRevision;
    std::optional<int64_t> summaryRevision;
    std::optional<int64_t> stashKey;
};

} // namespace

void ContentKeysMigration::migrate(SqlConnection &db)
{
    std::vector<Rewrite> rewrites;
    {
        SqlStatement rows = db.prepare(QStringLiteral(
            "SELECT s.*, x.contentKey AS retiredStashKey FROM screenshot s LEFT JOIN screenshot_index_sync x "
            "ON x.screenshotId = s.id WHERE s.generatedNameRevision != 0 OR s.aiSummaryRevision != 0 "
            "OR x.screenshotId IS NOT NULL"));
        const int stashColumn = rows.columnIndex(QStringLiteral("retiredStashKey"));
        std::optional<ScreenshotRow::Layout> layout;
        while (rows.step()) {
            if (!layout)
                layout.emplace(rows);
            std::optional<Screenshot> shot;
            try {
                shot = ScreenshotRow::decode(rows, *layout);
            } catch (const SqlError &) {
                continue;
            }
            const int64_t retired = retiredKey(*shot);
            Rewrite rewrite { uuidText(shot->id()), {}, {}, {} };
            // The new name key takes just the id and digest, whereas the retired key also covered
            // the edit time and annotations.
            if (shot->generatedNameRevision == retired)
                rewrite.nameRevision = contentKey(shot->id(), shot->sha256);
            const int64_t indexKey = indexContentKey(*shot);
            if (shot->aiSummaryRevision == retired)
                rewrite.summaryRevision = indexKey;
            // The LEFT JOIN gives NULL for a screenshot without an index-sync row, hence the null
            // test before the integer is read.
            if (!rows.isNull(stashColumn) && rows.column<int64_t>(stashColumn) == retired)
                rewrite.stashKey = indexKey;
            if (rewrite.nameRevision || rewrite.summaryRevision || rewrite.stashKey)
                rewrites.push_back(std::move(rewrite));
        }
    }
    int64_t names = 0;
    int64_t summaries = 0;
    int64_t stashes = 0;
    for (const Rewrite &rewrite : rewrites) {
        if (rewrite.nameRevision) {
            names
                += db.execute(QStringLiteral("UPDATE screenshot SET generatedNameRevision = ? WHERE id = ?"),
                    *rewrite.nameRevision, rewrite.id);
        }
        if (rewrite.summaryRevision) {
            summaries
                += db.execute(QStringLiteral("UPDATE screenshot SET aiSummaryRevision = ? WHERE id = ?"),
                    *rewrite.summaryRevision, rewrite.id);
        }
        if (rewrite.stashKey) {
            stashes += db.execute(
                QStringLiteral("UPDATE screenshot_index_sync SET contentKey = ? WHERE screenshotId = ?"),
                *rewrite.stashKey, rewrite.id);
        }
    }
    if (names + summaries + stashes > 0) {
        qCInfo(lcPersistence,
            "migrate v5: moved %lld name revision(s), %lld summary revision(s) and %lld index stash key(s) "
            "to "
            "the shared content keys",
            qlonglong(names), qlonglong(summaries), qlonglong(stashes));
    }
}

} // namespace tessaly
