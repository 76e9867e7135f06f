#pragma once

#include "tessaly/App/LaunchArguments.h"
#include "tessaly/Services/CaptureRequestTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tessaly {

class AppDelegate;
class CaptureServiceClient;
class ScreenshotStore;
class AppServices;
class Clock;
class StatusItemController;
class HookLedger;
class InProcessNotificationCenter;
struct TrayParts;

// The running program on the Linux desktop: one copy per user, the tray icon and its menu, the
// global hot keys, the launcher entry and the login item, sleep and network notices, wired to
// the application delegate and the composition root. main() makes one and calls launch().
//
// Main thread only; nothing here blocks it.
class TrayApplication : public QObject {
    Q_OBJECT
public:
    explicit TrayApplication(QString program, QObject *parent = nullptr);
    ~TrayApplication() override;

    // Claims the single-copy channel. A later copy forwards its arguments and ends the event
    // loop with exit code 0 (1 when the first copy refused them); the first copy starts.
    QCoro::Task<> launch(LaunchArguments arguments);
    // Ends the program in order: the delegate's termination, the services' stop (the database
    // closes), then the event loop.
    void quit();

    // Arguments a later copy handed over (outside input): links open, files import, and what
    // was refused is told to the user; nothing at all is a reopen. All of it waits until the
    // library has opened.
    void handleForwarded(const QStringList &arguments);
    // The program started again while it runs, with nothing to open: a foreground sync refresh,
    // and the history panel comes up.
    void reopen();

    AppDelegate *delegate() const;
    AppServices *services() const;
    StatusItemController *statusItem() const;
    // The tray icon as the desktop shows it: its badge, tooltip and menu.
    class TrayStatusItemView &statusItemView() const;
    class HistoryPanel *historyPanel() const;
    // The hot zone at the panel's edge; none before launch.
    class HotSideTrackingWindow *hotSide() const;
    // Carries out the user's answers to the program's notices.
    class NotificationActionHandler *notificationActions() const;
    // What the hot zone's crossings do to the panel; none before launch.
    class HotEdgeController *hotEdge() const;
    // The preview the feed opens; none until the feed made it.
    class QuickLookWindow *quickLook() const;
    // Which hooks the root set and which it left unset.
    const HookLedger &hookLedger() const;
    InProcessNotificationCenter &notificationCenter() const;
    // The one sync log store; none before launch.
    class SyncLogStore *syncLogStore() const;

    // What a test of the running program drives by hand: the clock the capture service, its
    // windows and the idle watch run on, and a step after each scrolling frame. Set before
    // launch(); the program itself runs on the system clock and tells nobody.
    struct CaptureSeams {
        Clock *clock = nullptr;
        std::function<void()> onScrollFrameHandled;
    };
    void setCaptureSeams(CaptureSeams seams);

private:
    using Parts = TrayParts;
    void startPrimary(const LaunchArguments &arguments);

    QString m_program;
    // The program's texts with their plural forms, installed before any part makes a window.
    bool m_textsTranslated;
    std::unique_ptr<Parts> m_parts;
    bool m_quitting = false;
};

} // namespace tessaly
