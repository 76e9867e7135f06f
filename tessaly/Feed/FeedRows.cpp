#include "tessaly/Feed/FeedRows.h"

#include "Core/ExportFileName.h"

namespace tessaly {

std::optional<QUuid> FeedRows::hoveredFeedRowID;
bool FeedRows::feedIsScrolling = false;

std::optional<QString> FeedRows::exportFileName(const Screenshot &screenshot)
{
    const QString name = tessaly::exportFileName(screenshot.displayName(), QString());
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace tessaly
