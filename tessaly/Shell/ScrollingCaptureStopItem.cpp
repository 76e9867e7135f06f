#include "tessaly/Shell/ScrollingCaptureStopItem.h"

#include "tessaly/Shell/ScrollingCaptureRunState.h"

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
    connect(m_stop, &QAction::triggered, this, [this] { m_state.stop(); });
    connect(&state, &ScrollingCaptureRunState::runningChanged, this, &ScrollingCaptureStopItem::follow);
    follow(state.isRunning());
}

ScrollingCaptureStopItem::~ScrollingCaptureStopItem() = default;

QString ScrollingCaptureStopItem::title()
{
    return QCoreApplication::translate("ScrollingCaptureStopItem", "Stop Scrolling Capture");
}

bool ScrollingCaptureStopItem::isInserted() const
{
    return m_icon && m_icon->isVisible();
}

void ScrollingCaptureStopItem::follow(bool running)
{
    if (!running) {
        // Removed, not just hidden: no item lingers in the tray between captures.
        m_icon.reset();
        return;
    }
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon::fromTheme(QStringLiteral("media-playback-stop")));
    m_icon->setToolTip(title());
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_state.stop();
    });
    m_icon->show();
}

} // namespace tessaly
