#pragma once

#include <QWidget>

namespace tessaly {

class ToastHUDModel;
class ToastHUDStack;
class Clock;

// The one floating window of the toasts: frameless, transparent around its cards, above other
// windows ("above" state), never focused or activated, left out of the taskbar and the pager,
// 260 × 180. Hidden, never closed, between toasts.
class ToastHUDPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize { 260, 180 };

    ToastHUDPanel(ToastHUDModel &model, Clock &clock);

    ToastHUDStack *stack() const { return m_stack; }

private:
    ToastHUDStack *m_stack = nullptr;
};

} // namespace tessaly
