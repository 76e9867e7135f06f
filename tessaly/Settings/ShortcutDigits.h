#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tessaly {

class AppSettings;

// The four global shortcuts as the settings window shows them: one number key each, always with
// Ctrl+Shift. Reads and writes the stored key codes of AppSettings; `showSystemShortcuts` is the
// remote flag "show_system_shortcuts", which decides the capture defaults and the digits offered.
// Main thread.
class ShortcutDigits {
public:
    enum class Shortcut { panel, fullScreen, region, interactive };

    ShortcutDigits(AppSettings &settings, bool showSystemShortcuts);

    // The digit in force: the stored key's digit, else the default (2 for the panel; the capture
    // defaults of HotKeyConfig::captureDigits).
    int digit(Shortcut shortcut) const;
    // Stores the key of digit `d`; a digit without a key changes nothing. The panel digit also
    // stores Ctrl+Shift as its modifiers.
    void setDigit(Shortcut shortcut, int d);
    // Full screen, region and capture bar, in that order.
    QList<int> captureDigits() const;
    // The digits a row offers, in key order.
    QList<int> choices(Shortcut shortcut) const;
    // "Used by another Tessaly shortcut — pick a different key." while two or more of the four
    // shortcuts use `d`.
    std::optional<QString> warning(int d) const;

private:
    AppSettings &m_settings;
    bool m_showSystemShortcuts;
};

} // namespace tessaly
