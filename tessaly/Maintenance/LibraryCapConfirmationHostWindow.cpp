#include "tessaly/Maintenance/LibraryCapConfirmationHostWindow.h"
#include "tessaly/UIKit/UncompositedShape.h"

#include "Platform/Windowing/WindowHints.h"
#include "tessaly/Maintenance/PendingLibraryCapConfirmationAlert.h"
#include "tessaly/UIKit/WindowPlacement.h"

#include <QCloseEvent>
#include <QPainter>
#include <QWindow>

namespace tessaly {

namespace {

// Nearly clear: the question is the only thing to see, yet the window stays a real surface the
// window manager keeps above the others.
class HostSurface : public QWidget {
public:
    HostSurface()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        UncompositedShape::follow(this);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.015f));
    }
    // Not closable: only the store's answer puts it away.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

LibraryCapConfirmationHostWindow::LibraryCapConfirmationHostWindow(QObject *parent)
    : QObject(parent)
{
}

LibraryCapConfirmationHostWindow::~LibraryCapConfirmationHostWindow()
{
    m_alert.reset();
    delete m_window.data();
}

void LibraryCapConfirmationHostWindow::setVisible(bool visible)
{
    if (!visible) {
        if (m_window)
            m_window->hide();
        return;
    }
    QWidget *window = m_window ? m_window.data() : makeWindow();
    if (!window)
        return;
    WindowPlacement::place(window, window->size());
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget *LibraryCapConfirmationHostWindow::makeWindow()
{
    if (!m_attachedStore)
        return nullptr;
    auto *window = new HostSurface;
    window->setObjectName(QLatin1String(objectName));
    window->setWindowTitle(QString());
    window->setAccessibleName(tr("Confirm the library limit"));
    window->setFixedSize(contentSize);
    // On every desktop, before the first show: the question follows the user wherever they are.
    window->winId();
    WindowHints::setOnAllDesktops(*window->windowHandle());
    m_window = window;
    m_alert = std::make_unique<PendingLibraryCapConfirmationAlert>(m_attachedStore, window);
    return window;
}

} // namespace tessaly
