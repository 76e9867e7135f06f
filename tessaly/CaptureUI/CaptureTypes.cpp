/*
 * Maps capture modes and error codes to text through plain switches that keep no state: fixed
 * English for analytics and what(), translated wording for description().
 */
#include "tessaly/CaptureUI/CaptureTypes.h"

#include <QCoreApplication>

namespace tessaly {

QString captureModeTelemetryText(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::region:
        return QStringLiteral("region");
    case CaptureMode::fullScreen:
        return QStringLiteral("full_screen");
    case CaptureMode::window:
        return QStringLiteral("window");
    case CaptureMode::scrolling:
        return QStringLiteral("scrolling");
    case CaptureMode::interactive:
        return QStringLiteral("interactive");
    }
    // Reached only by a value outside the enum, such as a cast integer; without a default label
    // above, compilers can warn about an unhandled mode.
    return QStringLiteral("region");
}

QString captureOverlayModeText(CaptureOverlayMode mode)
{
    return mode == CaptureOverlayMode::window ? QStringLiteral("window") : QStringLiteral("region");
}

// The English source text is also the translation lookup key, so rewording a message here loses
// its existing translations.
QString CaptureError::description() const
{
    switch (m_code) {
    case Code::windowNotFound:
        return QCoreApplication::translate("Capture", "The selected window is no longer available.");
    case Code::displayNotFound:
        return QCoreApplication::translate("Capture", "The display was disconnected.");
    case Code::cropFailed:
        return QCoreApplication::translate("Capture", "Failed to crop the captured region.");
    }
    return {};
}

// Returns string literals, so the pointer stays valid after the exception is gone and nothing here
// can throw.
const char *CaptureError::what() const noexcept
{
    switch (m_code) {
    case Code::windowNotFound:
        return "The selected window is no longer available.";
    case Code::displayNotFound:
        return "The display was disconnected.";
    case Code::cropFailed:
        return "Failed to crop the captured region.";
    }
    return "capture error";
}

} // namespace tessaly
