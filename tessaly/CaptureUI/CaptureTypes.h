#pragma once

#include "tessaly/Services/CaptureRequestTypes.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <exception>

namespace tessaly {

// "region", "full_screen", "window", "scrolling", "interactive": the analytics value of a mode.
QString captureModeTelemetryText(CaptureMode mode);

// The overlay's two targeting modes.
enum class CaptureOverlayMode { region, window };
// "region" or "window".
QString captureOverlayModeText(CaptureOverlayMode mode);

// What the selection overlay returns.
struct CaptureSelection {
    enum class Kind { region, window, fullScreen };
    Kind kind = Kind::fullScreen;
    // Points of the overlay's screen, origin at its top-left corner, y downwards.
    QRectF region;
    uint32_t window = 0;

    static CaptureSelection makeRegion(QRectF rect) { return { Kind::region, rect, 0 }; }
    static CaptureSelection makeWindow(uint32_t number) { return { Kind::window, {}, number }; }
    static CaptureSelection makeFullScreen() { return { Kind::fullScreen, {}, 0 }; }
    bool operator==(const CaptureSelection &) const = default;
};

// The program a captured window belongs to; stored with the screenshot.
struct CapturedWindowAppInfo {
    QString appName;
    // The window's class (WM_CLASS) stands in for a bundle identifier on X11.
    QString bundleIdentifier;
    bool operator==(const CapturedWindowAppInfo &) const = default;
};

// The capture service's own failures.
class CaptureError : public std::exception {
public:
    enum class Code { windowNotFound = 0, displayNotFound = 1, cropFailed = 2 };
    static constexpr const char *domain = "tessaly.CaptureError";

    explicit CaptureError(Code code)
        : m_code(code)
    {
    }
    Code code() const { return m_code; }
    // "The selected window is no longer available.", ...
    QString description() const;
    const char *what() const noexcept override;

private:
    Code m_code;
};

} // namespace tessaly
