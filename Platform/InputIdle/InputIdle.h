#pragma once

#include <QObject>

#include <chrono>
#include <optional>

namespace tessaly {

// The answer of an idle check: look again after `wait`, or the user is idle (no `wait`).
struct IdleCheck {
    std::optional<std::chrono::milliseconds> wait;

    bool isIdle() const { return !wait.has_value(); }
    friend bool operator==(const IdleCheck &, const IdleCheck &) = default;
};

// Whether the user has stopped interacting with the desktop: key presses, button presses and
// wheel turns anywhere, a held mouse button, an open pop-up menu. Main thread.
class InputIdle : public QObject {
    Q_OBJECT
public:
    // How long without input counts as idle.
    static constexpr std::chrono::milliseconds idleAfter { 3000 };
    // How soon to look again while a button is held or a menu is open.
    static constexpr std::chrono::milliseconds recheck { 500 };

    using QObject::QObject;

    virtual IdleCheck checkUserIdle() = 0;

    // The rule: a held button or an open menu waits half a second; input under idleAfter ago
    // waits for the rest, rounded up to whole milliseconds; otherwise idle.
    static IdleCheck decide(
        bool buttonHeld, std::optional<std::chrono::duration<double>> sinceLastInput, bool popupMenuOpen);
};

// An idle source for tests: answers what it is told.
class FakeInputIdle : public InputIdle {
    Q_OBJECT
public:
    using InputIdle::InputIdle;
    bool buttonHeld = false;
    bool popupMenuOpen = false;
    std::optional<std::chrono::duration<double>> sinceLastInput;
    int checks = 0;
    IdleCheck checkUserIdle() override
    {
        ++checks;
        return decide(buttonHeld, sinceLastInput, popupMenuOpen);
    }
};

} // namespace tessaly
