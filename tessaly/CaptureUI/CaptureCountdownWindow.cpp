/*
 * Shows a countdown badge and turns its outcome into the result of an awaited coroutine. run()
 * creates the window, starts tickLoop() beside itself and waits for finished(); the loop running
 * out and Escape both go through finish(), where the first to arrive decides the result. Each new
 * count is painted and also announced to assistive technologies.
 */
#include "tessaly/CaptureUI/CaptureCountdownWindow.h"
#include "tessaly/UIKit/UncompositedShape.h"

#include "Core/Clock.h"

#include <QAccessible>
#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace tessaly {

namespace {
// Does not own the window: run() sets it and finish() clears it before the window is deleted.
CaptureCountdownWindow *s_current = nullptr;
}

CaptureCountdownWindow *CaptureCountdownWindow::current()
{
    return s_current;
}

CaptureCountdownWindow::CaptureCountdownWindow(int seconds, Clock &clock)
    : QWidget(nullptr,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
    , m_clock(clock)
    , m_count(seconds)
{
    setObjectName(QStringLiteral("captureCountdown"));
    setAttribute(Qt::WA_TranslucentBackground);
    UncompositedShape::follow(this);
    setProperty("tessalySharingNone", true);
    setFixedSize(badgeSize, badgeSize);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Screen capture countdown"));
    setWhatsThis(tr("Press Escape to cancel the capture."));
    m_announcer = new QLabel(this);
    m_announcer->setObjectName(QStringLiteral("captureCountdownAnnouncer"));
    // Present for assistive technologies, never drawn over the badge.
    m_announcer->setGeometry(0, 0, 1, 1);
    m_announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The count already equals `seconds`, so this sets the description without announcing a tick;
    // run() speaks the longer opening text instead.
    setCount(seconds);
}

QString CaptureCountdownWindow::appearanceAnnouncement(int count)
{
    return tr("Capturing in %1. Press Escape to cancel.").arg(QLocale().toString(count));
}

QString CaptureCountdownWindow::tickAnnouncement(int count)
{
    return count < 1 ? tr("Capturing now") : QLocale().toString(count);
}

void CaptureCountdownWindow::announce(const QString &text)
{
    // The new text is in place before either event goes out, so a screen reader that answers the
    // alert reads the current words.
    m_announcer->setText(text);
    m_announcer->setAccessibleName(text);
    QAccessibleEvent renamed(m_announcer, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleEvent alert(m_announcer, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    Q_EMIT announced(text);
}

QCoro::Task<bool> CaptureCountdownWindow::run(int seconds, Clock &clock, QRect screenGeometry)
{
    if (seconds < 1)
        co_return false;
    std::unique_ptr<CaptureCountdownWindow> window(new CaptureCountdownWindow(seconds, clock));
    s_current = window.get();
    // On a 1920x1080 screen at the origin the centre is (959, 539), which puts the badge's corner
    // at (907, 487).
    window->move(screenGeometry.center() - QPoint(badgeSize / 2, badgeSize / 2));
    window->show();
    window->activateWindow();
    // The window bypasses the window manager, which therefore does not give it the focus; the grab
    // is what brings Escape here. finish() releases it.
    window->grabKeyboard();
    window->setFocus();
    window->announce(appearanceAnnouncement(seconds));
    // Runs up to its first sleep and then continues on its own. It is not awaited, because Escape
    // may end the countdown before the loop does.
    [[maybe_unused]] auto ticking = window->tickLoop();
    const bool cancelled = co_await qCoro(window.get(), &CaptureCountdownWindow::finished);
    // Resumed from inside the window's own signal: let that call return before it goes.
    window.release()->deleteLater();
    co_return cancelled;
}

QCoro::Task<> CaptureCountdownWindow::tickLoop()
{
    // The window may be deleted while the loop sleeps, so `self` is tested after each wait before
    // any member is read.
    QPointer<CaptureCountdownWindow> self(this);
    // From 3 the badge changes to 2, 1 and 0 after one, two and three seconds; finish(false)
    // follows 200 ms after the 0.
    for (int n = m_count - 1; n >= 0; --n) {
        QCoro::Task<> waiting = m_clock.sleep(tick);
        co_await std::move(waiting);
        if (!self || m_didResume)
            co_return;
        setCount(n);
    }
    QCoro::Task<> pausing = m_clock.sleep(finalPause);
    co_await std::move(pausing);
    if (self && !m_didResume)
        finish(false);
}

void CaptureCountdownWindow::setCount(int count)
{
    const bool changed = count != m_count;
    m_count = count;
    setAccessibleDescription(tr("Capturing in %1").arg(QLocale().toString(count)));
    if (changed) {
        QAccessibleValueChangeEvent event(this, count);
        QAccessible::updateAccessibility(&event);
        announce(tickAnnouncement(count));
    }
    update();
}

void CaptureCountdownWindow::cancel()
{
    finish(true);
}

void CaptureCountdownWindow::finish(bool cancelled)
{
    // Escape during the last pause and the end of the loop can both arrive here; only the first
    // emits finished().
    if (m_didResume)
        return;
    m_didResume = true;
    releaseKeyboard();
    hide();
    // A later countdown may have taken the pointer over, and it must stay registered.
    if (s_current == this)
        s_current = nullptr;
    // Comes last because run() resumes inside this emit, when the keyboard must be free and the
    // badge hidden.
    Q_EMIT finished(cancelled);
}

void CaptureCountdownWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptureCountdownWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Black at 184 of 255, about 72 percent opaque, so the screen shows faintly through the badge.
    painter.setBrush(QColor(0, 0, 0, 184));
    painter.drawEllipse(rect());
    QFont font = painter.font();
    font.setPixelSize(52);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, QLocale().toString(m_count));
}

} // namespace tessaly
