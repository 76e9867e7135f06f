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

} // namespace tessaly
