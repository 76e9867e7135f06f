#pragma once

#include "Core/Clock.h"
#include "tessaly/Progress/ActivityOp.h"
#include "tessaly/UIKit/ClockAnimation.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace tessaly {

class ActivityCenter;
class BottomActionBarMetrics;
class MotionPreferenceSource;

// A small floating capsule that tells the user originals are being downloaded: the symbol, the
// activity centre's line and a spinner. It shows only while such a download runs and no search
// is active, fades in and out over 0.25 s (at once with reduced motion), lets every click through,
// and lifts itself above the tallest registered bottom bar. No window embeds it yet. Main thread.
class ActivityOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds fade { 250 };

    struct Environment {
        ActivityCenter *activity = nullptr;
        BottomActionBarMetrics *metrics = nullptr; // the shared registry when null
        Clock *clock = nullptr; // the system clock when null
        MotionPreferenceSource *motion = nullptr;
    };

    explicit ActivityOverlay(Environment environment, QWidget *parent = nullptr);

    // The download shown: the first download operation, none while a search is active.
    std::optional<ActivityOp> shownOperation() const;
    double opacity() const;
    // How far the capsule stands above the bottom: the tallest registered bar.
    qreal lift() const;
    QLabel *textLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<ActivityCenter> m_activity;
    BottomActionBarMetrics &m_metrics;
    Clock &m_clock;
    QPointer<MotionPreferenceSource> m_motion;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_spinner = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    ClockAnimation m_fade;
    std::optional<QString> m_shownLabel;
    bool m_first = true;
};

} // namespace tessaly
