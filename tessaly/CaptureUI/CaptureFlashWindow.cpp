#include "tessaly/CaptureUI/CaptureFlashWindow.h"

#include "Core/Clock.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPointer>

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
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    painter.setPen(QPen(AppColor::accent(), 6));
    painter.drawRect(QRectF(rect()).adjusted(3, 3, -3, -3));
}

} // namespace tessaly
