/*
 * Turns flags, capture digits and a pending-upload count into what the status item shows, keeping
 * no state between calls. build() appends its rows in display order through header() and
 * command(), so moving an append call moves the row. captureRequest() goes the other way, from a
 * row's action to the capture it stands for, and so tells capture commands from the rest. texts()
 * depends on the count alone.
 */
#include "tessaly/Shell/StatusMenu.h"

#include <QCoreApplication>

namespace tessaly::StatusMenu {

namespace {
// Texts are looked up in one translation context, with the comment as part of the key. The default
// n of -1 means no count, so a text containing %n needs one passed in.
QString tr(const char *text, const char *comment = nullptr, int n = -1)
{
    return QCoreApplication::translate("tessaly::StatusMenu", text, comment, n);
}

StatusMenuEntry header(const char *title)
{
    // The missing action is what makes isHeader() true.
    return { tr(title), std::nullopt, {}, {}, true };
}

StatusMenuEntry command(QString title, StatusMenuAction action, QString symbol, QKeySequence shortcut = {},
    bool enabled = true)
{
    // The entry holds shortcut before symbol, the reverse of the parameter order here.
    return { std::move(title), action, std::move(shortcut), std::move(symbol), enabled };
}
} // namespace

QKeySequence captureShortcut(int digit)
{
    return HotKeyConfig::captureShortcut(digit);
}

QList<StatusMenuEntry> build(const Inputs &inputs)
{
    // An unset check counts as granted. A refusal disables a row but does not remove it, so the
    // number of rows never depends on the permission.
    const auto granted = [&inputs] { return !inputs.screenRecordingGranted || inputs.screenRecordingGranted(); };
    QList<StatusMenuEntry> menu;
    menu.append(header("Capture"));
    menu.append(command(tr("Capture Region"), StatusMenuAction::captureRegion, QStringLiteral("viewfinder"),
        captureShortcut(inputs.digits.region), granted()));
    menu.append(command(tr("Capture Full Screen"), StatusMenuAction::captureFullScreen, QStringLiteral("display"),
        captureShortcut(inputs.digits.fullScreen), granted()));
    menu.append(command(
        tr("Capture Window"), StatusMenuAction::captureWindow, QStringLiteral("macwindow"), {}, granted()));
    menu.append(command(tr("Capture Bar\u2026"), StatusMenuAction::captureInteractive,
        QStringLiteral("camera.viewfinder"), captureShortcut(inputs.digits.interactive), granted()));
    if (inputs.scrollingCaptureEnabled)
        menu.append(command(tr("Scrolling Capture\u2026"), StatusMenuAction::captureScrolling, QStringLiteral("scroll")));
    if (inputs.showSystemShortcuts) {
        // %1 is filled in after translation, so a translation may move it. Only digit 3 comes from
        // HotKeyConfig; the 4 and 5 are part of the translated text.
        menu.append(
            command(tr("Free Up %1 / 4 / 5\u2026",
                        "Menu item offering to help the user free up the Ctrl+Shift+3/4/5 keyboard shortcuts "
                        "from the desktop so Tessaly can use them")
                        .arg(HotKeyConfig::captureShortcutText(3)),
                StatusMenuAction::showShortcutsTutorial, QStringLiteral("keyboard")));
    }
    menu.append(header("Library"));
    menu.append(command(tr("Open Tessaly"), StatusMenuAction::openFromMenu, QStringLiteral("arrow.up.forward.app")));
    menu.append(command(tr("Trash\u2026"), StatusMenuAction::openTrashMenu, QStringLiteral("trash")));
    menu.append(command(tr("Private\u2026"), StatusMenuAction::openPrivateMenu, QStringLiteral("lock.fill")));
    if (inputs.junkTriageEnabled) {
        menu.append(command(
            tr("Junk Triage\u2026"), StatusMenuAction::openJunkTriage, QStringLiteral("wand.and.sparkles")));
    }
    menu.append(command(
        tr("Export Library\u2026"), StatusMenuAction::exportLibrary, QStringLiteral("square.and.arrow.up")));
    menu.append(header("App"));
    menu.append(
        command(tr("Tessaly Help"), StatusMenuAction::openHelp, QStringLiteral("questionmark.circle")));
    menu.append(command(tr("Settings\u2026"), StatusMenuAction::openSettings,
        QStringLiteral("gearshape.fill"), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Comma))));
    menu.append(command(tr("Quit Tessaly"), StatusMenuAction::quit, QStringLiteral("power"),
        QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q))));
    return menu;
}

// A capture action added to the enum needs its own case here: without one it falls to default and
// reads as a command that captures nothing.
std::optional<std::pair<CaptureMode, CaptureTrigger>> captureRequest(StatusMenuAction action)
{
    switch (action) {
    case StatusMenuAction::captureRegion:
        return std::pair { CaptureMode::region, CaptureTrigger::menuBar };
    case StatusMenuAction::captureFullScreen:
        return std::pair { CaptureMode::fullScreen, CaptureTrigger::menuBar };
    case StatusMenuAction::captureWindow:
        return std::pair { CaptureMode::window, CaptureTrigger::menuBar };
    case StatusMenuAction::captureInteractive:
        return std::pair { CaptureMode::interactive, CaptureTrigger::menuBar };
    case StatusMenuAction::captureScrolling:
        // Scrolling capture reports itself as started from the panel.
        return std::pair { CaptureMode::scrolling, CaptureTrigger::panel };
    default:
        return std::nullopt;
    }
}

Texts texts(qint64 pendingUploads)
{
    // A negative count is treated as zero, so both 0 and -2 give an empty title and the plain
    // name; 3 gives the title " 3".
    const qint64 n = std::max<qint64>(0, pendingUploads);
    if (n == 0) {
        return { {}, tr("Tessaly", "Menu-bar status item tooltip when no uploads are pending."),
            tr("Tessaly", "VoiceOver label for the menu-bar status item with no pending uploads.") };
    }
    // Plural forms come from the translation; %n is the count.
    const int count = int(std::min<qint64>(n, std::numeric_limits<int>::max()));
    // The title shows the full 64-bit count, while the plural lookups take an int capped at its
    // maximum: 3000000000 gives the title " 3000000000" but 2147483647 in the tooltip.
    return { u' ' + QString::number(n),
        tr("%n uploads pending", "Menu-bar status item tooltip showing the number of pending uploads.", count),
        tr("Tessaly, %n uploads pending", "VoiceOver label for the menu-bar status item with pending uploads.",
            count) };
}

} // namespace tessaly::StatusMenu
