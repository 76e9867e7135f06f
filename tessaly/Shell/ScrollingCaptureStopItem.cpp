/*
 * Shows a tray icon while the state reports a run and lets a click or the menu entry end that run.
 * The menu is built once and reused; follow() creates and destroys the icon. Stopping does not
 * touch the icon directly: the hint's finish ends the run, and the state's signal then leads to
 * follow(false).
 */
#include "tessaly/Shell/ScrollingCaptureStopItem.h"

#include "tessaly/CaptureUI/ScrollingCaptureHint.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tessaly {

ScrollingCaptureStopItem::ScrollingCaptureStopItem(ScrollingCaptureRunState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setAccessibleName(title());
    m_stop = m_menu->addAction(QIcon::fromTheme(QStringLiteral("media-playback-stop")), title());
    connect(m_stop, &QAction::triggered, this, &ScrollingCaptureStopItem::stop);
    connect(&state, &ScrollingCaptureRunState::isRunningChanged, this, &ScrollingCaptureStopItem::follow);
    // The signal reports only changes, so a run already in progress is picked up here.
    follow(state.isRunning());
}

// The icon is declared after the menu and so goes first; it only borrows the menu.
ScrollingCaptureStopItem::~ScrollingCaptureStopItem() = default;

QString ScrollingCaptureStopItem::title()
{
    return QCoreApplication::translate("ScrollingCaptureStopItem", "Stop Scrolling Capture");
}

bool ScrollingCaptureStopItem::isInserted() const
{
    return m_icon && m_icon->isVisible();
}

void ScrollingCaptureStopItem::stop()
{
    // Finishing the hint ends the run, which clears the state; with no hint shown, nothing.
    if (ScrollingCaptureHint *hint = ScrollingCaptureHint::current())
        hint->finish();
}

void ScrollingCaptureStopItem::follow(bool running)
{
    if (!running) {
        // Removed, not just hidden: no item lingers in the tray between captures.
        m_icon.reset();
        return;
    }
    // A repeated true keeps the icon already shown.
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon::fromTheme(QStringLiteral("media-playback-stop")));
    m_icon->setToolTip(title());
    m_icon->setContextMenu(m_menu.get());
    // A plain click stops the capture; other activations, such as the context menu request, are
    // ignored here.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            stop();
    });
    m_icon->show();
}

} // namespace tessaly
