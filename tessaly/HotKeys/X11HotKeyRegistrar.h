#pragma once

#include "tessaly/HotKeys/HotKeyRegistrar.h"

#include <cstdint>
#include <optional>

namespace tessaly {

class KeyGrabber;

// The hot-key facility of the application over the desktop's key grabs. Stored key codes keep
// their stored form (the Carbon virtual key codes: 18 is the digit 1) and are mapped to X keysyms
// at registration; the Command modifier is Ctrl, Option is Alt, Control is Ctrl as well.
class X11HotKeyRegistrar : public HotKeyRegistrar {
public:
    static constexpr int optionModifier = 0x80000;
    static constexpr int controlModifier = 0x40000;

    // `grabber` must outlive the registrar and every registration it made.
    explicit X11HotKeyRegistrar(KeyGrabber &grabber);
    ~X11HotKeyRegistrar() override;

    bool namesKey(int keyCode) const override;
    bool isTaken(int keyCode, int modifiers) override;
    std::unique_ptr<HotKeyRegistration> registerHotKey(
        int keyCode, int modifiers, std::function<void()> onKeyDown) override;

    // The X keysym of a stored key code (letters lower case); none for codes without one.
    static std::optional<uint32_t> keysymForKeyCode(int keyCode);
    // The grab modifiers (KeyGrabber bits) of stored modifier flags.
    static int grabModifiers(int modifiers);

private:
    class Registration;
    KeyGrabber &m_grabber;
};

} // namespace tessaly
