#pragma once

#include "VisionTypes/Screenshot.h"

#include <QRect>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tessaly {

// What the preview hands back to the feed while it shows a screenshot. Each is optional.
struct FeedQuickLookActions {
    std::function<void(int)> navigate; // an offset through the feed: -1 up, +1 down
    std::function<void(const Screenshot &)> edit;
    std::function<void(const Screenshot &, QRect)> share; // a rectangle in the preview
    std::function<void(const Screenshot &)> trash;
};

// The one process-wide preview (Quick Look) as far as the feed uses it. The feed opens it on a
// screenshot anchored at its row, takes it along as the selection moves, refreshes it when the
// shown screenshot changes in place, and closes it itself at times; the preview tells the feed
// when the user closed it. Main thread. Its window lives elsewhere: until it is built nothing
// implements this and the feed leaves previewing out.
class FeedQuickLook {
public:
    virtual ~FeedQuickLook() = default;

    virtual bool isShown() const = 0;
    // Shows `screenshot` (its original when that file is on disk, which the preview checks off
    // the main thread), anchored on `anchor` in screen coordinates (the panel itself when
    // absent). Shown already on the same screenshot: it only takes the new values; on another
    // one it moves to the new anchor.
    virtual void present(const Screenshot &screenshot, std::optional<QRect> anchor, FeedQuickLookActions actions) = 0;
    // The shown screenshot's new values, in place.
    virtual void refresh(const Screenshot &screenshot) = 0;
    // The original of the shown `screenshot`, fetched after it opened without one: shown in
    // place, without moving.
    virtual void showOriginal(const Screenshot &screenshot, const QString &originalPath) = 0;
    // A close the program makes: the close hook does not run for it.
    virtual void closeByProgram() = 0;
    // Run when the preview closes other than by `closeByProgram` (a click elsewhere, the app
    // losing focus, its own close button); none to stop.
    virtual void setCloseHook(std::function<void()> hook) = 0;
};

} // namespace tessaly
