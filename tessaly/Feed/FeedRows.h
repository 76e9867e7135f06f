#pragma once

#include "VisionTypes/Screenshot.h"

#include <QMetaObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace tessaly {

class InProcessNotificationCenter;

// A request, from another part of the app, to bring one screenshot into view in the feed and,
// with `openPreview`, to open it in Quick Look.
struct FeedHandoffRequest {
    QUuid screenshotID;
    bool openPreview = false;
    friend bool operator==(const FeedHandoffRequest &, const FeedHandoffRequest &) = default;
};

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

    // Follows "tessaly.handoffScreenshot": reads "screenshotID" (a QUuid, or its text) and
    // "openPreview" (a bool) and hands each well-formed request to `onRequest`, for as long as
    // `context` lives. A request without a valid identifier is dropped.
    static QMetaObject::Connection observeHandoffRequests(InProcessNotificationCenter &notifications,
        QObject *context, std::function<void(FeedHandoffRequest)> onRequest);

    // The index of the last row whose start is at or before `offset`, over ascending row starts;
    // 0 before the first start and for an empty list.
    static int rowIndex(double offset, const std::vector<double> &rowStarts);
};

} // namespace tessaly
