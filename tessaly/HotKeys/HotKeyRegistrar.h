#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tessaly {

// A registered global hot key; destroying it unregisters the key.
class HotKeyRegistration {
public:
    virtual ~HotKeyRegistration() = default;
};

// The global hot-key facility. Keys are named by their stored form, the Carbon virtual key
// code (the digit 2 is 19), and modifiers by the stored flag bits (Command 0x100000, Shift
// 0x20000; Command is Ctrl on this desktop). The facility maps them to its own keys.
class HotKeyRegistrar {
public:
    static constexpr int commandModifier = 0x100000;
    static constexpr int shiftModifier = 0x20000;
    static constexpr int commandShift = commandModifier | shiftModifier; // 0x120000

    virtual ~HotKeyRegistrar() = default;
    // Whether the key code names a key this facility can grab.
    virtual bool namesKey(int keyCode) const = 0;
    // Grabs the combination and releases it at once: true when another program holds it.
    virtual bool isTaken(int keyCode, int modifiers) = 0;
    // Registers the combination; onKeyDown runs on the main thread at each press. Null when the
    // facility could not register it at all (for example, no X11 session).
    virtual std::unique_ptr<HotKeyRegistration> registerHotKey(
        int keyCode, int modifiers, std::function<void()> onKeyDown)
        = 0;
    // The same for one of the program's own shortcuts, named by a stable `id` ("capture-region")
    // and a `description` a desktop may show the user when it asks which keys to give it.
    // Facilities without names register the combination alone.
    virtual std::unique_ptr<HotKeyRegistration> registerNamedHotKey(const QString &id,
        const QString &description, int keyCode, int modifiers, std::function<void()> onKeyDown)
    {
        Q_UNUSED(id);
        Q_UNUSED(description);
        return registerHotKey(keyCode, modifiers, std::move(onKeyDown));
    }
};

// The Carbon virtual key codes of the top-row digits; 0 for anything else.
int carbonKeyCodeForDigit(int digit);
// The digit of a top-row key code; absent (-1) for any other code.
int digitForCarbonKeyCode(int keyCode);

} // namespace tessaly
