#include "tessaly/Onboarding/OnboardingKeyMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tessaly {

namespace {
constexpr quint32 xLockMask = 1u << 1;
constexpr quint32 xKeysymZero = 0x30;
} // namespace

OnboardingKeyMonitor::OnboardingKeyMonitor(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

OnboardingKeyMonitor::~OnboardingKeyMonitor()
{
    remove();
}

void OnboardingKeyMonitor::install(QWidget *window)
{
    remove();
    if (!window)
        return;
    m_window = window;
    // The application's filter sees the key before the focused widget of the window does.
    qApp->installEventFilter(this);
}

void OnboardingKeyMonitor::remove()
{
    if (qApp)
        qApp->removeEventFilter(this);
    m_window = nullptr;
}

bool OnboardingKeyMonitor::hasExactlyControlShift(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers wanted = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers relevant = event.modifiers()
        & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier
            | Qt::GroupSwitchModifier);
    return relevant == wanted && (event.nativeModifiers() & xLockMask) == 0;
}

std::optional<int> OnboardingKeyMonitor::digitOf(const QKeyEvent &event)
{
    const quint32 keysym = event.nativeVirtualKey();
    if (keysym >= xKeysymZero && keysym <= xKeysymZero + 9)
        return int(keysym - xKeysymZero);
    if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
        return event.key() - Qt::Key_0;
    return std::nullopt;
}

bool OnboardingKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_window || !m_handler || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != m_window)
        return false;
    return m_handler(*static_cast<QKeyEvent *>(event));
}

} // namespace tessaly
