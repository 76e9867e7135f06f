/*
 * Decides when the panel hides on its own. A change of the active program, a focus change between
 * this program's windows and a mouse press in one of them are each turned into a Hold, the reason
 * to stay, and only Hold::none lets hideUnlessHeld() hide the panel. The watchers and the mouse
 * monitor are started separately, and stopAutoHide() ends both so that either can be started
 * again.
 */
#include "tessaly/Panel/PanelAutoHide.h"

#include "Platform/PanelWindow/PanelWindowSystem.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/UIKit/OwnWindows.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace tessaly {

PanelAutoHide::PanelAutoHide(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

PanelAutoHide::~PanelAutoHide()
{
    stopAutoHide();
}

void PanelAutoHide::startAutoHideWatchers()
{
    // A second set of connections would run each check twice.
    if (m_watching)
        return;
    m_watching = true;
    m_activation = connect(m_deps.windowSystem, &PanelWindowSystem::activeWindowChanged, this,
        [this] { hideUnlessHeld(activationHold(m_deps.windowSystem->activeWindowPid())); });
    if (qGuiApp)
        m_keyWindow = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            // A null window means that no window of this program has the focus; that case is left
            // to the activation signal above.
            if (window)
                hideUnlessHeld(keyWindowHold(window));
        });
}

void PanelAutoHide::installMonitor()
{
    if (m_monitor || !qGuiApp)
        return;
    m_monitor = true;
    // Installed on the application object, the filter sees the events of all its windows.
    qGuiApp->installEventFilter(this);
}

void PanelAutoHide::stopAutoHide()
{
    // The destructor comes through here too, possibly after the application object has gone.
    // Stopping twice does no harm, as disconnecting an ended connection has no effect.
    if (m_monitor && qGuiApp)
        qGuiApp->removeEventFilter(this);
    m_monitor = false;
    disconnect(m_activation);
    disconnect(m_keyWindow);
    m_watching = false;
}

// The reasons shared by all triggers: a pin holds the panel against each of them, and so does
// anything presented from it.
PanelAutoHide::Hold PanelAutoHide::commonHold()
{
    if (m_deps.settings->panelPinned())
        return Hold::pinned;
    if (m_deps.controller->panelPresentationCount() > 0)
        return Hold::presentation;
    return Hold::none;
}

PanelAutoHide::Hold PanelAutoHide::outsideClickHold(QWindow *clicked)
{
    // Tested first, so a click during a slide does not hide the panel.
    if (!m_deps.controller->isPanelShown() || m_deps.controller->isPanelAnimating())
        return Hold::notAtRest;
    QWidget *panel = m_deps.controller->findHistoryWindow();
    // The panel's window and whatever was opened from it (its menus, dialogs, the preview and
    // what the preview opened), the toasts, and the panel's other windows (the anchor tab).
    if (panel && OwnWindows::isPartOf(clicked, panel->windowHandle()))
        return Hold::ownWindow;
    // Climbs through the transient parents, so a menu opened from one of the panel's own windows
    // counts as that window.
    for (QWindow *at = clicked; at; at = at->transientParent())
        if (m_deps.isPanelOwnWindow && m_deps.isPanelOwnWindow(at))
            return Hold::ownWindow;
    return commonHold();
}

PanelAutoHide::Hold PanelAutoHide::activationHold(std::optional<qint64> activePid)
{
    if (const Hold hold = commonHold(); hold != Hold::none)
        return hold;
    // A window of this program (the panel itself, its dialogs) is not another program.
    if (activePid == m_deps.ownPid)
        return Hold::ownApplication;
    return m_deps.controller->isPanelAtRest() ? Hold::none : Hold::notAtRest;
}

PanelAutoHide::Hold PanelAutoHide::keyWindowHold(QWindow *window)
{
    QWidget *panel = m_deps.controller->findHistoryWindow();
    // Focus arriving in the panel itself is no reason to hide it, pinned or not.
    if (panel && window == panel->windowHandle())
        return Hold::ownWindow;
    if (const Hold hold = commonHold(); hold != Hold::none)
        return hold;
    // Qt names a widget's native window after the widget, with "Window" appended.
    if (!window->objectName().startsWith(QStringLiteral("tessalySettingsWindow")))
        return Hold::notSettingsWindow;
    return m_deps.controller->isPanelAtRest() ? Hold::none : Hold::notAtRest;
}

// For callers with no window or process to judge by: only the shared reasons and the panel being
// at rest count.
void PanelAutoHide::autoHidePanel()
{
    Hold hold = commonHold();
    if (hold == Hold::none && !m_deps.controller->isPanelAtRest())
        hold = Hold::notAtRest;
    hideUnlessHeld(hold);
}

void PanelAutoHide::hideUnlessHeld(Hold hold)
{
    if (hold == Hold::none)
        m_deps.controller->hidePanel();
}

bool PanelAutoHide::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Seen once per click, on the window the press lands in.
        if (auto *window = qobject_cast<QWindow *>(watched);
            window && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton))
            hideUnlessHeld(outsideClickHold(window));
    }
    // The press is only observed, not consumed, so it still reaches what was clicked.
    return QObject::eventFilter(watched, event);
}

} // namespace tessaly
