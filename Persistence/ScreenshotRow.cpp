/*
 * Decodes rows of a screenshot query into Screenshot values. A Layout maps known columns to their
 * positions in the statement, RowReader fetches typed values through it, and decode runs one
 * reader per group of fields, the id first because its text names the row in later messages.
 * Failures have two strengths. A wrong storage type, or a required value that is NULL or missing,
 * throws SqlError, with an exception for annotation bytes; JSON, path or enumeration text that
 * cannot be understood costs only that field. The record of unknown texts already logged is shared
 * between threads under a mutex.
 */
#include "Persistence/ScreenshotRow.h"

#include "Core/Json.h"
#include "Core/PathComponent.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabaseSqlFunctions.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/PersistenceLogging.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/StoredOcrLinesReader.h"
#include "VisionTypes/KeyedCoding.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <sqlite3.h>

#include <cmath>

namespace tessaly {

namespace {

// Indexed by the numeric value of Column, so the order here must match that enum exactly; swapping
// two names would silently read one field from the other's column. A name too many fails to
// compile, but one too few leaves a null pointer in the last slot. selectList uses this order as
// well.
constexpr const char *columnNames[ScreenshotRow::columnCount] = {
    "id",
    "source",
    "sourceLocalId",
    "sha256",
    "createdAt",
    "width",
    "height",
    "thumbnailPath",
    "originalPath",
    "hiThumbPath",
    "lastAccessedAt",
    "deviceMetadataJSON",
    "cloudRecordId",
    "syncState",
    "trashedAt",
    "syncAttempts",
    "syncPermanentlyFailed",
    "thumbnailSynced",
    "originalConfirmedOnServer",
    "annotationsJSON",
    "editedAt",
    "ocrText",
    "ocrIndexed",
    "tagsJSON",
    "ocrLinesJSON",
    "generatedName",
    "generatedNameRevision",
    "isPrivate",
    "featurePrint",
    "salientRectJSON",
    "sentenceEmbedding",
    "aestheticsScore",
    "isShared",
    "sharedCanEdit",
    "shareRecordName",
    "sharedOut",
    "ckSystemFields",
    "contentRevision",
    "originalIsPlaceholder",
    "originalUpgradeAttempts",
    "aiSummary",
    "aiSummaryRevision",
    "photosEditAppliedAt",
};

using Column = ScreenshotRow::Column;

const QHash<QString, int> &columnNumbers()
{
    // SQLite matches column names without regard to ASCII case; so does the layout. Never
    // destroyed: a database thread may still decode a row while the process exits.
    static const auto *numbers = [] {
        auto *result = new QHash<QString, int>;
        // Keys are stored in lower case, "sourceLocalId" as "sourcelocalid", so a lookup must
        // lower its name first, as Layout does.
        for (int i = 0; i < ScreenshotRow::columnCount; ++i)
            result->insert(QString::fromLatin1(columnNames[i]).toLower(), i);
        return result;
    }();
    return *numbers;
}

void logError(const QString &message)
{
    qCWarning(lcPersistence).noquote() << message;
}

// The unknown enumeration texts already logged, per column. A library whose rows hold such a
// text reads it in every row of every query (thousands of lines for one fetched page, each a
// write to the log on the database's thread), and the line names the text either way. Only a
// few distinct texts are remembered: past that each is logged again rather than kept.
constexpr qsizetype kRememberedUnknownTexts = 64;

// The mutex guards the set; take it for every access, since rows may be decoded on several threads
// at once.
struct LoggedUnknownTexts {
    QMutex mutex;
    QSet<QString> texts;
};

LoggedUnknownTexts &loggedUnknownTexts()
{
    // Never destroyed: a database thread may still decode a row while the process exits.
    static auto *logged = new LoggedUnknownTexts;
    return *logged;
}

// True the first time `text` is met in `column` (and whenever too many texts were met already).
bool firstUnknownText(QLatin1String column, const QString &text)
{
    LoggedUnknownTexts &logged = loggedUnknownTexts();
    // The line break keeps column and text apart. No column name contains one, so two different
    // pairs cannot form the same key.
    const QString key = column + QLatin1Char('\n') + text;
    const QMutexLocker lock(&logged.mutex);
    if (logged.texts.contains(key))
        return false;
    // Once 64 texts are held, a new one is not stored and returns true at every meeting, while the
    // 64 stored ones stay silent.
    if (logged.texts.size() < kRememberedUnknownTexts)
        logged.texts.insert(key);
    return true;
}

// Reads one row's columns with the conversions and corruption rules of the mapping.
class RowReader {
public:
    // Keeps references only, so the statement and the layout must outlive the reader, and the
    // statement must stay on the same row while it is used.
    RowReader(const SqlStatement &row, const ScreenshotRow::Layout &layout)
        : m_row(row)
        , m_layout(layout)
    {
    }

    // Stands in for the id in messages until readId replaces it with the stored text.
    QString idText = QStringLiteral("?");

    // A column the query did not select has index -1 and is reported as Null. The typed readers
    // below check the type first, so they return nothing for it and never pass -1 to the
    // statement.
    SqlValue::Type type(Column column) const
    {
        const int index = m_layout.index(column);
        return index < 0 ? SqlValue::Type::Null : m_row.columnType(index);
    }

    // Because this never returns, the typed readers can end a switch branch with it and need no
    // return value there.
    [[noreturn]] void corrupt(Column column, const QString &problem) const
    {
        throw SqlError(SQLITE_ERROR,
            QStringLiteral("screenshot %1: column %2 %3")
                .arg(idText, ScreenshotRow::columnName(column), problem));
    }

    // Turns an optional read into a mandatory one. The value has been read already, so a wrong
    // storage type has thrown its own message before this sees it; what remains here is NULL or an
    // unselected column.
    template<class T>
    T required(Column column, std::optional<T> value) const
    {
        if (!value)
            corrupt(column, QStringLiteral("is NULL or missing"));
        return *std::move(value);
    }

    // The text of a column of type Text as SQLite holds it (see SqlStatement::utf8).
    QByteArrayView utf8(Column column) const { return m_row.utf8(m_layout.index(column)); }

    // Bytes are accepted as text when they convert as UTF-8. Numbers are refused rather than
    // formatted, so a misplaced value is noticed instead of becoming a text such as "12".
    std::optional<QString> text(Column column) const
    {
        switch (type(column)) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Text:
            return m_row.text(m_layout.index(column));
        case SqlValue::Type::Blob:
            if (auto text
                = AppDatabaseSqlFunctions::argumentText(SqlValue(m_row.blob(m_layout.index(column)))))
                return text;
            corrupt(column, QStringLiteral("holds bytes that are not UTF-8 text"));
        default:
            corrupt(column, QStringLiteral("holds a number where text is expected"));
        }
    }

    std::optional<int64_t> integer(Column column) const
    {
        const int index = m_layout.index(column);
        switch (type(column)) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Integer:
            return m_row.int64(index);
        case SqlValue::Type::Real: {
            // A real is taken only if it is whole: 3.0 gives 3, and 3.5 is corrupt. NaN fails the
            // first comparison because it equals nothing, and infinity fails the second. The bound
            // lies just below 2^63, about 9.223e18, so the conversion to int64_t stays in range.
            const double value = m_row.real(index);
            if (std::trunc(value) == value && std::fabs(value) < 9.2e18)
                return int64_t(value);
            corrupt(column, QStringLiteral("holds a fraction where an integer is expected"));
        }
        default:
            corrupt(column, QStringLiteral("holds text or bytes where an integer is expected"));
        }
    }

    // Any nonzero number is true, so 1, 2 and 0.5 all read as true.
    std::optional<bool> boolean(Column column) const
    {
        switch (type(column)) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Integer:
            return m_row.int64(m_layout.index(column)) != 0;
        case SqlValue::Type::Real:
            return m_row.real(m_layout.index(column)) != 0.0;
        default:
            corrupt(column, QStringLiteral("holds text or bytes where a Boolean is expected"));
        }
    }

    std::optional<double> real(Column column) const
    {
        switch (type(column)) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Integer:
        case SqlValue::Type::Real:
            return m_row.real(m_layout.index(column));
        default:
            corrupt(column, QStringLiteral("holds text or bytes where a number is expected"));
        }
    }

    // Text is accepted too and handed over as its bytes; only numbers are refused.
    std::optional<QByteArray> bytes(Column column) const
    {
        switch (type(column)) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Blob:
        case SqlValue::Type::Text:
            return m_row.blob(m_layout.index(column));
        default:
            corrupt(column, QStringLiteral("holds a number where bytes are expected"));
        }
    }

    std::optional<QDateTime> date(Column column) const
    {
        // May be -1 here, but it is not used until the Null case below has returned.
        const int index = m_layout.index(column);
        const SqlValue::Type kind = type(column);
        if (kind == SqlValue::Type::Null)
            return std::nullopt;
        // dateFromValue would also give nothing for bytes; testing them first lets the message
        // name the actual problem.
        if (kind == SqlValue::Type::Blob)
            corrupt(column, QStringLiteral("holds bytes where a date is expected"));
        if (auto when = ScreenshotRow::dateFromValue(m_row.value(index)))
            return when;
        corrupt(column, QStringLiteral("holds text that is not a date"));
    }

private:
    const SqlStatement &m_row;
    const ScreenshotRow::Layout &m_layout;
};

// A stored path rebuilt inside the current folder: the prefix plus its last component. A last
// component that could step out of the folder (".", "..", empty) gives no path.
std::optional<QString> rebuiltPath(const RowReader &reader, Column column, const QString &prefix)
{
    // Only the file name of the stored path is trusted to still apply: "/old/place/a.png" becomes
    // the prefix followed by "a.png". The folder part is dropped, so rows stay usable after the
    // folder has moved.
    const std::optional<QString> stored = reader.text(column);
    if (!stored)
        return std::nullopt;
    const QString name = AppFileLocations::fileName(*stored);
    if (!isSinglePathComponent(name)) {
        logError(QStringLiteral("%1 for %2 is not a file name — ignored")
                     .arg(ScreenshotRow::columnName(column), reader.idText));
        return std::nullopt;
    }
    return prefix + name;
}

// Unreadable JSON is logged and gives no metadata, leaving the rest of the row intact. A number in
// the column still throws, from reader.text.
std::optional<DeviceMetadata> readDeviceMetadata(const RowReader &reader)
{
    const std::optional<QString> text = reader.text(Column::deviceMetadataJSON);
    if (!text)
        return std::nullopt;
    Result<JsonValue> json = parseJson(text->toUtf8());
    // A parse error is carried over into the metadata result, so bad syntax and a wrong shape both
    // end in the one log line below.
    Result<DeviceMetadata> metadata
        = json ? DeviceMetadata::fromJson(*json) : Result<DeviceMetadata>(json.error());
    if (metadata)
        return *std::move(metadata);
    logError(QStringLiteral("deviceMetadataJSON decode failed for %1: %2")
                 .arg(reader.idText, metadata.error().message));
    return std::nullopt;
}

// Keeps "no annotations" apart from "annotations that could not be read". NULL or empty text
// leaves both fields clear, whereas a failed decode leaves annotations absent and sets
// annotationsUnreadable. Code that shows the image must look at the flag too, or a lost redaction
// would pass for none.
void readAnnotations(const RowReader &reader, Screenshot &s)
{
    s.annotations.reset();
    s.annotationsUnreadable = false;
    QString failure;
    std::optional<QString> text;
    try {
        text = reader.text(Column::annotationsJSON);
    } catch (const SqlError &) {
        // Only bytes that are not UTF-8 are turned into the unreadable state. A number in the
        // column is rethrown and fails the whole row, as in other text columns.
        if (reader.type(Column::annotationsJSON) != SqlValue::Type::Blob)
            throw;
        failure = QStringLiteral("annotationsJSON is not UTF-8");
    }
    if (failure.isEmpty()) {
        if (!text || text->isEmpty())
            return;
        Result<FailableStrokes> decoded = decodeStrokesJSON(text->toUtf8());
        if (decoded) {
            // The strokes that did decode are kept even when others were dropped: with five stored
            // and one undecodable, four remain and the flag is set as well.
            s.annotations = std::move(decoded->strokes);
            if (decoded->droppedCount > 0) {
                // Whatever the lost strokes hid must stay hidden.
                logError(QStringLiteral("annotations: %1 stroke(s) undecodable for %2 — treated as redacted")
                             .arg(qulonglong(decoded->droppedCount))
                             .arg(reader.idText));
                s.annotationsUnreadable = true;
            }
            return;
        }
        failure = decoded.error().message;
    }
    logError(QStringLiteral("annotations decode failed for %1: %2").arg(reader.idText, failure));
    s.annotationsUnreadable = true;
}

// NULL and undecodable tags both come back as absent; only the log line tells them apart.
std::optional<std::vector<QString>> readTags(const RowReader &reader)
{
    const std::optional<QString> text = reader.text(Column::tagsJSON);
    if (!text)
        return std::nullopt;
    Result<JsonValue> json = parseJson(text->toUtf8());
    Result<std::vector<QString>> tags = json ? keyed::Coder<std::vector<QString>>::decode(*json)
                                             : Result<std::vector<QString>>(json.error());
    if (tags)
        return *std::move(tags);
    logError(QStringLiteral("tagsJSON decode failed for %1: %2").arg(reader.idText, tags.error().message));
    return std::nullopt;
}

std::optional<std::vector<OCRLine>> readOcrLines(const RowReader &reader)
{
    // A search page reads these for every row it shows: the stored shape is read straight
    // from SQLite's bytes, and only anything else goes the general way below.
    if (reader.type(Column::ocrLinesJSON) == SqlValue::Type::Text) {
        // No result here means the text is not in the stored shape, not that it is invalid, so
        // control falls through to the general parser, which decides and logs. Bytes also take
        // that route, since utf8 is for Text columns only.
        if (auto lines = StoredOcrLinesReader::read(reader.utf8(Column::ocrLinesJSON)))
            return lines;
    }
    const std::optional<QString> text = reader.text(Column::ocrLinesJSON);
    if (!text)
        return std::nullopt;
    Result<JsonValue> json = parseJson(text->toUtf8());
    Result<std::vector<OCRLine>> lines = json ? keyed::Coder<std::vector<OCRLine>>::decode(*json)
                                              : Result<std::vector<OCRLine>>(json.error());
    if (lines)
        return *std::move(lines);
    logError(
        QStringLiteral("ocrLinesJSON decode failed for %1: %2").arg(reader.idText, lines.error().message));
    return std::nullopt;
}

// The four named numbers, or nothing (silently) for anything else.
std::optional<Rect> readSalientRect(const RowReader &reader)
{
    const std::optional<QString> text = reader.text(Column::salientRectJSON);
    if (!text)
        return std::nullopt;
    const Result<JsonValue> json = parseJson(text->toUtf8());
    const JsonValue::Object *object = json ? json->toObject() : nullptr;
    if (!object)
        return std::nullopt;
    for (const auto &member : *object) {
        if (!member.second.isNumber())
            return std::nullopt;
    }
    const JsonValue *x = json->find(u"x");
    const JsonValue *y = json->find(u"y");
    const JsonValue *width = json->find(u"width");
    const JsonValue *height = json->find(u"height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return Rect { *x->toDouble(), *y->toDouble(), *width->toDouble(), *height->toDouble() };
}

// Has to run before the other readers. The id text is recorded before it is parsed, and a text
// that is no UUID fails the row, because a Screenshot cannot be built without an id.
QUuid readId(RowReader &reader)
{
    const QString text = reader.required(Column::id, reader.text(Column::id));
    reader.idText = text;
    const std::optional<QUuid> id = parseUuid(text);
    if (!id)
        throw SqlError(SQLITE_ERROR, QStringLiteral("Invalid UUID: ") + text);
    return *id;
}

void readIdentity(const RowReader &reader, Screenshot &s)
{
    const QString source = reader.required(Column::source, reader.text(Column::source));
    // An unrecognised source does not fail the row, so the record stays loadable. The log test
    // comes second in the condition below, so known sources never take its lock.
    s.source = Screenshot::sourceFromRawValue(source).value_or(Screenshot::Source::unknown);
    if (s.source == Screenshot::Source::unknown && firstUnknownText(QLatin1String("source"), source)) {
        logError(
            QStringLiteral("unknown source '%1' for %2 — defaulting to .unknown").arg(source, reader.idText));
    }
    s.sourceLocalId = reader.required(Column::sourceLocalId, reader.text(Column::sourceLocalId));
    s.sha256 = reader.required(Column::sha256, reader.bytes(Column::sha256));
    s.createdAt = reader.required(Column::createdAt, reader.date(Column::createdAt));
    s.width = reader.required(Column::width, reader.integer(Column::width));
    s.height = reader.required(Column::height, reader.integer(Column::height));
    // Thumbnails and large thumbnails are rebuilt under the same folder prefix; originals have
    // their own.
    s.thumbnailPath = rebuiltPath(reader, Column::thumbnailPath, AppFileLocations::thumbsPathPrefix());
    s.originalPath = rebuiltPath(reader, Column::originalPath, AppFileLocations::originalsPathPrefix());
    s.hiThumbPath = rebuiltPath(reader, Column::hiThumbPath, AppFileLocations::thumbsPathPrefix());
    s.lastAccessedAt = reader.date(Column::lastAccessedAt);
    s.deviceMetadata = readDeviceMetadata(reader);
}

void readSyncFields(const RowReader &reader, Screenshot &s)
{
    s.cloudRecordId = reader.text(Column::cloudRecordId);
    const QString syncState = reader.required(Column::syncState, reader.text(Column::syncState));
    if (auto state = Screenshot::syncStateFromRawValue(syncState)) {
        s.syncState = *state;
    } else {
        // An unrecognised state falls back to pending, while a NULL or missing one has already
        // thrown above.
        s.syncState = Screenshot::SyncState::pending;
        if (firstUnknownText(QLatin1String("syncState"), syncState))
            logError(QStringLiteral("unknown syncState '%1' for %2 — defaulting to .pending")
                         .arg(syncState, reader.idText));
    }
    s.trashedAt = reader.date(Column::trashedAt);
    // For this and the following columns, NULL and "not selected" both give the default. A query
    // that leaves them out still decodes, but its caller cannot tell a real 0 or false from an
    // absent column.
    s.syncAttempts = reader.integer(Column::syncAttempts).value_or(0);
    s.syncPermanentlyFailed = reader.boolean(Column::syncPermanentlyFailed).value_or(false);
    s.thumbnailSynced = reader.boolean(Column::thumbnailSynced).value_or(false);
    s.originalConfirmedOnServer = reader.boolean(Column::originalConfirmedOnServer).value_or(false);
}

void readContentFields(const RowReader &reader, Screenshot &s)
{
    s.editedAt = reader.date(Column::editedAt);
    s.ocrText = reader.text(Column::ocrText);
    // Must follow the ocrText read, because a NULL flag is derived from it: any text present, even
    // an empty one, counts as indexed, and no text counts as not indexed. A stored flag takes
    // precedence.
    s.ocrIndexed = reader.boolean(Column::ocrIndexed).value_or(s.ocrText.has_value());
    s.tags = readTags(reader);
    s.ocrLines = readOcrLines(reader);
    s.generatedName = reader.text(Column::generatedName);
    s.generatedNameRevision = reader.integer(Column::generatedNameRevision).value_or(0);
    s.isPrivate = reader.boolean(Column::isPrivate).value_or(false);
    s.featurePrint = reader.bytes(Column::featurePrint);
    s.salientRect = readSalientRect(reader);
    s.sentenceEmbedding = reader.bytes(Column::sentenceEmbedding);
    s.aestheticsScore = reader.real(Column::aestheticsScore);
}

// No column here is required. Counters and revisions default to 0 and flags to false, while names,
// bytes and dates stay absent.
void readSharingAndRest(const RowReader &reader, Screenshot &s)
{
    s.isShared = reader.boolean(Column::isShared).value_or(false);
    s.sharedCanEdit = reader.boolean(Column::sharedCanEdit).value_or(false);
    s.shareRecordName = reader.text(Column::shareRecordName);
    s.sharedOut = reader.boolean(Column::sharedOut).value_or(false);
    s.ckSystemFields = reader.bytes(Column::ckSystemFields);
    s.contentRevision = reader.integer(Column::contentRevision).value_or(0);
    s.originalIsPlaceholder = reader.boolean(Column::originalIsPlaceholder).value_or(false);
    s.originalUpgradeAttempts = reader.integer(Column::originalUpgradeAttempts).value_or(0);
    s.aiSummary = reader.text(Column::aiSummary);
    s.aiSummaryRevision = reader.integer(Column::aiSummaryRevision).value_or(0);
    s.photosEditAppliedAt = reader.date(Column::photosEditAppliedAt);
}

} // namespace

QString ScreenshotRow::columnName(Column column)
{
    return QString::fromLatin1(columnNames[size_t(column)]);
}

// Built once, on first use, in the order of columnNames: "id", "source" and so on, each in double
// quotes so that SQL takes it as an identifier.
const QString &ScreenshotRow::selectList()
{
    static const QString list = [] {
        QStringList quoted;
        for (const char *name : columnNames)
            quoted.append(QStringLiteral("\"%1\"").arg(QLatin1String(name)));
        return quoted.join(QStringLiteral(", "));
    }();
    return list;
}

ScreenshotRow::Layout::Layout(const SqlStatement &statement)
{
    // -1 marks a column the statement lacks; 0 would not do, being a valid position.
    m_indexes.fill(-1);
    const QHash<QString, int> &numbers = columnNumbers();
    // Runs from the last column to the first so that earlier ones overwrite later ones. For a join
    // returning id, sha256, id, the id entry is set to 2 and then to 0. Names that are not in the
    // table are skipped.
    for (int i = statement.columnCount() - 1; i >= 0; --i) {
        const auto found = numbers.constFind(statement.columnName(i).toLower());
        if (found != numbers.constEnd())
            m_indexes[size_t(found.value())] = i; // the first column of a name wins
    }
}

// The layout must come from a statement with the same result columns, since positions are not
// checked against names again. Any SqlError thrown by a reader leaves without a partial
// Screenshot.
Screenshot ScreenshotRow::decode(const SqlStatement &row, const Layout &layout)
{
    RowReader reader(row, layout);
    Screenshot screenshot(readId(reader));
    readIdentity(reader, screenshot);
    readSyncFields(reader, screenshot);
    readAnnotations(reader, screenshot);
    readContentFields(reader, screenshot);
    readSharingAndRest(reader, screenshot);
    return screenshot;
}

// Builds a layout for this one row, which costs a name lookup per result column; for many rows,
// build it once and pass it, as fetchAll does.
Screenshot ScreenshotRow::decode(const SqlStatement &row)
{
    return decode(row, Layout(row));
}

// Steps the statement until it yields no more rows. One row that throws ends the whole fetch, and
// the rows decoded so far are lost with it.
std::vector<Screenshot> ScreenshotRow::fetchAll(SqlStatement &statement)
{
    std::vector<Screenshot> screenshots;
    std::optional<Layout> layout;
    while (statement.step()) {
        // Built at the first row and reused for the rest, so an empty result never pays for it.
        if (!layout)
            layout.emplace(statement);
        screenshots.push_back(decode(statement, *layout));
    }
    return screenshots;
}

// After this, a text that was already reported is logged once more when next met.
void ScreenshotRow::forgetLoggedUnknownTexts()
{
    LoggedUnknownTexts &logged = loggedUnknownTexts();
    const QMutexLocker lock(&logged.mutex);
    logged.texts.clear();
}

// Text goes to the database date parser, and numbers are taken as seconds since 1970 in UTC. NULL
// and bytes give no date, so the caller decides whether that is an error.
std::optional<QDateTime> ScreenshotRow::dateFromValue(const SqlValue &value)
{
    switch (value.type()) {
    case SqlValue::Type::Text:
        return parseDatabaseDateText(value.toText());
    case SqlValue::Type::Integer:
        if (std::abs(value.toInt64()) > int64_t(9'000'000'000'000))
            return std::nullopt;
        // Whole seconds become milliseconds: 86400 gives 86400000, the start of 2 January 1970.
        return QDateTime::fromMSecsSinceEpoch(value.toInt64() * 1000, Qt::UTC);
    case SqlValue::Type::Real: {
        // Fractions are kept to the nearest millisecond, so 1.2346 gives 1235. The finiteness test
        // is needed besides the bound because NaN compares false with everything and would slip
        // past it into the integer conversion.
        const double msecs = std::round(value.toDouble() * 1000.0);
        if (!std::isfinite(msecs) || std::fabs(msecs) > 9.0e15)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
    }
    default:
        return std::nullopt;
    }
}

} // namespace tessaly
