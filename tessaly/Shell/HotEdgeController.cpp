/*
 * Turns pointer crossings into a delayed reveal and an immediate hide of the panel. Entering the
 * zone starts a single timer, whose end checks the conditions again before showing anything.
 * Leaving cancels it and then hides the panel, unless a pin, a suppression, an awaited pointer or
 * a window of the panel keeps it up.
 */
#include "tessaly/Shell/HotEdgeController.h"

#include "Core/Logging.h"

#include <QEvent>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcHotSide, "hotside")

HotEdgeController::HotEdgeController(Clock &clock, Environment environment, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_env(std::move(environment))
{
}

bool HotEdgeController::flagsOn() const
{
    return m_env.onboardingPutAway() && m_env.hotSideEnabled();
}

void HotEdgeController::pointerEntered()
{
    if (!flagsOn() || m_env.panelAnimating()) {
        cancelDwell();
        return;
    }
    if (m_env.panelShown())
        return;
    qCInfo(lcHotSide) << "Cursor entered hot zone with panel hidden, starting 0.5s dwell timer";
    startDwell();
}

void HotEdgeController::startDwell()
{
    // A repeated entry does not restart the wait: a second report at 300 ms still leaves the
    // reveal due at 500 ms.
    if (m_dwell.isPending())
        return;
    qCInfo(lcHotSide) << "Starting 0.5s show-dwell timer";
    m_dwell = m_clock.scheduleAfter(dwell, this, [this] { dwellFired(); });
}

void HotEdgeController::cancelDwell()
{
    if (!m_dwell.isPending())
        return;
    qCInfo(lcHotSide) << "Cancelling show-dwell timer";
    m_dwell.cancel();
    m_dwell = {};
}

void HotEdgeController::dwellFired()
{
    // Cleared first, so dwellPending() is already false while the panel is being presented.
    m_dwell = {};
    if (flagsOn() && m_env.pointerInHotZone() && !m_env.panelShown() && !m_env.panelAnimating()) {
        qCInfo(lcHotSide) << "Dwell timer fired: cursor still at edge, showing panel";
        m_env.presentUnpinned();
    }
}

void HotEdgeController::pointerExited()
{
    // Comes before the early returns, so leaving ends the wait even when the panel is hidden.
    cancelDwell();
    if (!m_env.panelRestsAtShownPosition() || m_env.panelAnimating())
        return;
    if (m_env.panelPinnedSetting() || m_env.autoHideSuppressionCount() > 0 || m_env.panelPinnedFlag()
        || m_env.awaitingPointer())
        return;
    if (QWindow *own = m_env.panelWindowUnderPointer()) {
        holdFor(own);
        return;
    }
    qCInfo(lcHotSide) << "Mouse left panel area — hiding immediately";
    m_env.hidePanel();
}

void HotEdgeController::holdFor(QWindow *window)
{
    if (m_holdingWindow == window)
        return;
    releaseHold();
    qCInfo(lcHotSide) << "Pointer moved into a window of the panel — the panel stays";
    m_holdingWindow = window;
    window->installEventFilter(this);
}

void HotEdgeController::releaseHold()
{
    // The QPointer is null if the window was destroyed, and then there is no filter to remove.
    if (m_holdingWindow)
        m_holdingWindow->removeEventFilter(this);
    m_holdingWindow = nullptr;
}

bool HotEdgeController::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer left the panel's window, or the window went with the pointer in it: back in
    // the panel the zone says so; anywhere else it is the panel's area left now.
    if (watched == m_holdingWindow && (event->type() == QEvent::Leave || event->type() == QEvent::Hide)) {
        // Released first, because readPointer() may report crossings that call pointerExited() and
        // hold another window.
        releaseHold();
        m_env.readPointer();
        if (!m_env.pointerInHotZone())
            pointerExited();
    }
    return QObject::eventFilter(watched, event);
}

void HotEdgeController::pointerEnteredPanel()
{
    if (!m_env.panelRestsAtShownPosition())
        return;
    if (m_env.awaitingPointer())
        qCInfo(lcHotSide) << "Pointer entered the panel — leaving it now hides it";
    m_env.clearAwaitingPointer();
}

void HotEdgeController::reconcile()
{
    if (m_env.pointerInHotZone()) {
        pointerEntered();
        return;
    }
    // Merely being outside the zone does not cancel here; pointerExited() does that.
    if (!m_env.hotSideEnabled())
        cancelDwell();
}

} // namespace tessaly
