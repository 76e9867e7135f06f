#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>

namespace tessaly {

class InProcessNotificationCenter;

// Where the capture service reports: analytics, failed actions, failure toasts, in-process
// notifications, the first-capture milestone and the capture counter of the cross promotion.
// live() wires the real services; tests record. Main thread.
struct CaptureReporter {
    using Properties = QMap<QString, QString>;

    std::function<void(const QString &name, const Properties &properties)> track;
    std::function<void(const QString &operation, const QString &reason)> reportFailure;
    // A failure toast with the message.
    std::function<void(const QString &message)> showFailureToast;
    // The toast that says a capture is already in the library.
    std::function<void()> showAlreadyInLibraryToast;
    // Reveals the panel with the screenshot selected (the delegate's open path); unset while
    // no panel is wired.
    std::function<void(const QUuid &id)> showScreenshot;
    std::function<void(const QString &name)> post;
    std::function<void(const QDateTime &now)> markFirstCapture;
    std::function<void()> recordCaptureForCrossPromotion;
    // The process's memory footprint in MiB as text ("footprint_mb").
    std::function<QString()> footprint;

    static CaptureReporter live(InProcessNotificationCenter *notifications);
};

// The capture settings, read at the moment each is needed.
struct CaptureSettingsSource {
    std::function<int()> captureDelay;
    std::function<bool()> autoCopyAfterCapture;
    std::function<bool()> captureSoundEnabled;

    // AppSettings::shared().
    static CaptureSettingsSource live();
};

} // namespace tessaly
