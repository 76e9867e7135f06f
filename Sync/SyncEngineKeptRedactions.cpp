// Conflicts whose two edits hold different redactions. Neither machine's redaction may be undone
// by the other's edit: the row takes the later edit with every redaction of both
// (RedactionUnion), its display pictures are made again with the merged strokes (a thumbnail
// rendered on either side lacks the other's redactions), and it goes up again from the row, so
// that the other machine gets the same set.

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/ThreadHop.h"
#include "Core/Uuid.h"
#include "Drawing/RedactionUnion.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/ConflictMergeEntry.h"
#include "Sync/DisplayPictures.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncMerge.h"

namespace tessaly {

namespace {

struct KeptRedactionsWrite {
    QStringList written;
    QSet<QUuid> changed;
};

// The row takes what wins, inside the caller's write: the local edit as the row holds it now
// with the server's redactions, or the server's values with the row's.
void mergeConflict(SqlConnection &db, const SyncEngine::RedactionConflict &conflict, const Screenshot &row,
    KeptRedactionsWrite &result)
{
    const CloudRecord &server = conflict.server;
    ConflictMergeEntry::Rules rules;
    rules.systemFields = server.encodeSystemFields();
    ConflictMergeEntry entry;
    if (conflict.localEditWins) {
        // Built from the row as it stands in this write: an edit made here since the conflict is
        // the one that wins. The local summary and name stay.
        entry.name = SyncEngine::recordName(row.id());
        entry.annotationsJSON = RedactionUnion::of(
            annotationsJSONString(row), server.valueAs<QString>(QStringLiteral("annotationsJSON")))
                                    .annotationsJSON;
        entry.editedAt = row.editedAt;
        entry.recordIsShared = server.shareReference().has_value();
    } else {
        entry = ConflictMergeEntry::fromRecord(server, std::nullopt);
        rules.clearsStaleSummary = true;
    }
    const ConflictMergeEntry::Outcome outcome = entry.mergeIntoRow(db, &row, std::nullopt, rules);
    result.written.append(entry.name);
    if (outcome.annotationsChanged)
        result.changed.insert(row.id());
}

} // namespace

QCoro::Task<QStringList> SyncEngine::mergeKeepingRedactions(std::vector<RedactionConflict> conflicts)
{
    if (conflicts.empty())
        co_return QStringList();
    auto writing = m_database->dbWriter().write([conflicts = std::move(conflicts)](SqlConnection &db) {
        QSet<QUuid> ids;
        for (const RedactionConflict &conflict : conflicts) {
            if (const std::optional<QUuid> id = parseUuid(conflict.server.recordID().recordName))
                ids.insert(*id);
        }
        QHash<QUuid, Screenshot> rows;
        for (Screenshot &row : screenshotsWithIDs(db, ids))
            rows.insert(row.id(), std::move(row));
        KeptRedactionsWrite result;
        for (const RedactionConflict &conflict : conflicts) {
            const std::optional<QUuid> id = parseUuid(conflict.server.recordID().recordName);
            const auto row = id ? rows.constFind(*id) : rows.cend();
            // A row in the Trash is left as it is, as a fetched record leaves it; annotations
            // this version cannot read are never rewritten (the save meets its conflict again).
            if (row == rows.cend() || row->trashedAt
                || (conflict.localEditWins && row->annotationsUnreadable))
                continue;
            mergeConflict(db, conflict, *row, result);
        }
        return result;
    });
    KeptRedactionsWrite written;
    try {
        written = co_await writing;
    } catch (...) {
        qCCritical(
            lcSync, "keptRedactions: merge failed: %s", qPrintable(describeError(std::current_exception())));
        co_return QStringList();
    }
    qCInfo(lcSync, "keptRedactions: %lld rows keep the redactions of both edits",
        qlonglong(written.written.size()));
    if (!written.written.isEmpty())
        fire(m_callbacks.onRowCommitted);
    auto remaking = remakeDisplayPictures(written.changed);
    co_await remaking;
    co_return written.written;
}

QCoro::Task<> SyncEngine::remakeDisplayPictures(QSet<QUuid> ids)
{
    if (ids.isEmpty())
        co_return;
    auto reading
        = m_database->dbWriter().read([ids](SqlConnection &db) { return screenshotsWithIDs(db, ids); });
    std::vector<Screenshot> rows;
    try {
        rows = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "remakeDisplayPictures: the rows could not be read: %s",
            qPrintable(describeError(std::current_exception())));
        co_return;
    }
    auto remaking = hopAndReturn<int>(hopToPool(), [rows = std::move(rows)] {
        int remade = 0;
        for (const Screenshot &row : rows)
            remade += DisplayPictures::remake(row) ? 1 : 0;
        return remade;
    });
    const int remade = (co_await remaking).value_or(0);
    qCInfo(lcSync, "remakeDisplayPictures: %d of %lld rows", remade, qlonglong(ids.size()));
}

} // namespace tessaly
