#pragma once

// The content-change reset shared by the edit operations of the library store: when a
// screenshot's pixels change, everything derived from the old pixels is forgotten in one write
// and in the loaded copies, and the content revision moves on.

#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>

namespace tessaly {

class SqlConnection;

struct ContentReset {
    // Absent: "annotationsJSON" is left alone; present: written (an inner absent writes NULL).
    std::optional<std::optional<QString>> annotationsJSON;
    // The original file was rewritten: the server no longer holds it.
    bool resetOriginalConfirmed = false;
    std::optional<std::pair<int64_t, int64_t>> size;
    // Only a row the user may edit: not shared with them, or shared with edit rights.
    bool editableOnly = true;
};

// What the write reports.
struct ContentResetWrite {
    int changedRows = 0;
    std::optional<int64_t> contentRevision;
    bool isPrivate = false;
};

// Inside the caller's write: the reset on the row, then the artifact invalidation and the
// index-sync removal (both even when no row changed), then the new revision read back.
ContentResetWrite writeContentReset(
    SqlConnection &db, const QUuid &id, const QDateTime &when, const ContentReset &reset);

// The same reset on a loaded copy; the upload state is left for the observation to bring.
void applyContentReset(Screenshot &screenshot, const QDateTime &when, const ContentReset &reset,
    const std::optional<std::vector<Stroke>> &annotations);

} // namespace tessaly
