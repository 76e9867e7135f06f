/*
 * Derives the active window from Qt's application state alone: our own pid while the application
 * is active, none otherwise. The constructor takes the starting state silently, and later changes
 * pass through applicationActivityChanged(), which signals real changes only.
 */
#include "Platform/PanelWindow/WaylandPanelWindowSystem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace tessaly {

WaylandPanelWindowSystem::WaylandPanelWindowSystem(QObject *parent)
    : QtScreensPanelWindowSystem(parent)
{
    if (!qGuiApp)
        return;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        m_activePid = QCoreApplication::applicationPid();
    m_state = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { applicationActivityChanged(state == Qt::ApplicationActive); });
}

WaylandPanelWindowSystem::~WaylandPanelWindowSystem()
{
    // The lambda writes m_activePid, which is destroyed before QObject's destructor would drop the
    // connection.
    disconnect(m_state);
}

void WaylandPanelWindowSystem::preparePanelWindow(QWindow &window)
{
    // Nothing to ask of the compositor: the window only needs to exist.
    window.create();
}

std::optional<qint64> WaylandPanelWindowSystem::activeWindowPid() const
{
    return m_activePid;
}

void WaylandPanelWindowSystem::applicationActivityChanged(bool active)
{
    const std::optional<qint64> now
        = active ? std::optional<qint64>(QCoreApplication::applicationPid()) : std::nullopt;
    // Qt's several inactive states all map to none, so moving between them is not reported.
    if (now == m_activePid)
        return;
    m_activePid = now;
    Q_EMIT activeWindowChanged();
}

} // namespace tessaly
