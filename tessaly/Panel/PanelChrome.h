#pragma once

#include <QString>

namespace tessaly {

class AppSettings;
enum class PanelEdge;

// Texts the panel's windows share.
struct PanelChrome {
    // "⌘Cmd + ⇧Shift + <digit>".
    static QString shortcutText(int digit);
    // The panel hot key's text: its stored key's digit, 2 when the key names no digit.
    static QString panelShortcutText(const AppSettings &settings);
    // The stored text of an edge ("panel.edge"). Only the exact text "left" reads as left; a
    // missing value and any other text (capitals included) read as right, the default.
    static PanelEdge edgeFromRawValue(const QString &raw);
    static QString edgeRawValue(PanelEdge edge);
};

} // namespace tessaly
