/*
 * Settles a refused save by changing the server's record in place, either laying the local values
 * over it or keeping its values and filling the gaps. localIsNewer picks the side,
 * winnerLacksRedactions tells whether that side would lose redactions, and one of the two merges
 * then does the work.
 */
#include "Sync/BulkConflictMerge.h"

#include "Drawing/RedactionUnion.h"
#include "Persistence/ContentKeys.h"
#include "Sync/FailedSaveTriage.h"
#include "Sync/ScreenshotRecordBuilder.h"

#include <limits>

namespace tessaly {

namespace {

int64_t editTimeOrDistantPast(const CloudRecord &record)
{
    const std::optional<CloudDate> edited = record.valueAs<CloudDate>(QStringLiteral("editedAt"));
    return edited ? edited->msSinceEpoch : std::numeric_limits<int64_t>::min();
}

} // namespace

bool BulkConflictMerge::localIsNewer(const CloudRecord &local, const CloudRecord &server)
{
    // Strict, so a tie goes to the server. Local 2000 against server 1000 gives true; two undated
    // records both count as the minimum and give false.
    return editTimeOrDistantPast(local) > editTimeOrDistantPast(server);
}

bool BulkConflictMerge::winnerLacksRedactions(
    const CloudRecord &local, const CloudRecord &server, bool localNewer)
{
    const QString key = QStringLiteral("annotationsJSON");
    const std::optional<QString> localText = local.valueAs<QString>(key);
    const std::optional<QString> serverText = server.valueAs<QString>(key);
    // Argument order matters: the winner goes first, and `added` counts what the other side
    // contributes to it.
    return (localNewer ? RedactionUnion::of(localText, serverText)
                       : RedactionUnion::of(serverText, localText))
               .added
        > 0;
}

void BulkConflictMerge::mergeLocalNewer(const CloudRecord &local, CloudRecord &server, const Screenshot &row)
{
    layLocalRecord(local, server, row);
    // Clearing comes last, because laying the local record could put index fields back.
    if (server.shareReference())
        clearIndexFields(server);
}

ConflictMergeEntry BulkConflictMerge::mergeServerWins(const CloudRecord &local, CloudRecord &server,
    const Screenshot &row, const std::optional<SyncEngine::OutgoingIndexPayload> &localPayload)
{
    const bool annotated = row.hasAnnotations();
    const QString thumbnailKey = QStringLiteral("thumbnail");
    // supplyOriginal runs first and may already change the server's record; the lone thumbnail is
    // considered only if it supplied nothing.
    if (!supplyOriginal(local, server, annotated) && !server.hasValue(thumbnailKey)
        && !keepsSharedPictures(server, annotated)) {
        if (const std::optional<CloudFieldValue> thumbnail = local.value(thumbnailKey))
            server.setValue(thumbnailKey, *thumbnail);
    }

    // The row's image with the server's edit: the content the merged record describes.
    const int64_t expectedKey
        = indexContentKey(row.id(), row.sha256, recordDate(server, QStringLiteral("editedAt")),
            server.valueAs<QString>(QStringLiteral("annotationsJSON")));
    const IndexFieldsDecision decision = settleIndexFields(row, server, localPayload, expectedKey);
    std::optional<ConflictMergeEntry::IncomingIndex> kept;
    if (decision == IndexFieldsDecision::keepServer)
        kept = SyncEngine::incomingIndex(server);
    // Built after settleIndexFields, so that the entry reflects the settled record.
    return ConflictMergeEntry::fromRecord(server, std::move(kept));
}

} // namespace tessaly
