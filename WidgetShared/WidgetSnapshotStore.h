#pragma once

#include "WidgetShared/WidgetSnapshot.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// Reads, writes and wipes the widget's snapshot and its thumbnails in the app group's "Widget"
// folder. Every operation is synchronous, usable from any thread, and neither throws nor logs;
// without a container every location is absent, read() is absent, write() is false and
// touches nothing, and wipe() does nothing.
class WidgetSnapshotStore {
public:
    WidgetSnapshotStore() = delete;

    // The thumbnails of one write, in the order they are written.
    using Thumbnails = std::vector<std::pair<WidgetShotRef, QByteArray>>;

    static std::optional<QString> directoryURL(); // <container>/Widget
    static std::optional<QString> thumbnailsURL(); // <container>/Widget/thumbs
    static std::optional<QString> snapshotURL(); // <container>/Widget/snapshot.json
    // <container>/Widget/thumbs/<thumbnailFile>; absent as well when thumbnailFile is not
    // exactly one path component (empty, ".", "..", or with "/" or NUL).
    static std::optional<QString> thumbnailURL(const WidgetShotRef &shot);

    // The snapshot, or absent when the file is missing, unreadable, a link, or no snapshot.
    static std::optional<WidgetSnapshot> read();
    // Writes every thumbnail, then the snapshot (each replaced atomically, mode 0600), then
    // removes the thumbnails this write did not supply, all under the folder's lock. True when
    // all were written. On any failure neither the snapshot nor a thumbnail remains (not even
    // those of an earlier write), so the widget never shows a mixture.
    static bool write(const WidgetSnapshot &snapshot, const Thumbnails &thumbnails);
    // Removes the "Widget" folder with everything in it (the pending actions too) and the
    // group's settings file.
    static void wipe();

    // The "Widget" folder made private (0700) when missing; absent when it cannot be made, or
    // a link or another user's folder stands in its place.
    static std::optional<QString> ensureDirectory();
};

} // namespace tessaly
