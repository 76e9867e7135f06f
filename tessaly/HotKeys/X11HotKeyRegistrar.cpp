/*
 * Registers global shortcuts as key grabs on the X11 display. A stored key code is looked up in a
 * fixed table of keysyms and the stored modifier flags are turned into the grabber's bits; only
 * then is the combination grabbed. A successful grab is handed to a registration object, which
 * listens for presses and releases the grab when destroyed. Failed grabs give a null registration.
 */
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"

#include "Core/Logging.h"
#include "Platform/HotKeys/KeyGrabber.h"

#include <QMetaObject>
#include <QPointer>

#include <array>
#include <utility>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcHotKeyRegistrar, "hotkeys")

namespace {
// Carbon virtual key code -> X keysym, for the keys of a US layout's main block. Letters and
// digits are their Latin-1 keysyms (XK_a == 'a', XK_1 == '1').
constexpr std::array<std::pair<int, uint32_t>, 50> keyTable { {
    { 0, 'a' }, { 1, 's' }, { 2, 'd' }, { 3, 'f' }, { 4, 'h' }, { 5, 'g' }, { 6, 'z' }, { 7, 'x' },
    { 8, 'c' }, { 9, 'v' }, { 11, 'b' }, { 12, 'q' }, { 13, 'w' }, { 14, 'e' }, { 15, 'r' }, { 16, 'y' },
    { 17, 't' }, { 18, '1' }, { 19, '2' }, { 20, '3' }, { 21, '4' }, { 22, '6' }, { 23, '5' }, { 24, '=' },
    { 25, '9' }, { 26, '7' }, { 27, '-' }, { 28, '8' }, { 29, '0' }, { 30, ']' }, { 31, 'o' }, { 32, 'u' },
    { 33, '[' }, { 34, 'i' }, { 35, 'p' }, { 37, 'l' }, { 38, 'j' }, { 39, '\'' }, { 40, 'k' }, { 41, ';' },
    { 42, '\\' }, { 43, ',' }, { 44, '/' }, { 45, 'n' }, { 46, 'm' }, { 47, '.' }, { 49, ' ' }, { 50, '`' },
    { 36, 0xff0d /* Return */ }, { 48, 0xff09 /* Tab */ },
} };
} // namespace

class X11HotKeyRegistrar::Registration : public HotKeyRegistration {
public:
    Registration(KeyGrabber &grabber, uint32_t keysym, int modifiers, std::function<void()> onKeyDown)
        : m_grabber(&grabber)
        , m_keysym(keysym)
        , m_modifiers(modifiers)
    {
        // The grabber has one signal for its presses, so each registration compares both keysym
        // and modifiers to pick out its own. The lambda holds copies of these values and does not
        // touch the registration. With the grabber as context object, the connection also ends
        // when the grabber is destroyed.
        m_connection = QObject::connect(&grabber, &KeyGrabber::pressed, &grabber,
            [keysym, modifiers, onKeyDown = std::move(onKeyDown)](uint32_t pressedKeysym, int pressedModifiers) {
                if (pressedKeysym == keysym && pressedModifiers == modifiers)
                    onKeyDown();
            });
    }
    ~Registration() override
    {
        // Disconnected first, so the handler can no longer be called once the grab is being given
        // back.
        QObject::disconnect(m_connection);
        if (m_grabber)
            m_grabber->release(m_keysym, m_modifiers);
    }

private:
    QPointer<KeyGrabber> m_grabber;
    uint32_t m_keysym;
    int m_modifiers;
    QMetaObject::Connection m_connection;
};

X11HotKeyRegistrar::X11HotKeyRegistrar(KeyGrabber &grabber)
    : m_grabber(grabber)
{
}

X11HotKeyRegistrar::~X11HotKeyRegistrar() = default;

std::optional<uint32_t> X11HotKeyRegistrar::keysymForKeyCode(int keyCode)
{
    for (const auto &[code, keysym] : keyTable) {
        if (code == keyCode)
            return keysym;
    }
    return std::nullopt;
}

int X11HotKeyRegistrar::grabModifiers(int modifiers)
{
    int grab = 0;
    // Command and Control end in the same bit: 0x120000 (Command and Shift) gives control and
    // shift, while 0x140000 (Command and Control) gives control alone. Different stored
    // combinations can therefore ask for the same grab.
    if (modifiers & (commandModifier | controlModifier))
        grab |= KeyGrabber::control;
    if (modifiers & shiftModifier)
        grab |= KeyGrabber::shift;
    if (modifiers & optionModifier)
        grab |= KeyGrabber::alt;
    return grab;
}

bool X11HotKeyRegistrar::namesKey(int keyCode) const
{
    return keysymForKeyCode(keyCode).has_value();
}

bool X11HotKeyRegistrar::isTaken(int keyCode, int modifiers)
{
    const auto keysym = keysymForKeyCode(keyCode);
    if (!keysym)
        return false;
    const int grab = grabModifiers(modifiers);
    switch (m_grabber.grab(*keysym, grab)) {
    case KeyGrabber::GrabResult::grabbed:
        // The grab was only a probe and must be given back at once, or the combination would stay
        // held with no registration to release it.
        m_grabber.release(*keysym, grab);
        return false;
    case KeyGrabber::GrabResult::taken:
        return true;
    // A key the keyboard lacks, or a display without grabs, is not a clash with another program,
    // so neither reads as taken.
    case KeyGrabber::GrabResult::unknownKey:
    case KeyGrabber::GrabResult::unavailable:
        return false;
    }
    return false;
}

std::unique_ptr<HotKeyRegistration> X11HotKeyRegistrar::registerHotKey(
    int keyCode, int modifiers, std::function<void()> onKeyDown)
{
    const auto keysym = keysymForKeyCode(keyCode);
    if (!keysym) {
        qCWarning(lcHotKeyRegistrar) << "registerHotKey: key code" << keyCode << "names no key";
        return nullptr;
    }
    const int grab = grabModifiers(modifiers);
    switch (m_grabber.grab(*keysym, grab)) {
    case KeyGrabber::GrabResult::grabbed:
        // The registration takes over the grab just made, and its destructor gives it back. It
        // receives the translated bits in `grab`, not the stored flags, because presses are
        // compared with the grabber's own modifiers.
        return std::make_unique<Registration>(m_grabber, *keysym, grab, std::move(onKeyDown));
    case KeyGrabber::GrabResult::taken:
        qCWarning(lcHotKeyRegistrar) << "registerHotKey: key code" << keyCode << "is held by another program";
        return nullptr;
    case KeyGrabber::GrabResult::unknownKey:
        qCWarning(lcHotKeyRegistrar) << "registerHotKey: no key of this keyboard gives key code" << keyCode;
        return nullptr;
    // Returns null without a warning, unlike the other failures.
    case KeyGrabber::GrabResult::unavailable:
        return nullptr;
    }
    return nullptr;
}

} // namespace tessaly
