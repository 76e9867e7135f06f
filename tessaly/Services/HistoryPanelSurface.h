#pragma once

namespace tessaly {

// The history panel as the shell reaches it: its window, its flags and its slide-in and hide.
// The panel area implements it; until it does, the shell has none and every presentation stops
// after its first log line. Main thread only.
class HistoryPanelSurface {
public:
    virtual ~HistoryPanelSurface() = default;

    virtual bool windowExists() const = 0;
    // Builds the panel window around the panel's root content (titled "Tessaly History",
    // identifier "history"); false when it could not be made.
    virtual bool createWindow() = 0;
    // The window is visible with its left edge within 1 point of the shown frame's.
    virtual bool isPanelShown() const = 0;
    // A slide-in or hide animation runs.
    virtual bool isAnimating() const = 0;
    virtual bool isPinned() const = 0;
    virtual void setPinned() = 0;
    virtual void slideIn(bool continuingDrag) = 0;
    // Clears the pinned and awaiting-pointer flags and hides the panel, animated.
    virtual void hidePanel() = 0;
    // Brings the application forward.
    virtual void activateApplication() = 0;
};

} // namespace tessaly
