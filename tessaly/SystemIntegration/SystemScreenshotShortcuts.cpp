/*
 * Finds an installed keyboard settings program from a fixed list and starts it, reporting success
 * as a bool. The list supplies names and arguments, the lookup replaces the name with a full path,
 * and the opener launches the result. The conflict query is independent of this and answers "no"
 * for any digits.
 */
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"

#include "Core/Logging.h"

#include <QProcess>
#include <QStandardPaths>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

ShortcutConflict SystemScreenshotShortcuts::systemShortcutsConflict(const std::optional<QList<int>> &digits)
{
    Q_UNUSED(digits);
    return ShortcutConflict::no;
}

const QList<SystemScreenshotShortcuts::SettingsProgram> &SystemScreenshotShortcuts::keyboardSettingsPrograms()
{
    // Order is preference: with several of these installed, the first one found is used. The list
    // is built once, so the returned reference stays valid between calls.
    static const QList<SettingsProgram> programs {
        { QStringLiteral("gnome-control-center"), { QStringLiteral("keyboard") } },
        { QStringLiteral("systemsettings"), { QStringLiteral("kcm_keys") } },
        { QStringLiteral("xfce4-keyboard-settings"), {} },
        { QStringLiteral("cinnamon-settings"), { QStringLiteral("keyboard") } },
        { QStringLiteral("mate-keybinding-properties"), {} },
    };
    return programs;
}

std::optional<SystemScreenshotShortcuts::SettingsProgram> SystemScreenshotShortcuts::installedKeyboardSettings(
    const std::function<QString(const QString &)> &find)
{
    for (const SettingsProgram &candidate : keyboardSettingsPrograms()) {
        // A caller can supply its own lookup; without one, the executable search path is used. An
        // empty result means not installed and moves on to the next candidate.
        const QString path = find ? find(candidate.program) : QStandardPaths::findExecutable(candidate.program);
        if (!path.isEmpty())
            return SettingsProgram { path, candidate.arguments };
    }
    return std::nullopt;
}

bool SystemScreenshotShortcuts::openKeyboardShortcutsSettings()
{
    const std::optional<SettingsProgram> program = installedKeyboardSettings();
    if (!program) {
        qCInfo(lcCapture) << "openKeyboardShortcutsSettings: no keyboard settings program installed";
        return false;
    }
    // A detached program keeps running after Tessaly exits. The result tells only whether it
    // started, not whether the right page opened.
    const bool started = QProcess::startDetached(program->program, program->arguments);
    qCInfo(lcCapture).noquote() << QStringLiteral("openKeyboardShortcutsSettings: %1 %2")
                                       .arg(program->program, started ? "started" : "failed to start");
    return started;
}

} // namespace tessaly
