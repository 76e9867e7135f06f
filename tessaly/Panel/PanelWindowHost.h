#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace tessaly {

class HistoryPanelController;
class PanelWarmupWindow;
class PanelAnchorWindow;
class ScreenshotStore;

// The rules around the panel window's content that decide whether the panel may be on screen
// during start-up: hidden (parked far outside every screen) until onboarding is done and while
// the warm-up window is open; slid in otherwise. It opens the warm-up window when the content
// first appears and the library is not ready, closes it when the library becomes ready, and
// brings onboarding back when it is reset. While parked, the panel is warmed up once, so the
// reveal that follows draws its first frame as fast as later ones. Main thread.
class PanelWindowHost : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        HistoryPanelController *controller = nullptr;
        PanelWarmupWindow *warmup = nullptr;
        PanelAnchorWindow *anchor = nullptr;
        const ScreenshotStore *store = nullptr;
        std::function<bool()> onboardingDone;
        // The first sync status is determined.
        std::function<bool()> syncSettled;
        std::function<void()> presentOnboarding;
    };

    explicit PanelWindowHost(Dependencies dependencies, QObject *parent = nullptr);

    // The library has loaded and the sync status is settled.
    bool isLibraryReady() const;

    // The content was shown: opens the warm-up window when onboarding is done, the library is
    // not ready and none is open.
    void contentAppeared();
    // The window hosting the content is known; then the visibility is applied.
    void windowReported(QWidget *window);
    void applyPanelVisibility();
    // Changes only (never the initial value).
    void onboardingDoneChanged(bool value);
    // Re-reads readiness and acts when it changed (the store's signal is followed already; the
    // composition root calls this when the sync status may have settled).
    void libraryReadinessMayHaveChanged();

private:
    void park();

    Dependencies m_deps;
    QPointer<QWidget> m_window;
    bool m_lastReady = false;
};

} // namespace tessaly
