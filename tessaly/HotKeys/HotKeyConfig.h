#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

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

// The combination the program grabs for a stored key code and stored modifier bits, as Qt
// names it: Command and Control are Ctrl, Option is Alt. Empty when the code names no key.
QKeySequence shortcut(int keyCode, int modifiers);
// What every text a user reads calls that combination: "Ctrl+Shift+6". Empty when the code
// names no key.
QString shortcutText(int keyCode, int modifiers);
// A capture shortcut: Ctrl+Shift and the digit.
QKeySequence captureShortcut(int digit);
QString captureShortcutText(int digit);
// The panel shortcut as it is registered: the stored key when it names one (else the digit 2),
// with the stored modifiers (else Ctrl+Shift).
QString panelShortcutText(const AppSettings &settings);

Choices captureDigitChoices(bool showSystemShortcuts);
Choices panelDigitChoices(bool showSystemShortcuts);

} // namespace HotKeyConfig

} // namespace tessaly
