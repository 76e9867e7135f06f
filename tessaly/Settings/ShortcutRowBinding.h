#pragma once

#include "tessaly/Settings/ShortcutDigits.h"
#include "tessaly/Settings/ShortcutSettingRow.h"

namespace tessaly {

struct SettingsContext;

// The row of one of the four shortcuts over the settings: its digit, choices and warning read
// afresh (with the flag as it reads now), a new digit written before `reRegister` runs, then the
// "hotkey_rebound" event. The row refreshes whenever any of the four stored keys changes, so a
// warning shared with another row appears and goes in both at once.
ShortcutSettingRow *makeShortcutRow(const SettingsContext &context, ShortcutDigits::Shortcut shortcut,
    SymbolIcon icon, const QString &title, const QString &detail, std::function<void()> reRegister);

} // namespace tessaly
