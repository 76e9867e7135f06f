#pragma once

#include "Core/Clock.h"
#include "tessaly/UIKit/ClockAnimation.h"
#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;

namespace tessaly {

class DetailChip;
class MotionPreferenceSource;
class OverallProgressModel;
class UploadProgressSource;

// The capsule above the feed that reports background work: the kind of work, its status line, a
// mark when uploads failed, a chip when sync waits, and a thin bar. It comes up only once work has
// lasted 0.4 s, holds "All caught up" with a full green bar for 1.2 s when the work ends, then
// fades out over 0.3 s (at once when the desktop asks for reduced motion) and ends the overall
// progress session. All delays run on the injected clock. Main thread.
class UploadProgressStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds showDelay { 400 };
    static constexpr std::chrono::milliseconds holdDuration { 1200 };
    static constexpr std::chrono::milliseconds fadeDuration { 300 };
    static constexpr std::chrono::milliseconds barMotion { 450 };

    struct Environment {
        // The session model; the strip keeps its own (0.5 s coalescing) when null.
        OverallProgressModel *overallProgress = nullptr;
        Clock *clock = nullptr; // the system clock when null
        // The desktop's reduce-motion preference; motion is kept when null.
        MotionPreferenceSource *motion = nullptr;
    };

    UploadProgressStrip(UploadProgressSource &source, Environment environment, QWidget *parent = nullptr);
    ~UploadProgressStrip() override;

    // The strip is up (or fading out while holding).
    bool isShown() const { return m_isVisible; }
    bool isHolding() const { return m_isHolding; }
    SyncPhase activity() const { return m_activity; }
    QLabel *symbolLabel() const { return m_symbol; }
    QLabel *phaseLabel() const { return m_label; }
    QLabel *failureMark() const { return m_failure; }
    DetailChip *pauseChip() const { return m_chip; }
    // The bar's fill as drawn now, 0 to 1.
    double barFraction() const { return m_barFraction; }
    OverallProgressModel &overallProgress() const { return *m_overall; }
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Bar;

    bool reduceMotion() const;
    void putOnScreen();
    void takeOffScreen();
    void applyVisibility(bool show);
    void showTaskFired();
    void hideTaskFired();
    void finishFade();
    void redraw();
    void moveBarTo(double fraction);

    UploadProgressSource &m_source;
    Clock &m_clock;
    QPointer<MotionPreferenceSource> m_motion;
    QPointer<QWidget> m_screen;
    std::unique_ptr<OverallProgressModel> m_ownOverall;
    OverallProgressModel *m_overall = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_failure = nullptr;
    DetailChip *m_chip = nullptr;
    Bar *m_bar = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    ClockAnimation m_fade;
    ClockAnimation m_barAnimation;
    double m_barFraction = 0;

    UploadProgressReadings m_readings;
    SyncPhase m_activity = SyncPhase::idle;
    bool m_shouldShow = false;
    OverallProgressInput m_input;
    bool m_isVisible = false;
    bool m_isHolding = false;
    bool m_onScreen = false;
    Clock::Handle m_showTask;
    Clock::Handle m_hideTask;
};

} // namespace tessaly
