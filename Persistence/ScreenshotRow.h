#pragma once

#include "Persistence/Sql/SqlValue.h"
#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace tessaly {

class SqlConnection;
class SqlStatement;

// The mapping between `Screenshot` records and rows of table "screenshot".
//
// Writing: ids as upper-case text, dates as "yyyy-MM-dd HH:mm:ss.SSS" UTC text (also in the
// columns declared DOUBLE), Booleans as 0/1, lists and small records as compact JSON, and file
// paths as their last component only, so a library moved to another machine or folder still
// finds its files. Reading rebuilds the paths against the current folders, reads dates from that
// text or from seconds since 1970, and never fails a row for an unreadable JSON column or an
// unknown enumeration text: those take a default and are logged. A required column that is
// missing, NULL or of an unconvertible type, or an id that is not a UUID, fails the row with an
// SqlError.
//
// Queries may select any subset of the columns; a column that is not selected reads as NULL.
class ScreenshotRow {
public:
    ScreenshotRow() = delete;

    static constexpr const char *databaseTableName = "screenshot";

    // The 43 columns in the record's field order (the order of encode()'s values).
    enum class Column {
        id,
        source,
        sourceLocalId,
        sha256,
        createdAt,
        width,
        height,
        thumbnailPath,
        originalPath,
        hiThumbPath,
        lastAccessedAt,
        deviceMetadataJSON,
        cloudRecordId,
        syncState,
        trashedAt,
        syncAttempts,
        syncPermanentlyFailed,
        thumbnailSynced,
        originalConfirmedOnServer,
        annotationsJSON,
        editedAt,
        ocrText,
        ocrIndexed,
        tagsJSON,
        ocrLinesJSON,
        generatedName,
        generatedNameRevision,
        isPrivate,
        featurePrint,
        salientRectJSON,
        sentenceEmbedding,
        aestheticsScore,
        isShared,
        sharedCanEdit,
        shareRecordName,
        sharedOut,
        ckSystemFields,
        contentRevision,
        originalIsPlaceholder,
        originalUpgradeAttempts,
        aiSummary,
        aiSummaryRevision,
        photosEditAppliedAt,
    };
    static constexpr int columnCount = 43;
    static QString columnName(Column column);
    // "\"id\", \"source\", ...": every column, for SELECT lists.
    static const QString &selectList();

    // Which result column of a statement holds which screenshot column. Build it once per
    // statement and reuse it for every row.
    class Layout {
    public:
        explicit Layout(const SqlStatement &statement);
        int index(Column column) const { return m_indexes[size_t(column)]; }

    private:
        std::array<int, columnCount> m_indexes;
    };

    // Decodes the statement's current row. Throws SqlError for a malformed row.
    static Screenshot decode(const SqlStatement &row, const Layout &layout);
    static Screenshot decode(const SqlStatement &row);
    // Steps through the statement and decodes every row.
    static std::vector<Screenshot> fetchAll(SqlStatement &statement);

    // The 43 column values in record order. Never fails: a JSON column that cannot be encoded
    // (a non-finite number) is written as NULL; only the annotations failure is logged.
    static std::vector<SqlValue> encode(const Screenshot &screenshot);

    // Inserts the record as a new row (fails with SQLITE_CONSTRAINT_* on a duplicate id or
    // sha256).
    static void insert(SqlConnection &db, const Screenshot &screenshot);
    // insert() for each record, in their order, several rows per statement: the rows get the
    // same values, row ids and trigger effects as one insert() after another. A statement that
    // writes fires its triggers for each row all the same, but each statement that writes costs
    // a statement savepoint, and each of those flushes the full-text index. Fails like insert()
    // (nothing of a failed statement is written).
    static void insertAll(SqlConnection &db, std::span<const Screenshot *const> screenshots);
    // Sets every column but the id on the row with the record's id; false when there is none.
    // A record whose annotations were unreadable leaves "annotationsJSON" alone, so the stored
    // text (and whatever redactions it holds) survives.
    static bool update(SqlConnection &db, const Screenshot &screenshot);
    // update(), or insert() when there is no row with the record's id.
    static void save(SqlConnection &db, const Screenshot &screenshot);
    // Deletes the row with the id; false when there was none.
    static bool deleteRow(SqlConnection &db, const QUuid &id);

    // A stored date: the written text (with or without milliseconds) in UTC, or an INTEGER or
    // REAL number of seconds since 1970-01-01 UTC. Absent for NULL, other text, or a BLOB.
    static std::optional<QDateTime> dateFromValue(const SqlValue &value);

    // An unknown "source" or "syncState" text is logged the first time this process reads it
    // (with the row it was read from), not for every row that holds it. Tests start afresh here.
    static void forgetLoggedUnknownTexts();
};

} // namespace tessaly
