// The writing half of ScreenshotRow: encoding a record into column values, and the insert,
// update, save and delete statements built from them.
#include "Persistence/ScreenshotRow.h"

#include "Core/DateText.h"
#include "Core/Json.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/PersistenceLogging.h"
#include "Persistence/Sql/SqlConnection.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace tessaly {

namespace {

using Column = ScreenshotRow::Column;

// NULL stands for an absent text. A present one, even an empty one, is handed to SqlValue as it
// is.
SqlValue textValue(const std::optional<QString> &text)
{
    return text ? SqlValue(*text) : SqlValue();
}

SqlValue bytesValue(const std::optional<QByteArray> &bytes)
{
    return bytes ? SqlValue(*bytes) : SqlValue();
}

// An invalid QDateTime has no text to store, so it becomes NULL. The overload for optional dates
// passes through here, so an absent date and a present but invalid one are stored alike.
SqlValue dateValue(const QDateTime &when)
{
    return when.isValid() ? SqlValue(databaseDateText(when)) : SqlValue();
}

SqlValue dateValue(const std::optional<QDateTime> &when)
{
    return when ? dateValue(*when) : SqlValue();
}

SqlValue fileNameValue(const std::optional<QString> &path)
{
    return path ? SqlValue(AppFileLocations::fileName(*path)) : SqlValue();
}

// A failed write yields NULL instead of an error, so one column that cannot be encoded does not
// stop the whole row. The caller cannot tell that NULL from an absent value. The UTF-8 bytes are
// turned into a QString so that the column holds text and not a BLOB.
SqlValue jsonValue(const JsonValue &json)
{
    Result<QByteArray> written = writeJson(json, JsonWriteOptions::compact());
    return written ? SqlValue(QString::fromUtf8(*written)) : SqlValue();
}

// This does not go through jsonValue() because a failure here has to be logged with the id of the
// screenshot. Absent annotations give NULL without a log line.
SqlValue annotationsValue(const Screenshot &s)
{
    if (!s.annotations)
        return {};
    Result<QByteArray> written = encodeStrokesJSON(*s.annotations);
    if (written)
        return SqlValue(QString::fromUtf8(*written));
    qCWarning(lcPersistence).noquote() << QStringLiteral("annotations encode failed for %1: %2")
                                              .arg(uuidText(s.id()), written.error().message);
    return {};
}

// The annotation text a new row gets for a record whose stored annotations could not be read:
// the strokes that could, followed by one element that is no stroke. Every reader (the
// triggers, the record, other devices) then keeps treating the screenshot as redacted, as the
// record says, instead of seeing it as free of annotations.
SqlValue unreadableAnnotationsValue(const Screenshot &s)
{
    JsonValue::Array elements;
    if (s.annotations) {
        for (const Stroke &stroke : *s.annotations)
            elements.push_back(stroke.toJson());
    }
    // The extra element is a JSON null: two readable strokes give an array of three elements, and
    // no readable stroke gives "[null]".
    elements.push_back(JsonValue());
    Result<QByteArray> written = writeJson(JsonValue(std::move(elements)), JsonWriteOptions::compact());
    // One stroke that cannot be written makes the whole array fail. The marker is then stored
    // alone, so this column is never NULL for a record with unreadable annotations.
    return SqlValue(written ? QString::fromUtf8(*written) : QStringLiteral("[null]"));
}

// The four keys are part of the stored format. Renaming one would leave the rows already written
// with the old key.
JsonValue salientRectJson(const Rect &rect)
{
    JsonValue object = JsonValue::object();
    object.insert(QStringLiteral("x"), rect.x);
    object.insert(QStringLiteral("y"), rect.y);
    object.insert(QStringLiteral("width"), rect.width);
    object.insert(QStringLiteral("height"), rect.height);
    return object;
}

SqlValue tagsValue(const std::optional<std::vector<QString>> &tags)
{
    // An empty tag list is stored as NULL, the same as no list, so the difference is lost on
    // reading. ocrLinesValue() does keep it: an empty list of lines is written as "[]".
    if (!tags || tags->empty())
        return {};
    JsonValue::Array array;
    for (const QString &tag : *tags)
        array.emplace_back(tag);
    return jsonValue(JsonValue(std::move(array)));
}

SqlValue ocrLinesValue(const std::optional<std::vector<OCRLine>> &lines)
{
    if (!lines)
        return {};
    JsonValue::Array array;
    for (const OCRLine &line : *lines)
        array.push_back(line.toJson());
    return jsonValue(JsonValue(std::move(array)));
}

// The name is put between the quotes without escaping, so a column name must not contain a double
// quote itself.
QString quoted(Column column)
{
    return QLatin1Char('"') + ScreenshotRow::columnName(column) + QLatin1Char('"');
}

// The insert of `rows` rows: one parenthesised list of placeholders per row.
QString insertSql(int rows)
{
    QStringList placeholders;
    for (int i = 0; i < ScreenshotRow::columnCount; ++i)
        placeholders.append(QStringLiteral("?"));
    // Two rows need 86 placeholders, 43 for each. The column list comes from selectList(), which
    // must stay in the order of the Column enumeration, or the values bound by position would land
    // in the wrong columns.
    const QString row = QLatin1Char('(') + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values.append(row);
    return QStringLiteral("INSERT INTO \"screenshot\" (%1) VALUES %2")
        .arg(ScreenshotRow::selectList(), values.join(QStringLiteral(", ")));
}

// Rows per statement of insertAll(): few enough that the placeholders stay far below SQLite's
// limit, and that the statements for the shorter remainders stay few in the statement cache.
constexpr int kRowsPerInsert = 25;

// The values for a new row differ from encode() in one case: with unreadable annotations, encode()
// would store only the strokes that could be read, or NULL, and the row would no longer show that
// something else was there. update() handles the same case by leaving the column out.
std::vector<SqlValue> insertedValues(const Screenshot &screenshot)
{
    std::vector<SqlValue> values = ScreenshotRow::encode(screenshot);
    if (screenshot.annotationsUnreadable)
        values[size_t(Column::annotationsJSON)] = unreadableAnnotationsValue(screenshot);
    return values;
}

// Columns set by a full update, in record order.
std::vector<Column> updatedColumns(bool withAnnotations)
{
    std::vector<Column> columns;
    // Column 0 is the id, which identifies the row in the WHERE clause and is not assigned. That
    // leaves 42 columns, or 41 without the annotations.
    for (int i = 1; i < ScreenshotRow::columnCount; ++i) {
        const auto column = Column(i);
        if (column != Column::annotationsJSON || withAnnotations)
            columns.push_back(column);
    }
    return columns;
}

// The placeholder for the id comes last, after those of the assignments, and update() has to bind
// in that same order.
QString updateSql(const std::vector<Column> &columns)
{
    QStringList assignments;
    for (Column column : columns)
        assignments.append(quoted(column) + QStringLiteral(" = ?"));
    return QStringLiteral("UPDATE \"screenshot\" SET %1 WHERE \"id\" = ?")
        .arg(assignments.join(QStringLiteral(", ")));
}

} // namespace

std::vector<SqlValue> ScreenshotRow::encode(const Screenshot &s)
{
    // Slots start as NULL and are filled by column, not by position, so the order of the calls
    // below does not matter. A column added to the enumeration also needs columnCount raised and a
    // call here, or it is written as NULL. The ocrIndexed flag is derived: it is true exactly when
    // the record has an ocrText.
    std::vector<SqlValue> v(columnCount);
    const auto set = [&v](Column column, SqlValue value) { v[size_t(column)] = std::move(value); };
    set(Column::id, uuidText(s.id()));
    set(Column::source, toString(s.source));
    set(Column::sourceLocalId, s.sourceLocalId);
    set(Column::sha256, s.sha256);
    set(Column::createdAt, dateValue(s.createdAt));
    set(Column::width, s.width);
    set(Column::height, s.height);
    set(Column::thumbnailPath, fileNameValue(s.thumbnailPath));
    set(Column::originalPath, fileNameValue(s.originalPath));
    set(Column::hiThumbPath, fileNameValue(s.hiThumbPath));
    set(Column::lastAccessedAt, dateValue(s.lastAccessedAt));
    set(Column::deviceMetadataJSON, s.deviceMetadata ? jsonValue(s.deviceMetadata->toJson()) : SqlValue());
    set(Column::cloudRecordId, textValue(s.cloudRecordId));
    set(Column::syncState, toString(s.syncState));
    set(Column::trashedAt, dateValue(s.trashedAt));
    set(Column::syncAttempts, s.syncAttempts);
    set(Column::syncPermanentlyFailed, s.syncPermanentlyFailed);
    set(Column::thumbnailSynced, s.thumbnailSynced);
    set(Column::originalConfirmedOnServer, s.originalConfirmedOnServer);
    set(Column::annotationsJSON, annotationsValue(s));
    set(Column::editedAt, dateValue(s.editedAt));
    set(Column::ocrText, textValue(s.ocrText));
    set(Column::ocrIndexed, s.ocrText.has_value());
    set(Column::tagsJSON, tagsValue(s.tags));
    set(Column::ocrLinesJSON, ocrLinesValue(s.ocrLines));
    set(Column::generatedName, textValue(s.generatedName));
    set(Column::generatedNameRevision, s.generatedNameRevision);
    set(Column::isPrivate, s.isPrivate);
    set(Column::featurePrint, bytesValue(s.featurePrint));
    set(Column::salientRectJSON, s.salientRect ? jsonValue(salientRectJson(*s.salientRect)) : SqlValue());
    set(Column::sentenceEmbedding, bytesValue(s.sentenceEmbedding));
    set(Column::aestheticsScore, s.aestheticsScore ? SqlValue(*s.aestheticsScore) : SqlValue());
    set(Column::isShared, s.isShared);
    set(Column::sharedCanEdit, s.sharedCanEdit);
    set(Column::shareRecordName, textValue(s.shareRecordName));
    set(Column::sharedOut, s.sharedOut);
    set(Column::ckSystemFields, bytesValue(s.ckSystemFields));
    set(Column::contentRevision, s.contentRevision);
    set(Column::originalIsPlaceholder, s.originalIsPlaceholder);
    set(Column::originalUpgradeAttempts, s.originalUpgradeAttempts);
    set(Column::aiSummary, textValue(s.aiSummary));
    set(Column::aiSummaryRevision, s.aiSummaryRevision);
    set(Column::photosEditAppliedAt, dateValue(s.photosEditAppliedAt));
    return v;
}

void ScreenshotRow::insert(SqlConnection &db, const Screenshot &screenshot)
{
    // A single record takes the path of a batch of one, so both share the SQL text and the
    // treatment of unreadable annotations.
    const Screenshot *const one[] = { &screenshot };
    insertAll(db, one);
}

void ScreenshotRow::insertAll(SqlConnection &db, std::span<const Screenshot *const> screenshots)
{
    // The texts for 1 to 25 rows are built once, on the first call, and the text for n rows sits
    // at index n - 1.
    static const std::array<QString, kRowsPerInsert> sqls = [] {
        std::array<QString, kRowsPerInsert> texts;
        for (int rows = 1; rows <= kRowsPerInsert; ++rows)
            texts[size_t(rows - 1)] = insertSql(rows);
        return texts;
    }();
    // Sixty records become statements of 25, 25 and 10 rows; an empty span runs none. If a later
    // statement fails, the rows of the earlier ones stay unless the caller has a transaction to
    // roll back.
    for (size_t first = 0; first < screenshots.size(); first += kRowsPerInsert) {
        const size_t rows = std::min(screenshots.size() - first, size_t(kRowsPerInsert));
        SqlStatement &statement = db.cachedStatement(sqls[rows - 1]);
        // Parameters count from 1 and run on across the rows of one statement, so its second row
        // starts at parameter 44.
        int index = 0;
        for (size_t row = first; row < first + rows; ++row) {
            const std::vector<SqlValue> values = insertedValues(*screenshots[row]);
            for (int i = 0; i < columnCount; ++i)
                statement.bind(++index, values[size_t(i)]);
        }
        statement.execute();
    }
}

bool ScreenshotRow::update(SqlConnection &db, const Screenshot &screenshot)
{
    static const std::vector<Column> allColumns = updatedColumns(true);
    static const std::vector<Column> keepingAnnotations = updatedColumns(false);
    static const QString allSql = updateSql(allColumns);
    static const QString keepingAnnotationsSql = updateSql(keepingAnnotations);
    const bool keep = screenshot.annotationsUnreadable;
    const std::vector<Column> &columns = keep ? keepingAnnotations : allColumns;
    const std::vector<SqlValue> values = encode(screenshot);
    SqlStatement &statement = db.cachedStatement(keep ? keepingAnnotationsSql : allSql);
    int index = 0;
    // Values are looked up by column, so leaving out the annotations does not shift the ones after
    // them.
    for (Column column : columns)
        statement.bind(++index, values[size_t(column)]);
    // The id takes the parameter after the assignments: number 43 in a full update, 42 when the
    // annotations are kept.
    statement.bind(++index, values[size_t(Column::id)]);
    return statement.execute() > 0;
}

void ScreenshotRow::save(SqlConnection &db, const Screenshot &screenshot)
{
    // Updating first lets an existing row keep annotation text that this record could not read.
    // Only when no row has the id does the insert write the marker text instead.
    if (!update(db, screenshot))
        insert(db, screenshot);
}

bool ScreenshotRow::deleteRow(SqlConnection &db, const QUuid &id)
{
    // The id is compared as text, so it has to go through uuidText() to match the form encode()
    // stored.
    return db.execute(QStringLiteral("DELETE FROM \"screenshot\" WHERE \"id\" = ?"), uuidText(id)) > 0;
}

} // namespace tessaly
