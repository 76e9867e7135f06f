#pragma once

#include "Platform/HotKeys/KeyGrabber.h"

#include <QHash>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace tessaly {

// Global key grabs through xcb (XGrabKey on the root window) over a connection of its own, so
// grabs work whatever Qt platform plugin draws the windows.
//
// Every grab is made four times, with and without Caps Lock and Num Lock, because the X server
// matches the modifier state exactly. A grab refused with BadAccess is held by another program:
// the variants already made are released and the combination reads as taken. Key events of our
// grabs arrive on our own connection and are read on the main thread through a socket notifier.
//
// Without a usable X display (no DISPLAY, or a Wayland session without Xwayland) the grabber is
// unavailable and every grab says so.
class XcbKeyGrabber : public KeyGrabber {
    Q_OBJECT
public:
    // Connects to `displayName`, or to $DISPLAY when empty.
    explicit XcbKeyGrabber(const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~XcbKeyGrabber() override;

    bool isAvailable() const override;
    GrabResult grab(uint32_t keysym, int modifiers) override;
    void release(uint32_t keysym, int modifiers) override;

    // The X modifier mask (ShiftMask, ControlMask, Mod1Mask, Mod4Mask) of our modifier bits.
    static uint16_t xModifierMask(int modifiers);

private:
    struct Grab {
        uint8_t keycode = 0;
        uint32_t keysym = 0;
        int modifiers = 0;
    };

    void readKeyboardMapping();
    uint8_t keycodeFor(uint32_t keysym) const;
    void readEvents();
    QList<uint16_t> lockVariants() const;

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint16_t m_numLockMask = 0;
    QHash<uint32_t, uint8_t> m_keycodeOfKeysym;
    // Key: keycode << 16 | X modifier mask.
    QHash<uint32_t, Grab> m_grabs;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tessaly
