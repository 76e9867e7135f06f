#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstddef>
#include <optional>
#include <vector>

namespace tessaly {

// One stack of the feed: screenshots shown as one item with a cover on top. A plain value; every
// field may be assigned, and nothing is re-derived after construction.
struct ScreenshotCluster {
    // Stores cover, members and flag as given; derives `groupKey` from the members and, when no
    // identifier is given, `stableID` from the key.
    ScreenshotCluster(Screenshot coverScreenshot, std::vector<Screenshot> memberScreenshots,
        bool isScrolledSequence, std::optional<QUuid> stableID = std::nullopt);

    QUuid stableID;
    Screenshot coverScreenshot;
    std::vector<Screenshot> memberScreenshots;
    bool isScrolledSequence = false;
    // 64 lower-case hex digits. Stored stack names are keyed by it on every device, so it depends
    // only on which ids are members: SHA-256 over their upper-case texts, sorted, joined by ",".
    QString groupKey;

    const QUuid &id() const { return stableID; }

    static QString groupKeyFor(const std::vector<Screenshot> &members);
    // The identifier spelled by the first 32 hex digits of the key; a random one for a key that
    // is too short or does not spell one.
    static QUuid stableIDFor(QStringView groupKey);

    friend bool operator==(const ScreenshotCluster &a, const ScreenshotCluster &b);
};

// Consistent with equality: screenshots feed their ids only.
size_t qHash(const ScreenshotCluster &cluster, size_t seed = 0) noexcept;

} // namespace tessaly
