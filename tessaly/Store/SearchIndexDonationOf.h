/*
 * Turns one screenshot row into the record that SearchIndexService queues for indexing. Identity,
 * date, revision and shared flag are copied from the row itself.
 */
#pragma once

#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/Store/StoreServices.h"

#include <QStringList>

namespace tessaly {

// The search-index donation of a live, non-private row: its redaction-safe text and tags.
inline SearchIndexDonation searchIndexDonationOf(const Screenshot &screenshot)
{
    const RedactionSafeScreenshotSnapshot snapshot(screenshot);
    SearchIndexDonation donation;
    donation.id = screenshot.id();
    donation.createdAt = screenshot.createdAt;
    donation.textContent = snapshot.safeText;
    // Absent tags leave the keywords unset, which makeSearchableItem later turns into an empty
    // list.
    if (snapshot.safeTags)
        donation.keywords = QStringList(snapshot.safeTags->begin(), snapshot.safeTags->end());
    donation.contentRevision = screenshot.contentRevision;
    donation.isShared = screenshot.isShared;
    return donation;
}

} // namespace tessaly
