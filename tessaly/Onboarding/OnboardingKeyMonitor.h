#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace tessaly {

// A key-down monitor of one window: while installed it sees every key press that any widget of
// that window receives, before the widget does, and the handler may consume it. The live-test
// slides use it for their Ctrl+Shift+digit keys. Main thread.
class OnboardingKeyMonitor : public QObject {
    Q_OBJECT
public:
    // Returns true to consume the key.
    using Handler = std::function<bool(const QKeyEvent &)>;

    explicit OnboardingKeyMonitor(Handler handler, QObject *parent = nullptr);
    ~OnboardingKeyMonitor() override;

    // Watches `window`'s key presses until remove(); a second install moves the watch.
    void install(QWidget *window);
    void remove();
    bool isInstalled() const { return m_window != nullptr; }

    // Exactly Ctrl and Shift: no Alt, Super, keypad, and no Caps Lock (the X Lock bit of the
    // event's native state).
    static bool hasExactlyControlShift(const QKeyEvent &event);
    // The digit of the key, read from its keysym (XK_0 ... XK_9) or its Qt key, never from the
    // text it types (Shift turns "6" into "^" on many layouts).
    static std::optional<int> digitOf(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
    QPointer<QWidget> m_window;
};

} // namespace tessaly
