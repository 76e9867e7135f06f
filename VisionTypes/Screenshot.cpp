/*
 * Implements the record's construction, the raw-string forms of its enums and its two grades of
 * equality. The plain equality looks at a chosen subset of fields, and the stricter one builds on
 * it by adding the recognised lines, for single records and for whole lists.
 */
#include "VisionTypes/Screenshot.h"

#include "VisionTypes/RecordEquality.h"

#include <algorithm>

namespace tessaly {

Screenshot::Screenshot(QUuid id)
    : m_id(id)
{
}

std::optional<Screenshot::Source> Screenshot::sourceFromRawValue(QStringView raw)
{
    return screenshotSourceFromRawValue(raw);
}

// Reverses toString for the three known states. Matching is exact, so "Pending" or an empty string
// gives nullopt, leaving the caller to tell an unknown state from a real one.
std::optional<Screenshot::SyncState> Screenshot::syncStateFromRawValue(QStringView raw)
{
    if (raw == u"pending")
        return SyncState::pending;
    if (raw == u"uploaded")
        return SyncState::uploaded;
    if (raw == u"failed")
        return SyncState::failed;
    return std::nullopt;
}

QString toString(Screenshot::SyncState state)
{
    switch (state) {
    case Screenshot::SyncState::pending:
        return QStringLiteral("pending");
    case Screenshot::SyncState::uploaded:
        return QStringLiteral("uploaded");
    case Screenshot::SyncState::failed:
        return QStringLiteral("failed");
    }
    // Reached only when the value is none of the enumerators, for instance after a cast from an
    // integer.
    return QStringLiteral("pending");
}

// A change to a field missing here, such as contentRevision, tags or ocrText, leaves two records
// equal.
bool operator==(const Screenshot &a, const Screenshot &b)
{
    // In declaration order; && stops at the first difference.
    return a.m_id == b.m_id && a.source == b.source && textEquivalent(a.sourceLocalId, b.sourceLocalId)
        && a.createdAt == b.createdAt && a.width == b.width && a.height == b.height
        && textEquivalent(a.thumbnailPath, b.thumbnailPath) && textEquivalent(a.originalPath, b.originalPath)
        && textEquivalent(a.hiThumbPath, b.hiThumbPath) && textEquivalent(a.cloudRecordId, b.cloudRecordId)
        && a.syncState == b.syncState && a.trashedAt == b.trashedAt && a.thumbnailSynced == b.thumbnailSynced
        && a.originalConfirmedOnServer == b.originalConfirmedOnServer && a.editedAt == b.editedAt
        && a.ocrIndexed == b.ocrIndexed && textEquivalent(a.generatedName, b.generatedName)
        && a.generatedNameRevision == b.generatedNameRevision && a.isPrivate == b.isPrivate
        && a.salientRect == b.salientRect && a.isShared == b.isShared && a.sharedCanEdit == b.sharedCanEdit
        && a.sharedOut == b.sharedOut && textEquivalent(a.aiSummary, b.aiSummary)
        && a.aiSummaryRevision == b.aiSummaryRevision && a.photosEditAppliedAt == b.photosEditAppliedAt;
}

bool Screenshot::equalWithLines(const Screenshot &a, const Screenshot &b)
{
    return a == b && a.ocrLines == b.ocrLines;
}

bool Screenshot::equalWithLines(const std::vector<Screenshot> &a, const std::vector<Screenshot> &b)
{
    // The four-iterator form makes lists of different length unequal instead of reading past the
    // shorter one. Order counts: the same records in another sequence differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const Screenshot &x, const Screenshot &y) { return equalWithLines(x, y); });
}

} // namespace tessaly
