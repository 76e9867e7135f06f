#pragma once

// Fakes of the capture service's neighbours: the windows on screen and the reports, all
// writing into one log so that a test reads the order of a capture's steps.

#include "Core/ManualClock.h"
#include "Platform/ScreenCapture/ScreenCapture.h"
#include "tessaly/CaptureUI/CaptureInteraction.h"
#include "tessaly/CaptureUI/CaptureReporter.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QStringList>

#include <deque>

namespace tessaly::test {

class RecordingInteraction : public CaptureInteraction {
public:
    explicit RecordingInteraction(QStringList &log)
        : m_log(log)
    {
    }

    // Answers of the next overlays, in order; an empty queue answers none (cancelled).
    std::deque<std::optional<CaptureSelection>> selections;
    // Runs when the overlay is shown (tests change the desktop while the user selects).
    std::function<void()> whileSelecting;
    bool countdownCancelled = false;
    int windowsToHide = 0;
    QImage lastStill;
    std::vector<CaptureWindow> lastWindows;
    std::optional<CaptureOverlayMode> lastMode;
    bool lastToolbar = false;
    QImage copied;

    QCoro::Task<bool> runCountdown(int seconds, const CaptureDisplay &) override
    {
        m_log << QStringLiteral("countdown %1").arg(seconds);
        co_return countdownCancelled;
    }
    QCoro::Task<std::optional<CaptureSelection>> presentSelection(const CaptureDisplay &display,
        CaptureOverlayMode initialMode, bool showsToolbar, QImage still,
        std::vector<CaptureWindow> windows) override
    {
        m_log << QStringLiteral("overlay %1").arg(display.displayID);
        lastStill = still;
        lastWindows = windows;
        lastMode = initialMode;
        lastToolbar = showsToolbar;
        if (whileSelecting)
            whileSelecting();
        std::optional<CaptureSelection> answer;
        if (!selections.empty()) {
            answer = selections.front();
            selections.pop_front();
        }
        co_return answer;
    }
    void updateSelectionWindows(std::vector<CaptureWindow> windows) override
    {
        m_log << QStringLiteral("windows %1").arg(windows.size());
        lastWindows = std::move(windows);
    }
    void prepareSelection(const CaptureDisplay &display, bool live) override
    {
        m_log << QStringLiteral("prepare %1 %2")
                     .arg(display.displayID)
                     .arg(live ? QStringLiteral("live") : QStringLiteral("still"));
    }
    void prepareFlash(const CaptureDisplay &display) override
    {
        m_log << QStringLiteral("prepare flash %1").arg(display.displayID);
    }
    // Kept out of the log: how often the sound's output was readied, and how long the log was
    // then.
    void prepareShutterSound() override
    {
        ++soundPrepared;
        soundPreparedAt = m_log.size();
    }
    int soundPrepared = 0;
    qsizetype soundPreparedAt = -1;
    void playShutterSound() override { m_log << QStringLiteral("sound"); }
    // When set, the flash goes on (checked in the event loop) until the condition holds;
    // "flash end" is logged when it is over.
    std::function<bool()> flashLastsUntil;
    QCoro::Task<> flash(const CaptureDisplay &display) override
    {
        m_log << QStringLiteral("flash %1").arg(display.displayID);
        while (flashLastsUntil && !flashLastsUntil()) {
            QCoro::Task<> lasting = QCoro::sleepFor(std::chrono::milliseconds(2));
            co_await std::move(lasting);
        }
        m_log << QStringLiteral("flash end");
    }
    void copyImage(const QImage &image) override
    {
        copied = image;
        m_log << QStringLiteral("clipboard %1x%2").arg(image.width()).arg(image.height());
    }
    // The PNG handed over for the clipboard's copy of `copied`.
    QByteArray copiedPng;
    void copiedImageEncoded(const QImage &image, const QByteArray &png) override
    {
        if (image.cacheKey() == copied.cacheKey())
            copiedPng = png;
    }
    // Where our windows are on screen (ownWindowsArea()); hiding them leaves that area, which
    // is handed to `repaintWatch` (when set) as the real windows do.
    QRegion ownArea;
    ScreenCapture *repaintWatch = nullptr;
    QRegion ownWindowsArea() override { return ownArea; }
    QRegion vacatedArea() override { return m_vacated; }
    int hideOwnWindows() override
    {
        m_log << QStringLiteral("hide");
        if (windowsToHide > 0 && !ownArea.isEmpty()) {
            m_vacated = ownArea;
            if (repaintWatch)
                repaintWatch->watchRepaint(ownArea);
        }
        return windowsToHide;
    }
    void restoreOwnWindows() override
    {
        m_log << QStringLiteral("restore");
        m_vacated = QRegion();
    }
    void showPermissionWindow() override { m_log << QStringLiteral("permission window"); }
    void showShortcutsTutorialWindow() override { m_log << QStringLiteral("tutorial"); }

private:
    QStringList &m_log;
    QRegion m_vacated;
};

// A reporter that writes "track <name> <reason>", "failure <operation>", "toast <message>",
// "post <name>" and "milestone" into the log, and keeps the events.
inline CaptureReporter recordingReporter(
    QStringList &log, std::vector<std::pair<QString, CaptureReporter::Properties>> &events)
{
    CaptureReporter reporter;
    reporter.track = [&log, &events](const QString &name, const CaptureReporter::Properties &properties) {
        events.emplace_back(name, properties);
        log << QStringLiteral("track %1 %2").arg(name, properties.value(QStringLiteral("reason"))).trimmed();
    };
    reporter.reportFailure = [&log](const QString &operation, const QString &) {
        log << QStringLiteral("failure ") + operation;
    };
    reporter.showFailureToast = [&log](const QString &message) { log << QStringLiteral("toast ") + message; };
    reporter.showAlreadyInLibraryToast = [&log] { log << QStringLiteral("notice already in library"); };
    reporter.showScreenshot
        = [&log](const QUuid &id) { log << QStringLiteral("show ") + id.toString(QUuid::WithoutBraces); };
    reporter.post = [&log](const QString &name) { log << QStringLiteral("post ") + name; };
    reporter.markFirstCapture = [&log](const QDateTime &) { log << QStringLiteral("milestone"); };
    reporter.recordCaptureForCrossPromotion = [] {};
    reporter.footprint = [] { return QStringLiteral("12.5"); };
    return reporter;
}

// Runs the task to its end, moving the manual clock on while it waits for time.
template<class T>
T runWithClock(QCoro::Task<T> task, ManualClock &clock)
{
    for (int turns = 0; !task.isReady() && turns < 20000; ++turns) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!task.isReady())
            clock.advance(std::chrono::milliseconds(10));
    }
    return test::wait(task);
}

} // namespace tessaly::test
