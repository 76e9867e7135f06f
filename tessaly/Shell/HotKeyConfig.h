#pragma once

#include <QList>

#include <optional>
#include <utility>

namespace tessaly {

class AppSettings;

// The capture shortcuts' keys: stored key codes (the digit keys' virtual codes, 18 for 1 ... 25
// for 9), their digits, the default digits, and the choices the settings window offers.
// Main thread.
namespace HotKeyConfig {

struct CaptureDigits {
    int fullScreen = 0;
    int region = 0;
    int interactive = 0;
    friend bool operator==(const CaptureDigits &, const CaptureDigits &) = default;
};

// (digit, key code) pairs.
using Choices = QList<std::pair<int, int>>;

std::optional<int> digit(int keyCode);
// The key code of a digit 1-9; none for any other.
std::optional<int> key(int digit);

// The digits the three shortcuts use now: the stored key code's digit, else the default
// (3, 4, 5 with "show_system_shortcuts" on; 6, 7, 8 off).
CaptureDigits captureDigits(const AppSettings &settings, bool showSystemShortcuts);

// The key code to register for each shortcut: a stored code that `namesKey` accepts, else the
// default digit's key.
int fullScreenKey(const AppSettings &settings, bool showSystemShortcuts, bool (*namesKey)(int));
int regionKey(const AppSettings &settings, bool showSystemShortcuts, bool (*namesKey)(int));
int interactiveKey(const AppSettings &settings, bool showSystemShortcuts, bool (*namesKey)(int));

Choices captureDigitChoices(bool showSystemShortcuts);
Choices panelDigitChoices(bool showSystemShortcuts);

} // namespace HotKeyConfig

} // namespace tessaly
