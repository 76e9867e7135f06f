#pragma once

#include <QObject>

#include <cstdint>

namespace tessaly {

// Global key grabs of the desktop: a key, named by its X keysym, held together with a set of
// modifiers, reaches this program whichever window has the focus.
//
// Main thread only. pressed() is emitted on the main thread for every key press of a grabbed
// combination, whatever the state of Caps Lock and Num Lock.
class KeyGrabber : public QObject {
    Q_OBJECT
public:
    // Modifier bits of a grab.
    enum Modifier : int { shift = 0x1, control = 0x2, alt = 0x4, super = 0x8 };

    enum class GrabResult {
        grabbed,
        // Another program holds the combination.
        taken,
        // No key on the keyboard produces the keysym.
        unknownKey,
        // No grabs on this desktop (no X11 display, for example a Wayland session).
        unavailable,
    };

    using QObject::QObject;
    ~KeyGrabber() override = default;

    virtual bool isAvailable() const = 0;
    virtual GrabResult grab(uint32_t keysym, int modifiers) = 0;
    // Releases a grab made by grab(); nothing for a combination this program does not hold.
    virtual void release(uint32_t keysym, int modifiers) = 0;

Q_SIGNALS:
    void pressed(uint32_t keysym, int modifiers);
};

} // namespace tessaly
