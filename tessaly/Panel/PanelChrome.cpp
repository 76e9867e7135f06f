/*
 * Turns the panel's hot key and screen edge into text, and the stored edge text back into an edge;
 * a left or right edge written by edgeRawValue reads back as itself.
 */
#include "tessaly/Panel/PanelChrome.h"

#include "tessaly/Shell/AppSettings.h"
#include "tessaly/Shell/HotKeyConfig.h"

namespace tessaly {

QString PanelChrome::shortcutText(int digit)
{
    return QStringLiteral("⌘Cmd + ⇧Shift + %1").arg(digit);
}

QString PanelChrome::panelShortcutText(const AppSettings &settings)
{
    return shortcutText(HotKeyConfig::digit(settings.panelHotKeyCode()).value_or(2));
}

PanelEdge PanelChrome::edgeFromRawValue(const QString &raw)
{
    return raw == QStringLiteral("left") ? PanelEdge::left : PanelEdge::right;
}

QString PanelChrome::edgeRawValue(PanelEdge edge)
{
    return edge == PanelEdge::left ? QStringLiteral("left") : QStringLiteral("right");
}

} // namespace tessaly
