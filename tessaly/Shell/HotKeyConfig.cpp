/*
 * Turns stored key codes into the keys and digits of three capture shortcuts, and builds the digit
 * lists offered for them. The functions share no state: the settings and the system-shortcut flag
 * come in as arguments. A stored code is tried first and a default digit stands in, but
 * captureDigits() and the key functions test the stored code differently.
 */
#include "tessaly/Shell/HotKeyConfig.h"

#include "tessaly/Shell/AppSettings.h"
#include "tessaly/Shell/HotKeyRegistrar.h"

namespace tessaly::HotKeyConfig {

namespace {
bool isReserved(int digit)
{
    return digit == 3 || digit == 4 || digit == 5;
}

// The namesKey test lets through a stored code outside the digit row, which digit() would turn
// into none. A code of 0 or less, a null namesKey or a rejected code leads to the default: with 3
// and 6 passed and the flag off, the key of 6.
int keyFor(int storedCode, int digitOn, int digitOff, int fallbackDigit, bool showSystemShortcuts,
    bool (*namesKey)(int))
{
    if (storedCode > 0 && namesKey && namesKey(storedCode))
        return storedCode;
    if (const auto code = key(showSystemShortcuts ? digitOn : digitOff))
        return *code;
    // Dereferenced unchecked, so fallbackDigit must be 1 to 9.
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

Choices captureDigitChoices(bool showSystemShortcuts)
{
    Choices choices = table();
    if (!showSystemShortcuts)
        choices.removeIf([](const auto &choice) { return isReserved(choice.first); });
    return choices;
}

Choices panelDigitChoices(bool showSystemShortcuts)
{
    Choices choices = table();
    // 3 and 4 go whatever the flag says, 5 only while it is off: on leaves 1, 2, 5, 6, 7, 8, 9 and
    // off leaves 1, 2, 6, 7, 8, 9.
    choices.removeIf([showSystemShortcuts](const auto &choice) {
        return choice.first == 3 || choice.first == 4 || (!showSystemShortcuts && isReserved(choice.first));
    });
    return choices;
}

} // namespace tessaly::HotKeyConfig
