#pragma once

#include "Platform/InputIdle/InputIdle.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

struct xcb_connection_t;
struct xcb_get_property_reply_t;
class QSocketNotifier;

namespace tessaly {

class Clock;

// The user's input as the X server sees it, whichever program has the focus: raw key presses,
// button presses and wheel turns (XInput 2 raw events on the root window, over a connection of
// our own) noted on the injected clock as they arrive, the pointer's button state, and the
// pop-up menus mapped at the moment, ours and other programs' (override-redirect windows typed
// as a pop-up or drop-down menu, or typed as nothing special but transient for another window).
// Without XInput 2 no input is ever noted.
class X11InputIdle : public InputIdle {
    Q_OBJECT
public:
    explicit X11InputIdle(Clock &clock, const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~X11InputIdle() override;

    bool isAvailable() const { return m_connection != nullptr; }
    bool watchesRawInput() const { return m_rawEvents; }
    IdleCheck checkUserIdle() override;
    // Whether a pop-up menu is mapped, as far as the events read so far tell.
    bool popupMenuOpen();

private:
    void watchMappedWindows();
    void readEvents();
    void noteMapped(uint32_t window);
    void noteGone(uint32_t window);
    enum class TypeKind { plain, menu, other };
    TypeKind typeKind(const xcb_get_property_reply_t *reply) const;
    bool takeReply(unsigned int request, bool wait, xcb_get_property_reply_t *&reply);
    // Takes in what was asked of mapped windows; waits for the outstanding answers when `wait`.
    void resolveMapped(bool wait);
    bool buttonHeld();

    Clock &m_clock;
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint8_t m_xinputOpcode = 0;
    bool m_rawEvents = false;
    std::optional<std::chrono::milliseconds> m_lastInput;
    uint32_t m_typeAtom = 0;
    uint32_t m_normalType = 0;
    std::set<uint32_t> m_menuTypes;
    // A mapped override-redirect window's type and transient-for, asked for (the requests'
    // sequence numbers) and answered so far.
    struct AskedWindow {
        unsigned int typeRequest = 0;
        unsigned int transientRequest = 0;
        std::optional<TypeKind> kind;
        std::optional<bool> transient;
    };
    std::map<uint32_t, AskedWindow> m_asked;
    std::set<uint32_t> m_openMenus;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tessaly
