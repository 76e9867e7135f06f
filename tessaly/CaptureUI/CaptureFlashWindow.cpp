#include "tessaly/CaptureUI/CaptureFlashWindow.h"

#include "Core/Clock.h"
#include "Platform/Windowing/WindowHints.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace tessaly {

namespace {
// A native child window that the X server alone fills.
class ServerFilledChild final : public QWidget {
public:
    explicit ServerFilledChild(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent *) override { }
};

QWindow *nativeWindowOf(QWidget *widget)
{
    widget->winId(); // made now when it is not there yet
    return widget->windowHandle();
}
} // namespace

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
        // Neither window is drawn by the toolkit: no backing store is filled, nothing is painted
        // or sent. The window itself shows the accent; the inner one covers all but the edge.
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        m_inside = new ServerFilledChild(this);
    }
}

QPaintEngine *CaptureFlashWindow::paintEngine() const
{
    // Filled by the server: nothing paints here, so no engine and no backing store are needed.
    return m_inside ? nullptr : QWidget::paintEngine();
}

void CaptureFlashWindow::resizeEvent(QResizeEvent *)
{
    if (m_inside)
        m_inside->setGeometry(rect().adjusted(edgeWidth, edgeWidth, -edgeWidth, -edgeWidth));
}

void CaptureFlashWindow::setServerColors()
{
    // The appearance (and with it the accent) may have changed since the last flash; the server
    // is asked again only then.
    const QColor accent = AppColor::accent();
    const QColor edge(accent.red(), accent.green(), accent.blue());
    if (edge != m_serverEdge && WindowHints::setServerBackground(*nativeWindowOf(this), edge))
        m_serverEdge = edge;
    if (m_color != m_serverInside && WindowHints::setServerBackground(*nativeWindowOf(m_inside), m_color))
        m_serverInside = m_color;
}

void CaptureFlashWindow::setOpacityLevel(double opacity)
{
    // The window's opacity alone changes (the compositor applies it); what it shows does not, so
    // it is not painted again: a full-screen repaint per step took the main thread from the
    // capture's hand-off to the library.
    m_opacity = opacity;
    setWindowOpacity(opacity);
}

void CaptureFlashWindow::prepare(QRect geometry, bool dark)
{
    m_color = dark ? Qt::black : Qt::white;
    setGeometry(geometry);
    ensurePolished();
    if (m_inside)
        setServerColors();
    else
        winId();
}

QCoro::Task<> CaptureFlashWindow::flash(QRect geometry, bool dark)
{
    QPointer<CaptureFlashWindow> self(this);
    prepare(geometry, dark);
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
