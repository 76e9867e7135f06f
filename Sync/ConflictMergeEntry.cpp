/*
 * Folds the server's copy of a conflicting record into the local screenshot row. fromRecord lifts
 * the needed fields out of the record, and mergeIntoRow weighs them against the row, gathers the
 * column changes and writes them in one UPDATE. Content keys decide whether a summary, name or
 * index belongs to the merged content. The comparisons use the row passed in, not the database, so
 * it must be current when the merge runs. The returned outcome reports what changed and whether
 * the row has to be uploaded again.
 */
#include "Sync/ConflictMergeEntry.h"

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Drawing/RedactionUnion.h"
#include "Drawing/Stroke.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/FailedSaveTriage.h"
#include "VisionTypes/IndexSyncPayload.h"

#include <cstdlib>
#include <vector>

namespace tessaly {

namespace {

bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Whether the row already holds the edit: the same edit time (to the millisecond) and the same
// annotations text.
bool annotationsUnchanged(const Screenshot *row, const std::optional<QDateTime> &editedAt,
    const std::optional<QString> &annotationsJSON)
{
    // Without a row there is nothing to match, so the edit counts as a change.
    if (!row)
        return false;
    if (row->editedAt.has_value() != editedAt.has_value())
        return false;
    if (row->editedAt && std::llabs(row->editedAt->msecsTo(*editedAt)) >= 1)
        return false;
    if (!row->annotations)
        return !annotationsJSON;
    // Strokes that cannot be encoded are treated as no text, so they match only an entry without
    // annotations.
    const Result<QByteArray> encoded = encodeStrokesJSON(*row->annotations);
    if (!encoded)
        return !annotationsJSON;
    if (!annotationsJSON)
        return false;
    return QString::fromUtf8(*encoded) == *annotationsJSON;
}

// The column assignments of one row's update, bound in order.
class Assignments {
public:
    // The column name goes into the SQL text and the value is bound, so columns must be fixed
    // names from the code. Each call adds one placeholder and one value, which keeps the two in
    // step.
    void set(const char *column, SqlValue value)
    {
        m_parts.append(QStringLiteral("%1 = ?").arg(QLatin1String(column)));
        m_values.push_back(std::move(value));
    }
    // Adds an assignment without a placeholder, so it must not contain a "?", or the values after
    // it would bind one place off.
    void setExpression(const QString &assignment) { m_parts.append(assignment); }
    void execute(SqlConnection &db, const QString &name) const
    {
        if (m_parts.isEmpty())
            return;
        SqlStatement update = db.prepare(
            QStringLiteral("UPDATE screenshot SET %1 WHERE id = ?").arg(m_parts.join(QStringLiteral(", "))));
        // Bind positions start at 1 and the id comes last: two set calls and one expression bind 1
        // and 2, then the name at 3.
        int index = 1;
        for (const SqlValue &value : m_values)
            update.bind(index++, value);
        update.bind(index, name);
        update.execute();
    }

private:
    QStringList m_parts;
    std::vector<SqlValue> m_values;
};

} // namespace

ConflictMergeEntry ConflictMergeEntry::fromRecord(
    const CloudRecord &record, std::optional<IncomingIndex> incomingIndex)
{
    ConflictMergeEntry entry;
    entry.name = record.recordID().recordName;
    entry.annotationsJSON = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
    entry.editedAt = recordDate(record, QStringLiteral("editedAt"));
    entry.aiSummary = record.valueAs<QString>(QStringLiteral("aiSummary"));
    // A missing revision reads as 0, the same value the merge writes when it clears a summary.
    entry.aiSummaryRevision = record.valueAs<int64_t>(QStringLiteral("aiSummaryRevision")).value_or(0);
    entry.generatedName = record.valueAs<QString>(QStringLiteral("generatedName"));
    entry.generatedNameRevision
        = record.valueAs<int64_t>(QStringLiteral("generatedNameRevision")).value_or(0);
    entry.incomingIndex = std::move(incomingIndex);
    entry.recordIsShared = record.shareReference().has_value();
    return entry;
}

ConflictMergeEntry::Outcome ConflictMergeEntry::mergeIntoRow(SqlConnection &db, const Screenshot *row,
    const std::optional<SyncEngine::OutgoingIndexPayload> &outgoing, const Rules &rules) const
{
    Outcome outcome;
    // A record name that is no UUID leaves the database untouched and returns the default outcome.
    const std::optional<QUuid> id = parseUuid(name);
    if (!id)
        return outcome;
    // The entry's edit wins, and keeps every redaction the row holds that it lacks: a conflict
    // never undoes a redaction made on this machine.
    const RedactionUnion kept
        = RedactionUnion::of(annotationsJSON, row ? annotationsJSONString(*row) : std::nullopt);
    const std::optional<QString> &merged = kept.annotationsJSON;
    outcome.redactionsKept = kept.added;
    // Compared with the merged text rather than the entry's own, so redactions kept from the row
    // do not by themselves count as a change.
    const bool unchanged = annotationsUnchanged(row, editedAt, merged);
    outcome.annotationsChanged = !unchanged;

    Assignments assignments;
    if (rules.systemFields)
        assignments.set("ckSystemFields", SqlValue(*rules.systemFields));
    // The recognised text, tags and feature print were derived from the old content, so they are
    // cleared in the same UPDATE that brings in the new annotations and raises the revision.
    if (!unchanged) {
        assignments.set("annotationsJSON", merged ? SqlValue(*merged) : SqlValue());
        assignments.set("editedAt", editedAt ? SqlValue(databaseDateText(*editedAt)) : SqlValue());
        assignments.setExpression(QStringLiteral("contentRevision = contentRevision + 1"));
        assignments.set("ocrText", SqlValue());
        assignments.set("ocrIndexed", SqlValue(int64_t(0)));
        assignments.set("tagsJSON", SqlValue());
        assignments.set("ocrLinesJSON", SqlValue());
        assignments.set("featurePrint", SqlValue());
    }
    const auto takeSummary = [&] {
        assignments.set("aiSummary", SqlValue(*aiSummary));
        assignments.set("aiSummaryRevision", SqlValue(aiSummaryRevision));
    };
    const auto takeName = [&] {
        assignments.set("generatedName", SqlValue(*generatedName));
        assignments.set("generatedNameRevision", SqlValue(generatedNameRevision));
    };

    if (row) {
        // The server's edit on the local image: with unchanged annotations, the local edit.
        const int64_t mergedKey = indexContentKey(row->id(), row->sha256, editedAt, merged);
        // Leaves out the edit time and annotations that the merged key includes. A generated name
        // therefore stays valid when only the annotations change, while a summary does not.
        const int64_t imageKey = contentKey(row->id(), row->sha256);

        const bool localSummaryForContent = nonEmpty(row->aiSummary) && row->aiSummaryRevision == mergedKey;
        // The server's summary is taken only if it was made for the merged content and the row
        // does not already hold the same one.
        if (nonEmpty(aiSummary) && aiSummaryRevision == mergedKey) {
            if (!(localSummaryForContent && *row->aiSummary == *aiSummary))
                takeSummary();
        } else if (rules.clearsStaleSummary && !localSummaryForContent) {
            // Neither side has a summary for the merged content, so the row's old text is cleared
            // when the rules ask for it.
            assignments.set("aiSummary", SqlValue());
            assignments.set("aiSummaryRevision", SqlValue(int64_t(0)));
        }
        if (nonEmpty(generatedName) && generatedNameRevision == imageKey
            && !(nonEmpty(row->generatedName) && row->generatedNameRevision == imageKey
                && *row->generatedName == *generatedName))
            takeName();

        const bool outgoingForContent = outgoing && outgoing->contentKey == mergedKey;
        const auto &incoming = incomingIndex;
        // The incoming index must match the merged content. If an outgoing payload matches too,
        // the incoming one is stashed only when the comparison of quality and computation time
        // favours it.
        if (incoming && incoming->contentKey == mergedKey
            && (!outgoingForContent
                || compareIndexPayloadKeys(
                    incoming->quality, incoming->computedAt, outgoing->quality, outgoing->computedAt))) {
            try {
                // Its own savepoint: a stash that fails half-way leaves nothing behind, and the
                // row's update below still runs.
                outcome.stashed = db.inSavepoint([&] {
                    return AppDatabase::stashIncomingIndex(db, *id, incoming->contentKey,
                        incoming->computedAt, incoming->version, incoming->quality, incoming->payload);
                });
            } catch (const std::exception &error) {
                // A failed stash is reported in the outcome instead of thrown, so it does not stop
                // the merge.
                outcome.stashError = QString::fromUtf8(error.what());
            }
        } else if (outgoingForContent && !unchanged) {
            // The outgoing payload fits the merged content and no incoming index displaced it, but
            // the annotations changed here, so the row is marked for another upload.
            outcome.reupload = true;
        }
        // The server's copy lacks what the row kept: the merged row goes up again.
        if (kept.added > 0)
            outcome.reupload = true;
    } else if (rules.textsWithoutRow) {
        // Without a row there is no image hash to build a content key from, so the texts are taken
        // unchecked when the rules allow it.
        if (nonEmpty(aiSummary))
            takeSummary();
        if (nonEmpty(generatedName))
            takeName();
    }

    assignments.execute(db, name);
    if (!unchanged)
        AppDatabase::invalidateIntelligence(db, *id);
    // Only ever sets the mark: a record without a share leaves it as it is, and the condition on
    // sharedOut avoids rewriting a row already marked.
    if (recordIsShared)
        db.execute(
            QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ? AND sharedOut = 0"), name);
    return outcome;
}

} // namespace tessaly
