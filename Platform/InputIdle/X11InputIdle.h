#pragma once

#include "Platform/InputIdle/InputIdle.h"

#include <QByteArray>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace tessaly {

class Clock;

// The user's input as the X server sees it, whichever program has the focus: raw key presses,
// button presses and wheel turns (XInput 2 raw events on the root window, over a connection of
// our own) noted on the injected clock as they arrive, and the pointer's button state. Without XInput 2 no
// input is ever noted.
class X11InputIdle : public InputIdle {
    Q_OBJECT
public:
    explicit X11InputIdle(Clock &clock, const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~X11InputIdle() override;

    bool isAvailable() const { return m_connection != nullptr; }
    bool watchesRawInput() const { return m_rawEvents; }
    IdleCheck checkUserIdle() override;

private:
    void readEvents();
    bool buttonHeld();

    Clock &m_clock;
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint8_t m_xinputOpcode = 0;
    bool m_rawEvents = false;
    std::optional<std::chrono::milliseconds> m_lastInput;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tessaly
