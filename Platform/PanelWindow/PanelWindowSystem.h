#pragma once

#include "Platform/PanelWindow/PanelScreen.h"

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <optional>
#include <vector>

class QWindow;

namespace tessaly {

// What the history panel needs of the desktop's windowing: the displays with their full and
// visible frames, the pointer, the window the user made active, and the hints that keep the
// panel and its anchor above normal windows, on every desktop and out of task bar and pager.
//
// Every rectangle and point crosses this interface in the panel's coordinates (origin at the
// bottom-left of the virtual desktop, y up); toNative() and fromNative() convert to and from
// Qt's top-left global coordinates, so no other code flips y. Main thread.
class PanelWindowSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PanelWindowSystem() override = default;

    // The displays, the main (primary) one first; empty without a display.
    virtual std::vector<PanelScreen> screens() const = 0;
    virtual std::optional<QPointF> pointerLocation() const = 0;
    // A mouse button is held down now.
    virtual bool mouseButtonsPressed() const = 0;

    virtual QRect toNative(const QRectF &frame) const = 0;
    virtual QRectF fromNative(const QRect &geometry) const = 0;

    // Floating above normal windows, on every desktop, skipped by task bar and pager. Creates
    // the native window when needed; safe to call before every reveal.
    virtual void preparePanelWindow(QWindow &window) = 0;

    // The process that owns the window the desktop made active; none when unknown.
    virtual std::optional<qint64> activeWindowPid() const = 0;

    // The desktop puts the panel's windows where the program asks: at the screen edge, slid in
    // and out, a tab beside them. Where it does not (a Wayland compositor places every window
    // itself), the panel is an ordinary window that just opens and closes, with no tab and no
    // hot edge.
    virtual bool grantsWindowPositions() const { return true; }

Q_SIGNALS:
    // Displays were added, removed or moved, or their work areas changed.
    void screensChanged();
    // Another window became the active one (activeWindowPid() has the new owner). A moment with
    // no window active is no change: nothing was turned to.
    void activeWindowChanged();
};

} // namespace tessaly
