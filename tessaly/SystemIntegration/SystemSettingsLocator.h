#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessaly {

// Where the desktop's settings window is now, and on which screen, for what the program shows
// beside it (the shortcuts video window, a coachmark). It reads the window manager's stacking
// list (_NET_CLIENT_LIST_STACKING, front to back) and each window's WM_CLASS through the capture
// layer, and never touches the other program. Every failure reads as absent: no settings window
// on screen. Rectangles are Qt's global coordinates (top-left origin). Main thread.
class SystemSettingsLocator {
public:
    // The WM_CLASS class names of the desktop settings programs (GNOME, KDE Plasma, Xfce, MATE,
    // Cinnamon, Budgie), matched exactly.
    static const QStringList &settingsClassNames();

    struct Match {
        QRect frame;
        // Index into the screens given, primary first.
        int screen = 0;
        friend bool operator==(const Match &, const Match &) = default;
    };
    // Among `windows` (front to back, Qt coordinates) the settings window with the largest area
    // (the front one among equal areas); its screen is the first of `screens` (Qt geometries,
    // primary first) that it touches, else the primary one. Absent without such a window or any
    // screen.
    static std::optional<Match> locate(
        const std::vector<CaptureWindow> &windows, const std::vector<QRect> &screens);

    struct Result {
        QRect frame;
        QPointer<QScreen> screen;
    };
    // A fresh snapshot of the desktop's windows through `capture`; absent when it cannot list
    // them.
    static QCoro::Task<std::optional<Result>> locate(ScreenCapture &capture);
};

} // namespace tessaly
