/*
 * Writes screenshots fetched from another person's share into the screenshot table, and updates
 * the permission, system fields and existence of such rows. applySharedItems looks an item up by
 * id, then by digest; a match must pass sharedRowBelongsTo and not be trashed before
 * mergeGuardedFields or mergeByDigest changes it, and an item without a match is inserted. A
 * StagedFiles object per item notes which downloads the row took and turns them into file actions
 * when its scope ends. No file is moved here: the actions go back in the outcome, to be run once
 * the caller's transaction has committed.
 */
#include "Sharing/SharedUpsert.h"

#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Sharing/SharedSyncEngineLogging.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/ScreenshotRowWrites.h"

#include <optional>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSharedSync, "sharedSync")

namespace {

using Column = ScreenshotRow::Column;

QString col(Column column)
{
    return ScreenshotRow::columnName(column);
}

// The column name is spliced into the SQL text, so it must come from col() and not from outside
// data; the value is bound. Without an ORDER BY, which row is returned is unspecified if several
// match.
std::optional<Screenshot> rowWhere(SqlConnection &db, const QString &column, const SqlValue &value)
{
    SqlStatement statement = db.prepare(QStringLiteral("SELECT %1 FROM screenshot WHERE \"%2\" = ? LIMIT 1")
                                            .arg(ScreenshotRow::selectList(), column));
    statement.bind(1, value);
    std::vector<Screenshot> rows = ScreenshotRow::fetchAll(statement);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// An absent edit date is the distant past; equal dates are no newer edit.
bool isNewerEdit(const std::optional<QDateTime> &incoming, const std::optional<QDateTime> &local)
{
    // An undated incoming edit can't win, even over an undated row. A dated one beats an undated
    // row, and otherwise has to be strictly later, so receiving the same edit twice changes the
    // content once.
    if (!incoming)
        return false;
    return !local || *incoming > *local;
}

// The annotations as the row stores them (NULL without any), from the record's own encoder.
SqlValue annotationsValue(const Screenshot &shot)
{
    // The enum value doubles as the index into encode's result, so the order of Column and the
    // order of the encoded values have to stay the same.
    return ScreenshotRow::encode(shot)[size_t(Column::annotationsJSON)];
}

std::optional<QString> annotationsText(const SqlValue &value)
{
    if (value.type() != SqlValue::Type::Text)
        return std::nullopt;
    return value.toText();
}

// A text the other side made for `key`, and what the row does with it.
enum class TextRule { take, keep, clear };
// The incoming text counts only if it is non-empty and its revision equals `key`. With key 42:
// incoming "Cat" at 42 over a local "Cat" at 42 gives keep; over a local "Cat" at 41 it gives
// take, as the stored revision is out of date; incoming "Cat" at 41 gives clear, whatever the row
// holds.
TextRule textRule(const std::optional<QString> &incoming, int64_t incomingRevision,
    const std::optional<QString> &local, int64_t localRevision, int64_t key)
{
    const bool valid = incoming && !incoming->isEmpty() && incomingRevision == key;
    if (!valid)
        return TextRule::clear;
    const bool held = local && !local->isEmpty() && localRevision == key && *local == *incoming;
    return held ? TextRule::keep : TextRule::take;
}

void addTextAssignments(RowAssignments &assignments, TextRule rule, bool clearsInvalid, Column text,
    Column revision, const std::optional<QString> &incoming, int64_t incomingRevision)
{
    switch (rule) {
    case TextRule::keep:
        return;
    case TextRule::take:
        // Dereferencing is sound because textRule returns take only for a text that is present.
        // Text and revision are written together, since a text is judged by the revision stored
        // beside it.
        assignments.push_back(RowAssignment::set(col(text), SqlValue(*incoming)));
        assignments.push_back(RowAssignment::set(col(revision), SqlValue(incomingRevision)));
        return;
    case TextRule::clear:
        // Without `clearsInvalid`, the clear rule writes nothing and the row's own text and
        // revision stay.
        if (clearsInvalid) {
            assignments.push_back(RowAssignment::set(col(text), SqlValue(nullptr)));
            assignments.push_back(RowAssignment::set(col(revision), SqlValue(int64_t(0))));
        }
        return;
    }
}

// The summary and the generated name of a newer edit: the other side's when made for the content
// the row will hold (its id, `sha256`, the new edit time and annotations), else the summary is
// cleared, and so is the name when `clearsInvalidName`.
void addDerivedTexts(RowAssignments &assignments, const Screenshot &local, const Screenshot &incoming,
    const QByteArray &sha256, const SqlValue &annotations, bool clearsInvalidName)
{
    // Both keys use the local id, because the row keeps its id even when the incoming record has
    // another one. The summary's key also covers the edit time and annotations, so a new edit
    // calls for a new summary; the name's key covers just id and digest, so a name can outlive an
    // annotation edit.
    const int64_t summaryKey
        = indexContentKey(local.id(), sha256, incoming.editedAt, annotationsText(annotations));
    addTextAssignments(assignments,
        textRule(incoming.aiSummary, incoming.aiSummaryRevision, local.aiSummary, local.aiSummaryRevision,
            summaryKey),
        true, Column::aiSummary, Column::aiSummaryRevision, incoming.aiSummary, incoming.aiSummaryRevision);
    const int64_t nameKey = contentKey(local.id(), sha256);
    addTextAssignments(assignments,
        textRule(incoming.generatedName, incoming.generatedNameRevision, local.generatedName,
            local.generatedNameRevision, nameKey),
        clearsInvalidName, Column::generatedName, Column::generatedNameRevision, incoming.generatedName,
        incoming.generatedNameRevision);
}

// The recognition results a content change makes stale.
void addClearedRecognition(RowAssignments &assignments)
{
    assignments.push_back(RowAssignment::set(col(Column::ocrText), SqlValue(nullptr)));
    assignments.push_back(RowAssignment::set(col(Column::ocrIndexed), SqlValue(false)));
    assignments.push_back(RowAssignment::set(col(Column::tagsJSON), SqlValue(nullptr)));
    assignments.push_back(RowAssignment::set(col(Column::ocrLinesJSON), SqlValue(nullptr)));
    assignments.push_back(RowAssignment::set(col(Column::featurePrint), SqlValue(nullptr)));
    // Counted up from the stored value rather than set, so the incoming record's own counter plays
    // no part.
    assignments.push_back(RowAssignment::increment(col(Column::contentRevision)));
}

// Rows store the bare file name, not the path. The path must be set: an empty optional is
// dereferenced here without a check.
QString fileName(const std::optional<QString> &path)
{
    return AppFileLocations::fileName(*path);
}

// One item's file steps: each staged download whose final name the row took goes into place, the
// rest are discarded.
class StagedFiles {
public:
    // Keeps references to the item and the action list, so both must outlive this object.
    StagedFiles(const SharedUpsertItem &item, std::vector<MergeFileAction> &actions)
        : m_item(item)
        , m_actions(actions)
    {
    }
    // Takes the path exactly as the screenshot carries it, since the destructor compares it with
    // `finalPath` as a whole string; a bare file name would not match. Call it only after the
    // row's update has succeeded. An absent path is ignored, so callers need no check of their
    // own.
    void adopt(const std::optional<QString> &finalPath)
    {
        if (finalPath)
            m_adopted.push_back(*finalPath);
    }
    // Working in the destructor covers every way out of the item's loop pass: a refused, trashed
    // or rolled-back item adopts nothing, so its downloads are all discarded. If an exception ends
    // the batch, the actions vanish along with the unreturned outcome.
    ~StagedFiles()
    {
        for (const auto &staged : m_item.stagedFiles) {
            const bool taken
                = std::find(m_adopted.begin(), m_adopted.end(), staged.finalPath) != m_adopted.end();
            m_actions.push_back(
                { taken ? MergeFileAction::Kind::adoptStaged : MergeFileAction::Kind::discardStaged,
                    staged.stagingPath, taken ? staged.finalPath : QString() });
        }
    }
    void forget() { m_adopted.clear(); }

private:
    const SharedUpsertItem &m_item;
    std::vector<MergeFileAction> &m_actions;
    std::vector<QString> m_adopted;
};

// Call this only from inside a catch block, as the bare `throw` needs a current exception. An
// error that also ended the transaction must go on up: if it were swallowed, the following items
// would be written outside the batch's transaction.
void rethrowUnlessStillInTransaction(SqlConnection &db)
{
    if (!db.isInTransaction())
        throw;
}

// The row takes the incoming original (and the high-resolution thumbnail made from it) in one update.
void adoptOriginal(const Screenshot &local, const Screenshot &incoming, SqlConnection &db, StagedFiles &files)
{
    RowAssignments original { RowAssignment::set(
        col(Column::originalPath), SqlValue(fileName(incoming.originalPath))) };
    if (incoming.hiThumbPath)
        original.push_back(
            RowAssignment::set(col(Column::hiThumbPath), SqlValue(fileName(incoming.hiThumbPath))));
    // The row is updated before the files are adopted; if the update throws, neither download is
    // marked as taken.
    updateScreenshotRow(local.id(), original, db);
    files.adopt(incoming.originalPath);
    files.adopt(incoming.hiThumbPath);
}

// The guarded merge into the row with the item's id.
void mergeGuardedFields(const Screenshot &local, const SharedUpsertItem &item, SqlConnection &db,
    StagedFiles &files, SharedUpsertOutcome &outcome)
{
    const Screenshot &incoming = item.screenshot;
    RowAssignments first;
    // Share name, permission and system fields are taken whatever the edit dates say, and outside
    // the savepoint below, so they remain even when the content update is rolled back. The
    // permission is read only along with a share name.
    if (incoming.shareRecordName) {
        first.push_back(
            RowAssignment::set(col(Column::shareRecordName), SqlValue(*incoming.shareRecordName)));
        first.push_back(RowAssignment::set(col(Column::sharedCanEdit), SqlValue(incoming.sharedCanEdit)));
    }
    if (incoming.ckSystemFields
        && (!local.ckSystemFields || *local.ckSystemFields != *incoming.ckSystemFields))
        first.push_back(RowAssignment::set(col(Column::ckSystemFields), SqlValue(*incoming.ckSystemFields)));
    updateScreenshotRow(local.id(), first, db);

    if (isNewerEdit(incoming.editedAt, local.editedAt)) {
        const SqlValue annotations = annotationsValue(incoming);
        const std::vector<SqlValue> encoded = ScreenshotRow::encode(incoming);
        RowAssignments update;
        update.push_back(RowAssignment::set(col(Column::sha256), SqlValue(incoming.sha256)));
        update.push_back(RowAssignment::set(col(Column::width), SqlValue(int64_t(incoming.width))));
        update.push_back(RowAssignment::set(col(Column::height), SqlValue(int64_t(incoming.height))));
        if (incoming.thumbnailPath)
            update.push_back(
                RowAssignment::set(col(Column::thumbnailPath), SqlValue(fileName(incoming.thumbnailPath))));
        // The high-resolution thumbnail is made from the original, so it is taken only together
        // with one. Each path is written only when present, which leaves the row's current file
        // name in place otherwise.
        if (incoming.originalPath) {
            update.push_back(
                RowAssignment::set(col(Column::originalPath), SqlValue(fileName(incoming.originalPath))));
            if (incoming.hiThumbPath)
                update.push_back(
                    RowAssignment::set(col(Column::hiThumbPath), SqlValue(fileName(incoming.hiThumbPath))));
        }
        update.push_back(RowAssignment::set(col(Column::annotationsJSON), annotations));
        update.push_back(RowAssignment::set(col(Column::editedAt), encoded[size_t(Column::editedAt)]));
        addClearedRecognition(update);
        addDerivedTexts(update, local, incoming, incoming.sha256, annotations, true);
        try {
            // The new sha256 can collide with another row's. The savepoint confines that failure
            // to this one update, so the rest of the batch survives; the early return then skips
            // the count and the adoptions, and the item's downloads are discarded.
            db.inSavepoint([&] { updateRowInvalidatingIntelligence(local.id(), update, db); });
        } catch (const std::exception &error) {
            rethrowUnlessStillInTransaction(db);
            qCCritical(lcSharedSync).noquote()
                << QStringLiteral("mergeGuardedFields: sha256 merge conflict for %1: %2")
                       .arg(uuidText(local.id()).left(8), QString::fromUtf8(error.what()));
            return;
        }
        ++outcome.contentUpdates;
        files.adopt(incoming.thumbnailPath);
        if (incoming.originalPath) {
            files.adopt(incoming.originalPath);
            files.adopt(incoming.hiThumbPath);
        }
        return;
    }

    // Reached only when the incoming edit is not newer. A row without an original takes the
    // incoming one; a row that has one takes it only if the digests agree, so an older or equally
    // old picture can't replace different content.
    if (incoming.originalPath && (!local.originalPath || local.sha256 == incoming.sha256)) {
        adoptOriginal(local, incoming, db, files);
    }
}

// The same picture under another id, in the same share: it takes the original it lacks and a newer
// edit, and keeps its identity, share, system fields and thumbnail.
void mergeByDigest(const Screenshot &local, const SharedUpsertItem &item, SqlConnection &db,
    StagedFiles &files, SharedUpsertOutcome &outcome)
{
    const Screenshot &incoming = item.screenshot;
    if (!local.originalPath && incoming.originalPath) {
        adoptOriginal(local, incoming, db, files);
    } else if (incoming.hiThumbPath) {
        // The row already has an original, or none came, so just the high-resolution thumbnail is
        // taken; the matching digest says it shows the same picture.
        updateScreenshotRow(local.id(),
            { RowAssignment::set(col(Column::hiThumbPath), SqlValue(fileName(incoming.hiThumbPath))) }, db);
        files.adopt(incoming.hiThumbPath);
    }
    if (!isNewerEdit(incoming.editedAt, local.editedAt))
        return;
    const SqlValue annotations = annotationsValue(incoming);
    RowAssignments update;
    update.push_back(RowAssignment::set(col(Column::annotationsJSON), annotations));
    update.push_back(
        RowAssignment::set(col(Column::editedAt), ScreenshotRow::encode(incoming)[size_t(Column::editedAt)]));
    addClearedRecognition(update);
    // The digest does not change here, so the keys use the row's own. Passing false keeps the
    // row's generated name when the incoming one doesn't fit: id and digest, which its key is
    // built from, both stay the same.
    addDerivedTexts(update, local, incoming, local.sha256, annotations, false);
    updateRowInvalidatingIntelligence(local.id(), update, db);
    ++outcome.contentUpdates;
}

void refuse(
    const SharedUpsertItem &item, const Screenshot &row, const char *match, SharedUpsertOutcome &outcome)
{
    qCWarning(lcSharedSync).noquote() << QStringLiteral(
        "batchUpsert: skipped shared record %1: its %2 matches row %3, which this share may not change")
                                             .arg(uuidText(item.screenshot.id()).left(8),
                                                 QLatin1String(match), uuidText(row.id()).left(8));
    outcome.refused.push_back(uuidText(item.screenshot.id()));
}

} // namespace

bool sharedRowBelongsTo(const Screenshot &row, const Screenshot &incoming)
{
    if (!row.isShared || row.sharedOut)
        return false;
    // The optionals are compared as such: a row that knows its share refuses an incoming record
    // that names none, while a row without a share name accepts any.
    return !row.shareRecordName || row.shareRecordName == incoming.shareRecordName;
}

SharedUpsertOutcome applySharedItems(const std::vector<SharedUpsertItem> &items, SqlConnection &db)
{
    SharedUpsertOutcome outcome;
    for (const SharedUpsertItem &item : items) {
        // Declared before the lookups so that each `continue` below still settles the item's
        // downloads. The outcome lives outside the loop and therefore outlasts it.
        StagedFiles files(item, outcome.fileActions);
        const Screenshot &incoming = item.screenshot;
        // The id is tried before the digest, so a row with the item's own id wins over another row
        // with the same picture. Lookups run per item and see earlier writes of the batch: a
        // second item with the same id merges into the row the first one inserted.
        if (const std::optional<Screenshot> byID
            = rowWhere(db, col(Column::id), SqlValue(uuidText(incoming.id())))) {
            // Ownership is checked before the trash, so a foreign row that is trashed is reported
            // as refused, whereas a trashed row of this share is skipped without a report.
            if (!sharedRowBelongsTo(*byID, incoming)) {
                refuse(item, *byID, "id", outcome);
                continue;
            }
            if (byID->trashedAt)
                continue;
            mergeGuardedFields(*byID, item, db, files, outcome);
            continue;
        }
        if (const std::optional<Screenshot> byDigest
            = rowWhere(db, col(Column::sha256), SqlValue(item.sha256))) {
            if (!sharedRowBelongsTo(*byDigest, incoming)) {
                refuse(item, *byDigest, "sha256", outcome);
                continue;
            }
            if (byDigest->trashedAt)
                continue;
            mergeByDigest(*byDigest, item, db, files, outcome);
            continue;
        }
        Screenshot shot = incoming;
        // Set here rather than taken from the record: sharedRowBelongsTo relies on these two flags
        // to recognise the row in later batches.
        shot.isShared = true;
        shot.sharedOut = false;
        ScreenshotRow::save(db, shot);
        files.adopt(shot.thumbnailPath);
        files.adopt(shot.originalPath);
        files.adopt(shot.hiThumbPath);
        ++outcome.newRows;
    }
    return outcome;
}

int deleteSharedRow(SqlConnection &db, const QString &recordName)
{
    const std::optional<Screenshot> row = rowWhere(db, col(Column::id), SqlValue(recordName));
    if (!row)
        return 0;
    if (!row->isShared || row->sharedOut) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("deleteLocal: kept %1: not a row shared with this user")
                   .arg(recordName.left(8));
        return 0;
    }
    return int(deleteScreenshotRow(db, recordName));
}

int applySharePermissionToRows(SqlConnection &db, const QString &shareRecordName, bool canEdit)
{
    // The last condition skips rows that already have this permission, so they are not counted as
    // changed. IS NOT also matches a NULL, which a plain inequality would pass over.
    return db.execute(
        QStringLiteral("UPDATE screenshot SET sharedCanEdit = ? WHERE shareRecordName = ? AND isShared = 1 "
                       "AND sharedOut = 0 AND sharedCanEdit IS NOT ?"),
        canEdit, shareRecordName, canEdit);
}

std::vector<CloudRecordID> sharesOfSharedRows(SqlConnection &db)
{
    SqlStatement rows = db.query(QStringLiteral(
        "SELECT shareRecordName, ckSystemFields FROM screenshot WHERE isShared = 1 AND sharedOut = 0 "
        "AND shareRecordName IS NOT NULL AND ckSystemFields IS NOT NULL ORDER BY shareRecordName"));
    std::vector<CloudRecordID> shares;
    while (rows.step()) {
        const QString name = rows.text(0);
        // The ordering puts rows of one share next to each other, so comparing with the last entry
        // is enough to drop duplicates. An undecodable row adds no entry, so the next row of that
        // share gets its turn: for A (undecodable), A, A, B, the second A is added and the third
        // skipped.
        if (!shares.empty() && shares.back().recordName == name)
            continue;
        if (const std::optional<CloudRecord> fields = decodeSystemFields(rows.blob(1)))
            shares.push_back(CloudRecordID { name, fields->recordID().zoneID });
    }
    return shares;
}

void persistSharedSystemFields(SqlConnection &db, const std::vector<std::pair<QString, QByteArray>> &fields)
{
    // A name without a matching shared row updates nothing and is passed over silently.
    for (const auto &[name, archive] : fields)
        db.execute(QStringLiteral("UPDATE screenshot SET ckSystemFields = ? WHERE id = ? AND isShared = 1"),
            archive, name);
}

} // namespace tessaly
