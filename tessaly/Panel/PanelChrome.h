#pragma once

#include <QString>

namespace tessaly {

class AppSettings;

// Texts the panel's windows share.
struct PanelChrome {
    // "⌘Cmd + ⇧Shift + <digit>".
    static QString shortcutText(int digit);
    // The panel hot key's text: its stored key's digit, 2 when the key names no digit.
    static QString panelShortcutText(const AppSettings &settings);
};

} // namespace tessaly
