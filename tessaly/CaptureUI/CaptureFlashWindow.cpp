#include "tessaly/CaptureUI/CaptureFlashWindow.h"

#include "Core/Clock.h"
#include "Platform/Windowing/WindowHints.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace tessaly {

CaptureFlashWindow::CaptureFlashWindow(Clock &clock, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("captureFlash"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProperty("tessalySharingNone", true);
    if (WindowHints::serverFillsBackgrounds()) {
        // Neither window is drawn by the toolkit: no backing store, no painting, no transfer.
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        m_inside = new QWidget(this);
        m_inside->setAttribute(Qt::WA_NativeWindow);
        m_inside->setAttribute(Qt::WA_PaintOnScreen);
        m_inside->setAttribute(Qt::WA_NoSystemBackground);
        m_inside->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QWindow *CaptureFlashWindow::windowHandleOf(QWidget *widget)
{
    widget->winId(); // the native window, made now
    return widget->windowHandle();
}

QPaintEngine *CaptureFlashWindow::paintEngine() const
{
    // Filled by the server: nothing here paints, so no engine (and no backing store) is needed.
    return m_inside ? nullptr : QWidget::paintEngine();
}

void CaptureFlashWindow::resizeEvent(QResizeEvent *)
{
    if (m_inside)
        m_inside->setGeometry(rect().adjusted(edgeWidth, edgeWidth, -edgeWidth, -edgeWidth));
}

void CaptureFlashWindow::setOpacityLevel(double opacity)
{
    // The window's opacity alone changes (the compositor applies it); what it shows does not, so
    // it is not painted again: a full-screen repaint per step took the main thread from the
    // capture's hand-off to the library.
    m_opacity = opacity;
    setWindowOpacity(opacity);
}

QCoro::Task<> CaptureFlashWindow::flash(QRect geometry, bool dark)
{
    QPointer<CaptureFlashWindow> self(this);
    m_color = dark ? Qt::black : Qt::white;
    setGeometry(geometry);
    if (m_inside) {
        // The appearance may have changed since the last flash.
        WindowHints::setServerBackground(*windowHandleOf(this), AppColor::accent());
        WindowHints::setServerBackground(*windowHandleOf(m_inside), m_color);
    }
    setOpacityLevel(0);
    show();
    QCoro::Task<> rising = m_clock.sleep(riseDuration);
    co_await std::move(rising);
    if (!self)
        co_return;
    setOpacityLevel(1);
    for (int step = 1; step <= fallSteps; ++step) {
        QCoro::Task<> falling = m_clock.sleep(fallDuration / fallSteps);
        co_await std::move(falling);
        if (!self)
            co_return;
        setOpacityLevel(1.0 - double(step) / fallSteps);
    }
    hide();
}

void CaptureFlashWindow::paintEvent(QPaintEvent *)
{
    if (m_inside)
        return; // the server fills it
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    painter.setPen(QPen(AppColor::accent(), edgeWidth));
    const qreal half = edgeWidth / 2.0;
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

} // namespace tessaly
