#pragma once

#include "Core/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace tessaly {

class LoopingVideoPlayer;

// A small floating window that plays the animation on turning off the desktop's own screenshot
// shortcuts, next to the desktop's settings window while the user works there. It waits hidden;
// once the settings window shows up it appears beside it (right of it, else left, top edges
// aligned) and follows it every 0.3 s; when the settings window goes away after it was seen, the
// window closes (without calling `onDone`). Without a settings window for 2 s it shows alone,
// centred 32 px below the top of the screen. "Done" closes the window and then runs `onDone`.
// One shared instance (`shared()`), configured by the composition root; tests make their own.
// Main thread.
class ShortcutsVideoWindow : public QObject {
    Q_OBJECT
public:
    static constexpr QSize windowSize { 520, 620 };
    static constexpr int gap = 12;
    static constexpr int topInset = 32;
    static constexpr std::chrono::milliseconds tick { 300 };
    static constexpr std::chrono::milliseconds revealAfter { 2000 };

    // The settings window's frame and the available area of its screen (Qt global coordinates).
    struct SettingsPlace {
        QRect frame;
        QRect visibleArea;
    };
    struct Dependencies {
        // The tick and the 2 s reveal; the system clock when null.
        Clock *clock = nullptr;
        // Where the desktop's settings window is now; absent when none is on screen. Unset: never
        // found, so the window only ever shows alone.
        std::function<QCoro::Task<std::optional<SettingsPlace>>()> locateSettings;
        // The available area of the screen the window shows on alone; the primary screen's when
        // unset.
        std::function<QRect()> screenArea;
        // The animation file; the bundled "keyboard_shortcuts.gif" when empty.
        QString videoPath;
    };

    explicit ShortcutsVideoWindow(QObject *parent = nullptr);
    explicit ShortcutsVideoWindow(Dependencies dependencies, QObject *parent = nullptr);
    ~ShortcutsVideoWindow() override;

    // The program's instance, created on first use.
    static ShortcutsVideoWindow &shared();
    // The composition root's wiring of the shared instance (or of a test's own).
    void setDependencies(Dependencies dependencies);

    // Shows (or refreshes) the window: a new content with this `onDone`, the 2 s reveal and the
    // 0.3 s tick started again. `onDone` runs after the window has closed itself on "Done".
    void show(std::function<void()> onDone);
    // Stops the tick and puts the window away. Safe without a window.
    void close();

    QWidget *window() const { return m_window; }
    QPushButton *doneButton() const;
    LoopingVideoPlayer *player() const;
    bool hasSeenSettings() const { return m_hasSeenSettings; }

    // Where a window of `size` goes beside the settings window `settings` inside `visible`.
    static QPoint besideSettings(const QRect &settings, const QRect &visible, QSize size);
    // Centred near the top of `visible`.
    static QPoint alone(const QRect &visible, QSize size);
    // `origin` moved so that a window of `size` lies inside `visible`.
    static QPoint clampInto(QPoint origin, QSize size, const QRect &visible);

Q_SIGNALS:
    // The window went away (Done, close(), or the settings window closed after it was seen).
    void closed();

private:
    void scheduleTick();
    void onTick();
    QCoro::Task<> locateAndPlace(quint64 generation);
    void place(const std::optional<SettingsPlace> &settings);
    void moveWithin(QPoint origin, const QRect &visible);
    void reveal();
    Clock &clock() const;

    Dependencies m_deps;
    QPointer<QWidget> m_window;
    Clock::Handle m_positionTimer;
    bool m_hasSeenSettings = false;
    std::optional<std::chrono::milliseconds> m_revealDeadline;
    bool m_locating = false;
    // Bumped by show() and close(): an answer of the locator asked before belongs to no window.
    quint64 m_generation = 0;
};

} // namespace tessaly
