#pragma once

class QPoint;
class QWindow;

namespace tessaly {

// Which of the program's windows are part of a surface the user works in (the panel, the
// preview), so that a press in them does not count as turning away from it. One rule for every
// surface, read from the windows themselves rather than from a list:
// - the surface's own window, and every window opened from it: Qt makes the window of a widget
//   with a parent (its menus, dialogs, pickers) transient for its parent's window, and a window
//   opened beside a surface (the preview beside the panel) is made transient for it, so the
//   chain of transient parents leads back to the surface;
// - a window that never takes the focus (the toasts at the bottom of the screen): it floats
//   over whatever the user works in, and a press in it leaves the focus where it was.
// Main thread.
namespace OwnWindows {

// `window` is `surface` or was opened from it (its transient parents, or the windows it is a
// child of, lead to `surface`).
bool openedFrom(const QWindow *window, const QWindow *surface);
// `window` never takes the focus.
bool takesNoFocus(const QWindow *window);
// `window` is the program's tray icon, embedded in the desktop's tray: a press there is the
// tray icon's own (a click toggles the panel, the right button opens the tray menu).
bool isTrayIcon(const QWindow *window);
// A press in `window` stays with `surface`: opened from it, a window that takes no focus, or
// the tray icon.
bool isPartOf(const QWindow *window, const QWindow *surface);
// The shown window of ours at `globalPosition` that is part of `surface` (other than `surface`
// itself); the topmost one opened from it when several lie there; null when none does.
QWindow *partAt(const QPoint &globalPosition, const QWindow *surface);

} // namespace OwnWindows

} // namespace tessaly
