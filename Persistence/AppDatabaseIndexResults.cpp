// AppDatabase: the index-result write and the standalone artifact upsert.
#include "Persistence/AppDatabase.h"

#include "Core/Uuid.h"
#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/Sql/SqlConnection.h"

#include <QStringList>

#include <cmath>
#include <vector>

namespace tessaly {

namespace {

const char *const readCurrentValues
    = "SELECT s.ocrText, s.tagsJSON, s.ocrLinesJSON, s.salientRectJSON, s.featurePrint, s.sentenceEmbedding, "
      "s.aestheticsScore, " TESSALY_SAFE_SEARCH_TEXT("a", "s") ", a.safeTagsJSON, "
      TESSALY_SAFE_OCR_LINES("a", "s") ", a.safeGeneratedName, "
      "a.safeFeaturePrint, a.safeSalientRectJSON, a.safeSentenceEmbedding, a.safeTablesJSON, "
      "a.safeBarcodesJSON, "
      "a.intelligenceVersion, a.status, a.needsReindexing FROM screenshot s LEFT JOIN "
      "screenshot_intelligence_artifact a ON a.screenshotId = s.id WHERE s.id = ? AND s.contentRevision = ?";

const char *const artifactUpsert
    = "INSERT INTO screenshot_intelligence_artifact (screenshotId, contentRevision, intelligenceVersion, "
      "safeSearchText, safeTagsJSON, safeOcrLinesJSON, safeBarcodesJSON, safeGeneratedName, "
      "safeFeaturePrint, "
      "safeSalientRectJSON, safeSentenceEmbedding, safeTablesJSON, language, status, needsReindexing, "
      "updatedAt) "
      "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP "
      "WHERE EXISTS ( SELECT 1 FROM screenshot WHERE id = ? AND contentRevision = ? AND trashedAt IS NULL ) "
      "ON CONFLICT(screenshotId) DO UPDATE SET contentRevision = excluded.contentRevision, "
      "intelligenceVersion = excluded.intelligenceVersion, safeSearchText = excluded.safeSearchText, "
      "safeTagsJSON = excluded.safeTagsJSON, safeOcrLinesJSON = excluded.safeOcrLinesJSON, "
      "safeBarcodesJSON = excluded.safeBarcodesJSON, safeGeneratedName = excluded.safeGeneratedName, "
      "safeFeaturePrint = excluded.safeFeaturePrint, safeSalientRectJSON = excluded.safeSalientRectJSON, "
      "safeSentenceEmbedding = excluded.safeSentenceEmbedding, safeTablesJSON = excluded.safeTablesJSON, "
      "language = excluded.language, status = excluded.status, needsReindexing = excluded.needsReindexing, "
      "updatedAt = CURRENT_TIMESTAMP "
      "WHERE (SELECT contentRevision FROM screenshot WHERE id = excluded.screenshotId) = "
      "excluded.contentRevision";

// After the upsert: the safe text and lines that equal the screenshot's are stored as the mark.
const char *const safeCopiesCompact = "UPDATE screenshot_intelligence_artifact SET " TESSALY_SAFE_COPIES_COMPACT
                                      " WHERE screenshotId = ? AND (typeof(safeSearchText) = 'text' OR "
                                      "typeof(safeOcrLinesJSON) = 'text')";

const char *const searchRowRefresh
    = "UPDATE screenshot_fts SET ocrText = tessalyLower((SELECT " TESSALY_SAFE_SEARCH_TEXT("a", "s")
      " FROM screenshot_intelligence_artifact AS a JOIN screenshot AS s ON s.id = a.screenshotId WHERE "
      "a.screenshotId = ?)), tagsText = tessalyFoldTags((SELECT "
      "safeTagsJSON "
      "FROM screenshot_intelligence_artifact WHERE screenshotId = ?)), generatedName = COALESCE( "
      "tessalyLower((SELECT safeGeneratedName FROM screenshot_intelligence_artifact WHERE screenshotId = "
      "?)), "
      "tessalyFallbackTitle((SELECT createdAt FROM screenshot WHERE id = ?)) ) WHERE rowid = (SELECT rowid "
      "FROM "
      "screenshot WHERE id = ?)";

const char *const flagOnlyUpdate
    = "UPDATE screenshot_intelligence_artifact SET needsReindexing = ? WHERE screenshotId = ? AND EXISTS ( "
      "SELECT 1 "
      "FROM screenshot WHERE id = ? AND contentRevision = ? AND trashedAt IS NULL )";

// The columns the index-result write can change that the screenshot update trigger watches.
bool isTriggerWatched(const QString &column)
{
    static const QStringList triggerWatchedColumns { QStringLiteral("ocrText"), QStringLiteral("tagsJSON"),
        QStringLiteral("ocrLinesJSON"), QStringLiteral("featurePrint") };
    return triggerWatchedColumns.contains(column);
}

template<class T>
SqlValue valueOf(const std::optional<T> &value)
{
    return value ? SqlValue(*value) : SqlValue();
}

// The column values of the current row, by their position in readCurrentValues.
enum class Current {
    ocrText,
    tagsJSON,
    ocrLinesJSON,
    salientRectJSON,
    featurePrint,
    sentenceEmbedding,
    aestheticsScore,
    safeSearchText,
    safeTagsJSON,
    safeOcrLinesJSON,
    safeGeneratedName,
    safeFeaturePrint,
    safeSalientRectJSON,
    safeSentenceEmbedding,
    safeTablesJSON,
    safeBarcodesJSON,
    intelligenceVersion,
    status,
    needsReindexing,
    count
};

struct CurrentRow {
    std::vector<SqlValue> values;
    const SqlValue &operator[](Current column) const { return values[size_t(column)]; }
};

struct Assignment {
    QString column;
    SqlValue value;
};

bool sameScore(const std::optional<double> &next, const SqlValue &stored)
{
    if (!next)
        return stored.isNull();
    double storedValue;
    if (stored.type() == SqlValue::Type::Real)
        storedValue = stored.toDouble();
    else if (stored.type() == SqlValue::Type::Integer)
        storedValue = double(stored.toInt64());
    else
        return false;
    return storedValue == *next; // NaN never equals, so it is always written
}

// Steps 2 to 4: the assignments for the screenshot row, in their fixed order.
std::vector<Assignment> plainAssignments(const AppDatabase::IndexResultWrite &w, const CurrentRow &current)
{
    std::vector<Assignment> list;
    const auto assignIfChanged = [&](const char *column, Current index, SqlValue next) {
        if (!(next == current[index]))
            list.push_back({ QString::fromLatin1(column), std::move(next) });
    };
    const SqlValue nextText = valueOf(w.ocrText);
    if (!(nextText == current[Current::ocrText])) {
        list.push_back({ QStringLiteral("ocrText"), nextText });
        list.push_back({ QStringLiteral("ocrIndexed"), SqlValue(w.ocrText.has_value()) });
    }
    assignIfChanged("tagsJSON", Current::tagsJSON, valueOf(w.tagsJSON));
    assignIfChanged("ocrLinesJSON", Current::ocrLinesJSON, valueOf(w.ocrLinesJSON));
    assignIfChanged("salientRectJSON", Current::salientRectJSON, valueOf(w.salientRectJSON));
    if (!sameScore(w.aestheticsScore, current[Current::aestheticsScore]))
        list.push_back({ QStringLiteral("aestheticsScore"), valueOf(w.aestheticsScore) });
    if (w.clearFeaturePrint) {
        if (!current[Current::featurePrint].isNull())
            list.push_back({ QStringLiteral("featurePrint"), SqlValue() });
    } else if (w.featurePrintData) {
        assignIfChanged("featurePrint", Current::featurePrint, SqlValue(*w.featurePrintData));
    }
    if (w.sentenceEmbeddingData)
        assignIfChanged("sentenceEmbedding", Current::sentenceEmbedding, SqlValue(*w.sentenceEmbeddingData));
    return list;
}

bool safeValuesDiffer(const AppDatabase::IndexResultWrite &w, const CurrentRow &current)
{
    const std::pair<SqlValue, Current> pairs[] = {
        { valueOf(w.safeSearchText), Current::safeSearchText },
        { valueOf(w.safeTagsJSON), Current::safeTagsJSON },
        { valueOf(w.safeOcrLinesJSON), Current::safeOcrLinesJSON },
        { valueOf(w.safeGeneratedName), Current::safeGeneratedName },
        { valueOf(w.safeFeaturePrint), Current::safeFeaturePrint },
        { valueOf(w.safeSalientRectJSON), Current::safeSalientRectJSON },
        { valueOf(w.safeSentenceEmbedding), Current::safeSentenceEmbedding },
        { valueOf(w.safeTablesJSON), Current::safeTablesJSON },
        { valueOf(w.safeBarcodesJSON), Current::safeBarcodesJSON },
    };
    for (const auto &[next, index] : pairs) {
        if (!(next == current[index]))
            return true;
    }
    return false;
}

void updateScreenshot(
    SqlConnection &db, const QString &id, int64_t contentRevision, const std::vector<Assignment> &assignments)
{
    QStringList sets;
    for (const Assignment &assignment : assignments)
        sets.append(QStringLiteral("\"%1\" = ?").arg(assignment.column));
    SqlStatement update = db.prepare(QStringLiteral("UPDATE \"screenshot\" SET %1 WHERE \"id\" = ? AND "
                                                    "\"contentRevision\" = ?")
                                         .arg(sets.join(QStringLiteral(", "))));
    int index = 0;
    for (const Assignment &assignment : assignments)
        update.bind(++index, assignment.value);
    update.bind(++index, id);
    update.bind(++index, contentRevision);
    update.execute();
}

struct SafeValues {
    std::optional<QString> safeSearchText, safeTagsJSON, safeOcrLinesJSON, safeBarcodesJSON,
        safeGeneratedName;
    std::optional<QByteArray> safeFeaturePrint;
    std::optional<QString> safeSalientRectJSON;
    std::optional<QByteArray> safeSentenceEmbedding;
    std::optional<QString> safeTablesJSON, language;
};

void upsertArtifactAndRefresh(SqlConnection &db, const QString &id, int64_t contentRevision,
    int64_t intelligenceVersion, const SafeValues &v, const QString &status, bool needsReindexing)
{
    SqlStatement &upsert = db.cachedStatement(QString::fromLatin1(artifactUpsert));
    upsert.bindAll(id, contentRevision, intelligenceVersion, v.safeSearchText, v.safeTagsJSON,
        v.safeOcrLinesJSON, v.safeBarcodesJSON, v.safeGeneratedName, v.safeFeaturePrint,
        v.safeSalientRectJSON, v.safeSentenceEmbedding, v.safeTablesJSON, v.language, status, needsReindexing,
        id, contentRevision);
    upsert.execute();
    SqlStatement &compact = db.cachedStatement(QString::fromLatin1(safeCopiesCompact));
    compact.bindAll(id);
    compact.execute();
    SqlStatement &refresh = db.cachedStatement(QString::fromLatin1(searchRowRefresh));
    refresh.bindAll(id, id, id, id, id);
    refresh.execute();
}

} // namespace

bool AppDatabase::writeIndexResult(SqlConnection &db, const QUuid &screenshotId, int64_t contentRevision,
    const IndexResultWrite &w, int64_t intelligenceVersion, const QString &status, bool needsReindexing,
    const std::optional<LocalIndexStash> &stash)
{
    const QString id = uuidText(screenshotId);
    CurrentRow current;
    {
        SqlStatement &read = db.cachedStatement(QString::fromLatin1(readCurrentValues));
        read.bindAll(id, contentRevision);
        if (!read.step())
            return false;
        for (int i = 0; i < int(Current::count); ++i)
            current.values.push_back(read.value(i));
        read.reset();
    }
    const std::vector<Assignment> assignments = plainAssignments(w, current);
    bool touched = false;
    for (const Assignment &assignment : assignments)
        touched = touched || isTriggerWatched(assignment.column);
    if (!assignments.empty())
        updateScreenshot(db, id, contentRevision, assignments);

    const SqlValue &storedStatus = current[Current::status];
    const SqlValue &storedVersion = current[Current::intelligenceVersion];
    const SqlValue &storedFlag = current[Current::needsReindexing];
    const bool rewrite = storedStatus.isNull() || !(storedStatus == SqlValue(status))
        || storedVersion.isNull() || !(storedVersion == SqlValue(intelligenceVersion))
        || safeValuesDiffer(w, current) || touched;
    if (rewrite) {
        const SafeValues safe { w.safeSearchText, w.safeTagsJSON, w.safeOcrLinesJSON, w.safeBarcodesJSON,
            w.safeGeneratedName, w.safeFeaturePrint, w.safeSalientRectJSON, w.safeSentenceEmbedding,
            w.safeTablesJSON, std::nullopt };
        upsertArtifactAndRefresh(db, id, contentRevision, intelligenceVersion, safe, status, needsReindexing);
    } else if (storedFlag.isNull() || !(storedFlag == SqlValue(needsReindexing))) {
        SqlStatement &update = db.cachedStatement(QString::fromLatin1(flagOnlyUpdate));
        update.bindAll(needsReindexing, id, id, contentRevision);
        update.execute();
    }
    if (stash)
        upsertLocalIndexStash(db, screenshotId, contentRevision, *stash);
    return true;
}

QCoro::Task<bool> AppDatabase::writeIndexResult(QUuid id, int64_t contentRevision, IndexResultWrite result,
    int64_t intelligenceVersion, QString status, bool needsReindexing, std::optional<LocalIndexStash> stash)
{
    auto step = [=](SqlConnection &db) {
        return writeIndexResult(
            db, id, contentRevision, result, intelligenceVersion, status, needsReindexing, stash);
    };
    QCoro::Task<bool> writing = m_dbWriter->write(std::move(step));
    co_return co_await std::move(writing);
}

QCoro::Task<void> AppDatabase::upsertIntelligenceArtifact(QUuid id, int64_t contentRevision,
    int64_t intelligenceVersion, std::optional<QString> safeSearchText, std::optional<QString> safeTagsJSON,
    std::optional<QString> safeOcrLinesJSON, std::optional<QString> safeBarcodesJSON,
    std::optional<QString> safeGeneratedName, std::optional<QByteArray> safeFeaturePrint,
    std::optional<QString> safeSalientRectJSON, std::optional<QByteArray> safeSentenceEmbedding,
    std::optional<QString> safeTablesJSON, std::optional<QString> language, QString status,
    bool needsReindexing)
{
    const SafeValues safe { safeSearchText, safeTagsJSON, safeOcrLinesJSON, safeBarcodesJSON,
        safeGeneratedName, safeFeaturePrint, safeSalientRectJSON, safeSentenceEmbedding, safeTablesJSON,
        language };
    auto step = [idText = uuidText(id), contentRevision, intelligenceVersion, safe, status, needsReindexing](
                    SqlConnection &db) {
        upsertArtifactAndRefresh(
            db, idText, contentRevision, intelligenceVersion, safe, status, needsReindexing);
    };
    QCoro::Task<void> writing = m_dbWriter->write(std::move(step));
    co_await std::move(writing);
}

} // namespace tessaly
