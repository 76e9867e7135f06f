/*
 * Works out which key each shortcut uses and how that key reads to the user. Stored key codes come
 * from AppSettings; a code that cannot be used gives way to a default digit, which for captures
 * depends on showSystemShortcuts. shortcut() then turns a code and its modifier bits into a Qt
 * sequence by way of the X11 keysym, and the text functions build on it.
 */
#include "tessaly/HotKeys/HotKeyConfig.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyRegistrar.h"
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"

namespace tessaly::HotKeyConfig {

namespace {
// The capture defaults while showSystemShortcuts is on; with it off neither picker offers them.
bool isReserved(int digit)
{
    return digit == 3 || digit == 4 || digit == 5;
}

int keyFor(int storedCode, int digitOn, int digitOff, int fallbackDigit, bool showSystemShortcuts,
    bool (*namesKey)(int))
{
    // A null namesKey counts as a refusal, so the default is used even when a code is stored.
    if (storedCode > 0 && namesKey && namesKey(storedCode))
        return storedCode;
    if (const auto code = key(showSystemShortcuts ? digitOn : digitOff))
        return *code;
    // Dereferenced unchecked: fallbackDigit must be 1 to 9. The callers pass 6, 7 and 8.
    return *key(fallbackDigit);
}

Choices table()
{
    Choices choices;
    for (int d = 1; d <= 9; ++d)
        choices.append({ d, carbonKeyCodeForDigit(d) });
    return choices;
}
} // namespace

std::optional<int> digit(int keyCode)
{
    const int d = digitForCarbonKeyCode(keyCode);
    if (d < 1)
        return std::nullopt;
    return d;
}

std::optional<int> key(int d)
{
    if (d < 1 || d > 9)
        return std::nullopt;
    return carbonKeyCodeForDigit(d);
}

CaptureDigits captureDigits(const AppSettings &settings, bool showSystemShortcuts)
{
    // Each digit falls back by itself: with the setting off and only the region key stored as 18,
    // the result is 6, 1, 8.
    return {
        digit(settings.captureFullScreenKeyCode()).value_or(showSystemShortcuts ? 3 : 6),
        digit(settings.captureRegionKeyCode()).value_or(showSystemShortcuts ? 4 : 7),
        digit(settings.captureInteractiveKeyCode()).value_or(showSystemShortcuts ? 5 : 8),
    };
}

int fullScreenKey(const AppSettings &settings, bool showSystemShortcuts, bool (*namesKey)(int))
{
    return keyFor(settings.captureFullScreenKeyCode(), 3, 6, 6, showSystemShortcuts, namesKey);
}

int regionKey(const AppSettings &settings, bool showSystemShortcuts, bool (*namesKey)(int))
{
    return keyFor(settings.captureRegionKeyCode(), 4, 7, 7, showSystemShortcuts, namesKey);
}

int interactiveKey(const AppSettings &settings, bool showSystemShortcuts, bool (*namesKey)(int))
{
    return keyFor(settings.captureInteractiveKeyCode(), 5, 8, 8, showSystemShortcuts, namesKey);
}

QKeySequence shortcut(int keyCode, int modifiers)
{
    const std::optional<uint32_t> keysym = X11HotKeyRegistrar::keysymForKeyCode(keyCode);
    if (!keysym)
        return {};
    Qt::Key key;
    // Return and Tab have keysyms outside Latin-1, so the cast below would not give Qt's keys for
    // them. For a letter it does: "a" is 0x61, its upper case 0x41, which is Qt::Key_A.
    if (*keysym == 0xff0d)
        key = Qt::Key_Return;
    else if (*keysym == 0xff09)
        key = Qt::Key_Tab;
    else
        key = Qt::Key(QChar::toUpper(char32_t(*keysym))); // Qt's keys of the Latin-1 block are upper case
    Qt::KeyboardModifiers qtModifiers;
    // Both bits become the same Qt modifier, so a combination holding the two shows a single Ctrl.
    if (modifiers & (HotKeyRegistrar::commandModifier | X11HotKeyRegistrar::controlModifier))
        qtModifiers |= Qt::ControlModifier;
    if (modifiers & HotKeyRegistrar::shiftModifier)
        qtModifiers |= Qt::ShiftModifier;
    if (modifiers & X11HotKeyRegistrar::optionModifier)
        qtModifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(qtModifiers, key));
}

QString shortcutText(int keyCode, int modifiers)
{
    return shortcut(keyCode, modifiers).toString(QKeySequence::NativeText);
}

QKeySequence captureShortcut(int d)
{
    const std::optional<int> code = key(d);
    return code ? shortcut(*code, HotKeyRegistrar::commandShift) : QKeySequence();
}

QString captureShortcutText(int d)
{
    return captureShortcut(d).toString(QKeySequence::NativeText);
}

QString panelShortcutText(const AppSettings &settings)
{
    const int storedCode = settings.panelHotKeyCode();
    const int storedModifiers = settings.panelHotKeyModifiers();
    // Key and modifiers fall back separately: a valid stored key with modifiers 0 keeps its key
    // and gets Ctrl+Shift.
    const int code
        = storedCode >= 1 && X11HotKeyRegistrar::keysymForKeyCode(storedCode) ? storedCode : *key(2);
    return shortcutText(code, storedModifiers >= 1 ? storedModifiers : HotKeyRegistrar::commandShift);
}

Choices captureDigitChoices(bool showSystemShortcuts)
{
    Choices choices = table();
    // With the setting off, 1, 2, 6, 7, 8 and 9 remain.
    if (!showSystemShortcuts)
        choices.removeIf([](const auto &choice) { return isReserved(choice.first); });
    return choices;
}

Choices panelDigitChoices(bool showSystemShortcuts)
{
    Choices choices = table();
    choices.removeIf([showSystemShortcuts](const auto &choice) {
        // 3 and 4 are never offered for the panel; 5 is offered only with the setting on.
        return choice.first == 3 || choice.first == 4 || (!showSystemShortcuts && isReserved(choice.first));
    });
    return choices;
}

} // namespace tessaly::HotKeyConfig
