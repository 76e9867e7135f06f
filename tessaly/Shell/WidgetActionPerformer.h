#pragma once

namespace tessaly {

// What the widget's queued actions do in this program; the services implement it, and the drain
// holds it from its construction, so neither action can be left without a performer. Main thread.
class WidgetActionPerformer {
public:
    // "import": the import of the desktop's screenshots starts over.
    virtual void importScreenshots() = 0;
    // "start_scrolling_capture", when canStartScrollingCapture(); otherwise the request is logged
    // and skipped.
    virtual bool canStartScrollingCapture() const = 0;
    virtual void startScrollingCapture() = 0;

protected:
    ~WidgetActionPerformer() = default;
};

} // namespace tessaly
