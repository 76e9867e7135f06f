#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <optional>

namespace tessaly {

// What every drag out of the program shares: the key its caches file a screenshot under, the
// folder its files go to, and the file it starts from.
class DragExportFiles {
public:
    DragExportFiles() = delete;

    static inline const QString exportFolderName = QStringLiteral("TessalyDragExports");

    // The screenshot's upper-case UUID, "-", and its edit time in seconds since 1970 as the
    // shortest decimal that reads back as the same double, always with a fraction ("0.0" when
    // never edited). An edit makes every drag cache and the export folder fresh.
    static QString dragCacheKey(const Screenshot &screenshot);
    // The shortest round-trip decimal of `seconds` in plain notation, with ".0" for a whole number.
    static QString shortestDecimal(double seconds);
    // The first existing file of: the original's display variant (its "bg.png" edit when
    // present), the thumbnail.
    static std::optional<QString> localExportFile(const Screenshot &screenshot);
    // The export folder of a key, created 0700 below the private temporary folder; absent when
    // it cannot be made safely.
    static std::optional<QString> exportFolder(const QString &key);
    // The file name a screenshot is dragged under: its cleaned display name, or a dated
    // "Tessaly_" name when nothing is left, ending in ".png".
    static QString pngFileName(const Screenshot &screenshot);
};

} // namespace tessaly
