#pragma once

#include "Drawing/Stroke.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/UIKit/SealConfirmation.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// What the editor calls back while it edits a screenshot opened from the feed.
struct FeedEditorCallbacks {
    // The edited strokes, whether sealing is confirmed already and the edit's staged edited base
    // (EditedBaseFile::stage; it goes in place with the strokes, or is removed when the save is
    // given up); `abandon` is to run when the save fails or is given up at the seal question (the
    // editor stays open with its edit), `finish` closes the editor and then runs `onSaveFinished`.
    std::function<void(std::vector<Stroke> strokes, bool sealConfirmed, std::optional<QString> stagedBase,
        std::function<void()> abandon, std::function<void()> finish)>
        onSave;
    // A crop was baked into the image: its new pixel size.
    std::function<void(int64_t width, int64_t height)> onCropBaked;
    std::function<void()> onSaveFinished;
};

// The annotation editor's window as far as the feed uses it: open it (or bring the open one
// forward) on a screenshot with the image to edit, and ask a seal question inside it. Main
// thread. ScreenshotEditorWindow implements it; without one the feed leaves editing out.
class FeedEditorWindow {
public:
    virtual ~FeedEditorWindow() = default;

    virtual void open(const Screenshot &screenshot, const QImage &base, FeedEditorCallbacks callbacks) = 0;
    // Presents `seal` in the open editor window; false when no editor window is open.
    virtual bool presentSeal(PendingSealConfirmation seal) = 0;
};

} // namespace tessaly
