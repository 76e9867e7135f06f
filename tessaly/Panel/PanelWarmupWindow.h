#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tessaly {

class Clock;
class LoaderViewModel;
class PanelWindowSystem;
class ScreenshotStore;

// The small window shown at launch instead of the panel while the library is not ready yet: the
// logo, a one-line loading status and, once the library has loaded and sync has settled, a
// "Get Started" button. It closes on the first of: the panel's wrapper noticing readiness, the
// button, or 5 seconds after it opened. At most one is open; while one is, the panel and its
// anchor tab stay hidden. Main thread.
class PanelWarmupWindow : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize { 480, 560 };
    static constexpr std::chrono::seconds timeout { 5 };

    struct Dependencies {
        Clock *clock = nullptr;
        // Places the window on the display under the pointer.
        PanelWindowSystem *windowSystem = nullptr;
    };

    explicit PanelWarmupWindow(Dependencies dependencies, QObject *parent = nullptr);
    ~PanelWarmupWindow() override;

    // Opens the window unless one is open. Its status follows the store's first load and the
    // sync settling (setSyncSettled); `onReady` runs at most once, through finish().
    void show(const ScreenshotStore &store, bool syncSettled, std::function<void()> onReady);
    void setSyncSettled(bool settled);
    // Closes the open window, forgets it, then runs `then`; with no window open, nothing at all
    // happens (`then` included).
    void finish(std::function<void()> then);
    // Closes and forgets the open window without running anything.
    void close();
    // Holds the busy indicator still (true) and lets it go on (false). The panel's slide holds
    // it: each of its frames would otherwise repaint this window and wait for the X server in
    // the middle of the slide.
    void holdSpinner(bool hold);

    // The open window; null when none is open.
    QWidget *current() const { return m_current; }

    // What the open window shows (tests).
    QString statusText() const;
    QPushButton *getStartedButton() const;
    QProgressBar *spinner() const;

Q_SIGNALS:
    void currentChanged();

private:
    void applyLoaderState();
    void place(QWidget &window);

    Dependencies m_deps;
    QPointer<QWidget> m_current;
    QPointer<LoaderViewModel> m_loader;
    QPointer<const ScreenshotStore> m_store;
    bool m_syncSettled = false;
    QPointer<QLabel> m_status;
    QPointer<QPushButton> m_getStarted;
    QPointer<QProgressBar> m_spinner;
};

} // namespace tessaly
