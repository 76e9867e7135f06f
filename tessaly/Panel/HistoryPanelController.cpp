#include "tessaly/Panel/HistoryPanelController.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/Appearance/MotionPreferenceSource.h"
#include "Platform/PanelWindow/PanelWindowSystem.h"
#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/Panel/PanelOutOfSight.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcFocus)

namespace {

// The windows of a slide, placed by the time really elapsed since the slide's start. The shared
// animation timer adds up the time between its ticks, and its first tick after a start also
// counts the time back to its previous tick, which came before the start whenever another
// animation runs (a busy indicator): up to an interval, and more when the thread was held up,
// so the slide would skip ahead and end early. Each tick is only a cue to take the time.
class SlideGroup : public QParallelAnimationGroup {
public:
    explicit SlideGroup(const Clock &clock)
        : m_clock(clock)
    {
    }

protected:
    void updateState(State newState, State oldState) override
    {
        if (newState == Running && oldState == Stopped)
            m_startedAt = m_clock.elapsed();
        QParallelAnimationGroup::updateState(newState, oldState);
    }

    void updateCurrentTime(int time) override
    {
        // The end (the timer's or a jump to it) is taken as it comes.
        if (!m_correcting && state() == Running && time < totalDuration()) {
            // A step after the start is at least 1 ms in: the curve starts steeply, so that
            // already moves the windows (the clock counts whole milliseconds).
            const auto sinceStart = (m_clock.elapsed() - m_startedAt).count();
            const int real = int(std::clamp<qint64>(sinceStart, time > 0 ? 1 : 0, totalDuration()));
            if (real != time) {
                m_correcting = true;
                setCurrentTime(real);
                m_correcting = false;
                return;
            }
        }
        QParallelAnimationGroup::updateCurrentTime(time);
    }

private:
    const Clock &m_clock;
    std::chrono::milliseconds m_startedAt { 0 };
    bool m_correcting = false;
};

} // namespace

HistoryPanelController::HistoryPanelController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

HistoryPanelController::~HistoryPanelController()
{
    if (m_animation)
        m_animation->stop();
}

QEasingCurve HistoryPanelController::revealCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve HistoryPanelController::hideCurve()
{
    // The desktop convention of "ease in": control points (0.42, 0) and (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    return curve;
}

void HistoryPanelController::setWindow(QWidget *window)
{
    if (window != m_window)
        m_warmedUp = false;
    m_window = window;
}

// ---- queries ---------------------------------------------------------------------------------

std::optional<QRectF> HistoryPanelController::windowFrame() const
{
    if (!m_window)
        return std::nullopt;
    return m_deps.windowSystem->fromNative(m_window->geometry());
}

void HistoryPanelController::refreshPanelScreen()
{
    std::optional<QPointF> centre;
    if (const std::optional<QRectF> frame = windowFrame(); frame && m_window->isVisible())
        centre = frame->center();
    m_cachedPanelScreen
        = PanelGeometry::chooseScreen(m_deps.windowSystem->screens(), m_deps.windowSystem->pointerLocation(), centre);
}

std::optional<PanelScreen> HistoryPanelController::panelScreen()
{
    if (m_cachedPanelScreen) {
        // Still connected (and in the same place): keep it, even when the pointer moved away.
        for (const PanelScreen &screen : m_deps.windowSystem->screens())
            if (screen == *m_cachedPanelScreen)
                return m_cachedPanelScreen;
    }
    refreshPanelScreen();
    return m_cachedPanelScreen;
}

std::optional<PanelFrames> HistoryPanelController::panelFrames()
{
    const std::optional<PanelScreen> screen = panelScreen();
    if (!screen)
        return std::nullopt;
    return PanelGeometry::panelFrames(*screen, m_deps.settings->panelEdge());
}

bool HistoryPanelController::isPanelShown()
{
    if (!m_window || !m_window->isVisible())
        return false;
    const std::optional<PanelFrames> frames = panelFrames();
    return frames && PanelGeometry::isAtShownPosition(windowFrame()->left(), *frames);
}

bool HistoryPanelController::isPanelAtRest()
{
    return !m_isPanelAnimating && isPanelShown();
}

// ---- window ----------------------------------------------------------------------------------

void HistoryPanelController::setFrame(const QRectF &frame)
{
    if (m_window)
        m_window->setGeometry(m_deps.windowSystem->toNative(frame));
}

bool HistoryPanelController::reduceMotion() const
{
    // A desktop that places the window itself shows no slide: the window just opens and closes.
    return (m_deps.motion && m_deps.motion->reduceMotion()) || !m_deps.windowSystem->grantsWindowPositions();
}

void HistoryPanelController::prepareHistoryWindow()
{
    if (!m_window)
        return;
    m_window->winId();
    if (QWindow *handle = m_window->windowHandle())
        m_deps.windowSystem->preparePanelWindow(*handle);
    if (m_observersInstalled)
        return;
    m_observersInstalled = true;
    connect(m_deps.windowSystem, &PanelWindowSystem::screensChanged, this,
        &HistoryPanelController::screenParametersChanged);
}

void HistoryPanelController::screenParametersChanged()
{
    const int generation = ++m_panelScreenChangeGeneration;
    m_deps.clock->scheduleAfter(std::chrono::milliseconds(0), this, [this, generation] {
        if (generation != m_panelScreenChangeGeneration)
            return;
        refreshPanelScreen();
        if (!m_window || !m_window->isVisible())
            return;
        if (const std::optional<PanelFrames> frames = panelFrames())
            setFrame(frames->shown);
        else
            hidePanel();
        if (m_deps.updateHotZone)
            m_deps.updateHotZone();
    });
}

void HistoryPanelController::post(const char *name)
{
    if (m_deps.notifications)
        m_deps.notifications->post(QString::fromLatin1(name));
}

void HistoryPanelController::undockAndShowAnchor()
{
    if (!m_anchor)
        return;
    m_anchor->undock();
    m_anchor->show();
}

// ---- warm-up ---------------------------------------------------------------------------------

void HistoryPanelController::warmUpWindow()
{
    if (!m_window || m_window->isVisible() || m_warmingUp || m_warmedUp || m_warmUpSkipped)
        return;
    // Out of sight needs a position the desktop grants: elsewhere the window would show.
    if (!m_deps.windowSystem->grantsWindowPositions())
        return;
    const std::optional<PanelFrames> frames = panelFrames();
    if (!frames)
        return;
    prepareHistoryWindow();
    m_warmingUp = true;
    m_warmedUp = true;
    // The real size, so the feed lays out its rows as it will show them.
    m_warmUpState = PanelOutOfSight::map(*m_window, parkedOrigin, m_deps.windowSystem->toNative(frames->hidden).size());
    if (m_anchor)
        m_anchor->warmUp();
    // A window outside every screen is never exposed, so the desktop asks for no paint: paint
    // once into a scratch image instead (styles, fonts, the feed's rows and their thumbnails).
    QImage scratch(m_window->size() * m_window->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(m_window->devicePixelRatio());
    m_window->render(&scratch);
    // Then it goes away again.
    m_deps.clock->scheduleAfter(warmUpDuration, this, [this] { endWarmUp(); });
}

void HistoryPanelController::endWarmUp()
{
    if (!m_warmingUp)
        return;
    m_warmingUp = false;
    if (m_anchor)
        m_anchor->endWarmUp();
    if (m_window)
        m_warmUpState.unmap(*m_window);
}

// ---- slides ----------------------------------------------------------------------------------

QPropertyAnimation *HistoryPanelController::addWindowSlide(
    QAnimationGroup &group, QWidget &window, const QRect &to, const QEasingCurve &curve)
{
    auto *slide = new QPropertyAnimation(&window, "geometry", &group);
    slide->setDuration(int(slideDuration.count()));
    slide->setStartValue(window.geometry());
    slide->setEndValue(to);
    slide->setEasingCurve(curve);
    return slide;
}

void HistoryPanelController::addPanelSlide(QAnimationGroup &group, const QRectF &to, const QEasingCurve &curve)
{
    QPropertyAnimation *slide = addWindowSlide(group, *m_window, m_deps.windowSystem->toNative(to), curve);
    connect(slide, &QVariantAnimation::valueChanged, this, &HistoryPanelController::slideStepped);
}

void HistoryPanelController::runSlide(QAnimationGroup *group, std::function<void()> completion)
{
    // A newer slide takes over from wherever the running one got to.
    stopRunningSlide();
    if (reduceMotion()) {
        // No motion: every window goes straight to where its slide would end.
        for (int i = 0; i < group->animationCount(); ++i)
            if (auto *slide = qobject_cast<QPropertyAnimation *>(group->animationAt(i)); slide && slide->targetObject())
                slide->targetObject()->setProperty(slide->propertyName(), slide->endValue());
        delete group;
        completion();
        return;
    }
    m_animation = group;
    connect(group, &QAbstractAnimation::finished, this, [this, group, completion = std::move(completion)] {
        if (m_animation == group)
            m_animation = nullptr;
        group->deleteLater();
        Q_EMIT slideRunningChanged(false);
        completion();
    });
    Q_EMIT slideRunningChanged(true);
    group->start();
    // The animation timer ticks first a whole interval (16 ms) after the start, behind whatever
    // the event loop holds by then. The first frame comes as soon as the events queued by the
    // start (the window's map and paint) are through instead, at the time really elapsed (the
    // group takes it from the clock).
    QMetaObject::invokeMethod(group, [group] {
        if (group->state() == QAbstractAnimation::Running && group->currentTime() == 0)
            group->setCurrentTime(1);
    }, Qt::QueuedConnection);
}

void HistoryPanelController::stopRunningSlide()
{
    if (!m_animation)
        return;
    m_animation->disconnect(this);
    m_animation->stop();
    m_animation->deleteLater();
    m_animation = nullptr;
    Q_EMIT slideRunningChanged(false);
}

bool HistoryPanelController::beginHide()
{
    endWarmUp();
    m_panelRevealedExplicitly = false;
    m_awaitingPointerEntry = false;
    if (m_deps.dismissCoachmark)
        m_deps.dismissCoachmark();
    if (!m_window) {
        undockAndShowAnchor();
        return false;
    }
    reclaimFirstResponder();
    if (m_deps.stopAutoHide)
        m_deps.stopAutoHide();
    return true;
}

void HistoryPanelController::finishAnimation()
{
    if (m_animation)
        m_animation->setCurrentTime(m_animation->totalDuration());
}

void HistoryPanelController::slideIn(bool continuingDrag)
{
    if (!continuingDrag)
        refreshPanelScreen();
    if (!m_window)
        return;
    const std::optional<PanelFrames> frames = panelFrames();
    if (!frames)
        return;
    // A reveal already on its way to the same place is let run. Started over, it put the panel
    // back at its hidden frame mid-slide: a capture's completion and the row it adds both ask for
    // the panel a few frames apart, and the panel jumped back and slid in a second time.
    if (!continuingDrag && m_reveal && m_reveal == m_animation && m_revealTarget == frames->shown) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    // A reveal during the warm-up ends it: the reveal maps the window again under the window
    // manager, at the hidden frame.
    endWarmUp();
    post("tessaly.panelWillReveal");
    if (!isPanelShown())
        m_awaitingPointerEntry = true;
    m_isPanelAnimating = true;
    if (m_deps.startAutoHideWatchers)
        m_deps.startAutoHideWatchers();
    prepareHistoryWindow();
    qCInfo(lcFocus).noquote() << QStringLiteral("slideIn: makeKeyAndOrderFront continuingDrag=%1").arg(int(continuingDrag));
    if (!continuingDrag) {
        setFrame(frames->hidden);
        m_window->setWindowOpacity(1.0);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (!continuingDrag)
        setFrame(frames->hidden);

    auto *group = new SlideGroup(*m_deps.clock);
    addPanelSlide(*group, frames->shown, revealCurve());
    if (m_anchor)
        m_anchor->dock(group, revealCurve());
    runSlide(group, [this] { finishReveal(); });
    m_reveal = m_animation;
    m_revealTarget = frames->shown;
}

void HistoryPanelController::finishReveal()
{
    if (m_deps.completeAutoHideInstall)
        m_deps.completeAutoHideInstall();
    reclaimFirstResponder();
    post("tessaly.panelDidReveal");
    m_isPanelAnimating = false;
    if (m_deps.updateHotZone)
        m_deps.updateHotZone();
    Q_EMIT revealCompleted();
}

void HistoryPanelController::hidePanel()
{
    if (!beginHide())
        return;
    const std::optional<PanelFrames> frames = panelFrames();
    if (!frames) {
        m_window->hide();
        undockAndShowAnchor();
        post("tessaly.panelDidHide");
        Q_EMIT hideCompleted();
        return;
    }
    m_isPanelAnimating = true;
    auto *group = new SlideGroup(*m_deps.clock);
    addPanelSlide(*group, frames->hidden, hideCurve());
    if (m_anchor)
        m_anchor->slideToEdge(*group, hideCurve());
    runSlide(group, [this] { finishHide(); });
}

void HistoryPanelController::finishHide()
{
    if (m_window)
        m_window->hide();
    m_isPanelAnimating = false;
    if (m_deps.updateHotZone)
        m_deps.updateHotZone();
    undockAndShowAnchor();
    post("tessaly.panelDidHide");
    Q_EMIT hideCompleted();
}

void HistoryPanelController::hidePanelAfterDropOut()
{
    if ((m_deps.settings && m_deps.settings->panelPinned()) || m_panelPresentationCount > 0)
        return;
    if (!isPanelAtRest())
        return;
    hidePanel();
}

void HistoryPanelController::hidePanelImmediately()
{
    if (!beginHide())
        return;
    stopRunningSlide();
    if (const std::optional<PanelFrames> frames = panelFrames())
        setFrame(frames->hidden);
    finishHide();
}

void HistoryPanelController::followAnchorDrag(double offset)
{
    if (m_isPanelAnimating || !m_window)
        return;
    const std::optional<PanelFrames> frames = panelFrames();
    if (!frames)
        return;
    endWarmUp();
    if (!m_window->isVisible()) {
        prepareHistoryWindow();
        setFrame(frames->hidden);
        m_window->setWindowOpacity(1.0);
        m_window->show();
        m_window->raise();
    }
    setFrame(PanelGeometry::anchorDragFrame(*frames, m_deps.settings->panelEdge(), offset));
}

void HistoryPanelController::followSwipe(double offset)
{
    if (!m_window)
        return;
    if (const std::optional<PanelFrames> frames = panelFrames())
        setFrame(PanelGeometry::swipeFrame(*frames, m_deps.settings->panelEdge(), offset));
}

void HistoryPanelController::snapPanelBack()
{
    if (!m_window)
        return;
    const std::optional<PanelFrames> frames = panelFrames();
    if (!frames)
        return;
    m_isPanelAnimating = true;
    auto *group = new SlideGroup(*m_deps.clock);
    addPanelSlide(*group, frames->shown, revealCurve());
    runSlide(group, [this] { m_isPanelAnimating = false; });
}

void HistoryPanelController::reclaimFirstResponder()
{
    if (!m_window)
        return;
    QWidget *focused = m_window->focusWidget();
    if (!focused || focused == m_window)
        return;
    bool editable = false;
    if (auto *line = qobject_cast<QLineEdit *>(focused))
        editable = !line->isReadOnly();
    else if (auto *text = qobject_cast<QTextEdit *>(focused))
        editable = !text->isReadOnly();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(focused))
        editable = !plain->isReadOnly();
    if (!editable)
        return;
    focused->clearFocus();
    // The window keeps the keyboard (Escape) without a field taking the typing.
    m_window->setFocus(Qt::OtherFocusReason);
    qCInfo(lcFocus).noquote() << QStringLiteral("reclaimFirstResponder: evicted %1")
                                     .arg(QString::fromLatin1(focused->metaObject()->className()));
}

void HistoryPanelController::panelDidBecomeKey()
{
    if (m_deps.windowSystem->mouseButtonsPressed())
        return;
    qCInfo(lcFocus) << "didBecomeKey: reclaiming responder";
    reclaimFirstResponder();
}

void HistoryPanelController::applyPanelEdgeChange()
{
    if (m_anchor)
        m_anchor->refresh();
    if (m_window && m_window->isVisible())
        if (const std::optional<PanelFrames> frames = panelFrames())
            setFrame(frames->shown);
    if (m_deps.updateHotZone)
        m_deps.updateHotZone();
}

} // namespace tessaly
