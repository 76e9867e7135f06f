#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tessaly {

// What the feed's rows share with the feed screen and the exports.
class FeedRows {
public:
    // The readable export name of a screenshot: its display name with path separators, the
    // characters file systems and shells treat specially, and control characters replaced by
    // "_"; leading dots become "_" too, and the name is bounded to 200 characters, so a synced
    // name can never leave its folder or hide the file. Absent when nothing remains.
    static std::optional<QString> exportFileName(const Screenshot &screenshot);
    // The identifier of the hovered row or stack, and whether the feed is scrolling.
    static std::optional<QUuid> hoveredFeedRowID;
    static bool feedIsScrolling;
};

} // namespace tessaly
