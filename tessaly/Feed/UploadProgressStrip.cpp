/*
 * Shows background work as a line of text over a thin bar, and times its own coming and going.
 * Each change of the source runs refresh, which decides whether the strip should be up and feeds
 * the progress model; the model's own changes only redraw. applyVisibility turns a decision into a
 * delayed show or a hold, and the timer callbacks carry it out with a fade. Timers are started
 * only while the parent widget is shown, and putOnScreen decides afresh when it returns.
 * m_isVisible and m_isHolding feed back into the next decision, so the order in which they change
 * matters.
 */
#include "tessaly/Feed/UploadProgressStrip.h"

#include "Platform/Appearance/MotionPreferenceSource.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Progress/OverallProgressModel.h"
#include "tessaly/Progress/SyncPauseReasonChip.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"
#include "tessaly/UIKit/SymbolIcon.h"
#include "tessaly/UIKit/UploadProgressSource.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

constexpr std::chrono::milliseconds overallCoalescing { 500 };
constexpr int symbolSize = 9;

// Starts fast and slows towards the end: half the time gives 0.75 of the way.
double easeOut(double t)
{
    return 1 - (1 - t) * (1 - t);
}

// Slow at both ends: a quarter of the time gives 0.125 of the way, half gives 0.5.
double easeInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

} // namespace

// The thin bar under the row: a faint accent track and the fill, green while holding.
class UploadProgressStrip::Bar : public QWidget {
public:
    explicit Bar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(2);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    double fraction = 0;
    bool holding = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = AppColor::accent();
        track.setAlphaF(0.12);
        painter.setBrush(track);
        painter.drawRoundedRect(rect(), 1, 1);
        // While holding, the bar is full whatever the fraction says; otherwise a fraction outside
        // 0 to 1 is clamped so the fill stays within the track.
        const double shown = holding ? 1.0 : std::clamp(fraction, 0.0, 1.0);
        if (shown <= 0)
            return;
        painter.setBrush(holding ? AppColor::green() : AppColor::accent());
        painter.drawRoundedRect(QRectF(0, 0, width() * shown, height()), 1, 1);
    }
};

UploadProgressStrip::UploadProgressStrip(
    UploadProgressSource &source, Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_motion(environment.motion)
    , m_fade(m_clock, this)
    , m_barAnimation(m_clock, this)
{
    // A model passed in stays the caller's and has to outlive the strip; m_overall points at
    // whichever of the two is in use.
    if (environment.overallProgress) {
        m_overall = environment.overallProgress;
    } else {
        m_ownOverall = std::make_unique<OverallProgressModel>(m_clock, overallCoalescing);
        m_overall = m_ownOverall.get();
    }
    setAccessibleName(tr("Background activity"));
    setObjectName(QStringLiteral("uploadProgressStrip"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    m_label = new QLabel(this);
    // Plain text keeps the label from reading markup into a status line.
    m_label->setTextFormat(Qt::PlainText);
    m_failure = new QLabel(this);
    m_chip = new DetailChip({}, this);
    row->addWidget(m_symbol);
    row->addWidget(m_label, 1);
    row->addWidget(m_failure);
    row->addWidget(m_chip);
    column->addLayout(row);
    m_bar = new Bar(this);
    column->addWidget(m_bar);
    // The effect fades the strip as a whole, children included; Qt's window opacity works only on
    // top-level windows.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1);
    setGraphicsEffect(m_opacity);
    setVisible(false);

    connect(&source, &UploadProgressSource::readingsChanged, this, &UploadProgressStrip::refresh);
    connect(m_overall, &OverallProgressModel::changed, this, &UploadProgressStrip::redraw);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, &UploadProgressStrip::redraw);
    if (parent) {
        // The screen it sits on: its showing and hiding put the strip on and off screen.
        m_screen = parent;
        parent->installEventFilter(this);
        // A parent that is already visible sends no Show event for the filter to catch, so the
        // strip is put on screen here.
        if (parent->isVisible())
            putOnScreen();
    }
    // Read here as well because putOnScreen may not have run; redraw needs readings and all the
    // child widgets in place.
    m_readings = m_source.readings();
    redraw();
}

UploadProgressStrip::~UploadProgressStrip()
{
    // Both callbacks use this object, so neither may stay scheduled past its end.
    m_showTask.cancel();
    m_hideTask.cancel();
}

bool UploadProgressStrip::reduceMotion() const
{
    return m_motion && m_motion->reduceMotion();
}

bool UploadProgressStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_screen) {
        if (event->type() == QEvent::Show)
            putOnScreen();
        else if (event->type() == QEvent::Hide)
            takeOffScreen();
    }
    // The event is only observed; the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

// Calls applyVisibility even if the decision is unchanged, since takeOffScreen cancelled the
// timers. A hold cut short by hiding the parent thus starts its 1.2 s again. A second call while
// on screen does nothing.
void UploadProgressStrip::putOnScreen()
{
    if (m_onScreen)
        return;
    m_onScreen = true;
    // Decides afresh and sends the current figures.
    m_readings = m_source.readings();
    m_activity = UploadProgressStripStatus::activity(m_readings);
    m_shouldShow = UploadProgressStripStatus::shouldShow(m_readings, m_isVisible, m_isHolding);
    m_input = UploadProgressStripStatus::progressInput(m_readings);
    applyVisibility(m_shouldShow);
    m_overall->update(m_input);
    redraw();
}

// Leaves m_isVisible and m_isHolding as they are, for putOnScreen to carry on from.
void UploadProgressStrip::takeOffScreen()
{
    m_onScreen = false;
    m_showTask.cancel();
    m_hideTask.cancel();
}

// Off screen, only the readings, the activity and the drawing are brought up to date; visibility
// and the progress model wait for putOnScreen.
void UploadProgressStrip::refresh()
{
    const bool wasSettled = m_readings.isSettled;
    m_readings = m_source.readings();
    m_activity = UploadProgressStripStatus::activity(m_readings);
    if (m_onScreen) {
        const bool shouldShow = UploadProgressStripStatus::shouldShow(m_readings, m_isVisible, m_isHolding);
        // Acts on a change only. Readings that change every 100 ms would otherwise restart the 400
        // ms show delay each time, and the strip would never come up.
        if (shouldShow != m_shouldShow) {
            m_shouldShow = shouldShow;
            applyVisibility(shouldShow);
        }
        // applyVisibility(true) does nothing more than end a hold while readings are unsettled,
        // and m_shouldShow is true by then, so the check above won't ask again. This repeats the
        // request once they settle.
        if (!wasSettled && m_readings.isSettled && m_shouldShow)
            applyVisibility(true);
        const OverallProgressInput input = UploadProgressStripStatus::progressInput(m_readings);
        if (!(input == m_input)) {
            m_input = input;
            m_overall->update(input);
        }
    }
    redraw();
}

// Showing goes through the show delay unless the strip is already up. Hiding starts the hold if it
// is up, and otherwise just drops a pending show.
void UploadProgressStrip::applyVisibility(bool show)
{
    if (show) {
        m_isHolding = false;
        if (!m_readings.isSettled)
            return;
        m_hideTask.cancel();
        m_hideTask = {};
        // Already up, so there is no new delay; cancelling the hide task above is what keeps it
        // there.
        if (m_isVisible) {
            // A fade that began is called back: the strip stays up with the new work.
            m_fade.stop();
            m_opacity->setOpacity(1);
            redraw();
            return;
        }
        m_showTask.cancel();
        m_showTask = m_clock.scheduleAfter(showDelay, this, [this] { showTaskFired(); });
        return;
    }
    m_showTask.cancel();
    m_showTask = {};
    if (m_isVisible) {
        m_isHolding = true;
        m_hideTask.cancel();
        // The condition below leaves out a strip that is fading away: it is no longer visible but
        // still holding, and finishFade resets the session for it.
        m_hideTask = m_clock.scheduleAfter(holdDuration, this, [this] { hideTaskFired(); });
    } else if (!m_isHolding) {
        // The work ended before the strip came up; its session is discarded.
        m_overall->reset();
    }
    redraw();
}

void UploadProgressStrip::showTaskFired()
{
    m_showTask = {};
    // Asks the source again, as the work may have ended or shrunk during the delay.
    if (!UploadProgressStripStatus::shouldShow(m_source.readings(), m_isVisible, m_isHolding))
        return;
    m_isVisible = true;
    m_fade.stop();
    setVisible(true);
    if (reduceMotion()) {
        m_opacity->setOpacity(1);
    } else {
        // Set to clear before the first frame, so the strip doesn't flash at full strength. The
        // 0.3 below is fadeDuration in seconds, and a late tick is cut off at 1.
        m_opacity->setOpacity(0);
        m_fade.start(fadeDuration,
            [this](double seconds) { m_opacity->setOpacity(easeInOut(std::min(1.0, seconds / 0.3))); });
    }
    redraw();
}

void UploadProgressStrip::hideTaskFired()
{
    m_hideTask = {};
    // Cleared before the fade, so work arriving during it goes through the show delay again.
    // m_isHolding stays set, which keeps the finished text and the green bar while fading.
    m_isVisible = false;
    if (reduceMotion()) {
        finishFade();
        return;
    }
    m_fade.start(
        fadeDuration,
        [this](double seconds) { m_opacity->setOpacity(1 - easeInOut(std::min(1.0, seconds / 0.3))); },
        [this] { finishFade(); });
}

void UploadProgressStrip::finishFade()
{
    setVisible(false);
    // The strip is hidden by now, so restoring full opacity can't be seen.
    m_opacity->setOpacity(1);
    m_isHolding = false;
    m_overall->reset();
    // Judged again with both flags down: three items left to index count as work while the strip
    // holds, but are too few to raise it from hidden.
    m_shouldShow = UploadProgressStripStatus::shouldShow(m_readings, m_isVisible, m_isHolding);
    redraw();
}

void UploadProgressStrip::moveBarTo(double fraction)
{
    // Starts from the fraction drawn now, not from the last target, so a new target in mid-move
    // causes no jump. Going from 0.2 to 0.6, half the time gives 0.2 + 0.4 * 0.75 = 0.5.
    const double from = m_barFraction;
    if (fraction == from)
        return;
    // Nobody sees a hidden bar move, so it takes the new value at once, as it does under reduced
    // motion.
    if (reduceMotion() || !isVisible()) {
        m_barAnimation.stop();
        m_barFraction = fraction;
        m_bar->fraction = fraction;
        m_bar->update();
        return;
    }
    const double seconds = barMotion.count() / 1000.0;
    m_barAnimation.start(barMotion, [this, from, fraction, seconds](double t) {
        m_barFraction = from + (fraction - from) * easeOut(std::min(1.0, t / seconds));
        m_bar->fraction = m_barFraction;
        m_bar->update();
    });
}

void UploadProgressStrip::redraw()
{
    const SyncPhase phase = m_overall->phase();
    const qreal ratio = devicePixelRatioF();
    if (m_isHolding) {
        m_symbol->setPixmap(
            symbolIconTinted(SymbolIcon::checkmark, AppColor::green(), symbolSize * 2, ratio));
        m_symbol->setVisible(true);
        m_label->setText(tr("All caught up"));
    } else {
        // Indexed by the number of the phase, so the rows have to follow the order of SyncPhase.
        // The branch for idle keeps that phase from reaching the table.
        static constexpr struct {
            SymbolIcon icon;
            bool accent;
        } symbols[]
            = { { SymbolIcon::trash, false }, { SymbolIcon::photo, false }, { SymbolIcon::uploadFill, true },
                  { SymbolIcon::downloadFill, false }, { SymbolIcon::search, false } };
        if (phase == SyncPhase::idle) {
            m_symbol->clear();
            m_symbol->setVisible(false);
        } else {
            const auto &symbol = symbols[int(phase)];
            m_symbol->setPixmap(symbolIconTinted(symbol.icon,
                symbol.accent ? AppColor::accent() : AppColor::secondary(), symbolSize * 2, ratio));
            m_symbol->setVisible(true);
        }
        m_label->setText(phase == SyncPhase::idle ? QString() : m_overall->line());
    }
    QFont headline = AppFont::headline();
    headline.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_label->setFont(headline);
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, m_isHolding ? AppColor::green() : AppColor::primary());
    m_label->setPalette(labelPalette);

    const int64_t failed = UploadProgressStripStatus::failedUploads(m_readings);
    m_failure->setVisible(failed > 0 && !m_isHolding);
    m_failure->setPixmap(symbolIconTinted(SymbolIcon::errorBadge, AppColor::warning(), 12, ratio));
    m_failure->setAccessibleName(tr("%n uploads failed", nullptr, int(failed)));

    showPauseChip(*m_chip, m_isHolding ? std::nullopt : m_readings.pauseReason);

    m_bar->holding = m_isHolding;
    moveBarTo(m_overall->displayedFraction());
    // Needed even if the fraction is unchanged: moveBarTo then returns early, but the holding
    // colour may have switched.
    m_bar->update();
    setAccessibleDescription(UploadProgressStripStatus::accessibilityValueText(
        m_activity, m_isHolding, m_overall->displayedFraction()));
}

} // namespace tessaly
