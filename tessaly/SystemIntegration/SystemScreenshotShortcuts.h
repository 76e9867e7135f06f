#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessaly {

// Whether the desktop's own screenshot shortcuts still take our capture keys. Our keys are
// Ctrl+Shift with a digit; no Linux desktop binds those to its screenshot tool (they use Print
// and its modifiers), and a key another program grabbed already shows when we register ours.
// So the answer is a definite no for every digit, and the callers record the shortcuts as freed.
struct SystemScreenshotShortcuts {
    // `digits` absent: the program's capture digits; the answer does not depend on them.
    static ShortcutConflict systemShortcutsConflict(const std::optional<QList<int>> &digits = std::nullopt);

    // The desktop's keyboard shortcut settings: the first installed of the known settings programs
    // (GNOME, KDE Plasma, Xfce, Cinnamon, MATE) with the arguments that open its keyboard page.
    struct SettingsProgram {
        QString program;
        QStringList arguments;
    };
    static const QList<SettingsProgram> &keyboardSettingsPrograms();
    // `find` answers a program's path (empty when not installed); QStandardPaths' search when unset.
    static std::optional<SettingsProgram> installedKeyboardSettings(
        const std::function<QString(const QString &)> &find = {});
    // Starts that program detached; false (and nothing started) when none is installed.
    static bool openKeyboardShortcutsSettings();
};

} // namespace tessaly
