#pragma once

#include "tessaly/Services/CaptureRequestTypes.h"
#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tessaly {

// What a command of the status menu does.
enum class StatusMenuAction {
    captureRegion,
    captureFullScreen,
    captureWindow,
    captureInteractive,
    captureScrolling,
    showShortcutsTutorial,
    openFromMenu,
    openTrashMenu,
    openPrivateMenu,
    openJunkTriage,
    exportLibrary,
    openHelp,
    openSettings,
    quit,
};

// One row of the status menu: a section header (no action) or a command.
struct StatusMenuEntry {
    QString title;
    std::optional<StatusMenuAction> action; // none for a section header
    QKeySequence shortcut;
    // The symbol's name; the tray maps it to a themed icon.
    QString symbol;
    bool enabled = true;

    bool isHeader() const { return !action.has_value(); }
};

// The status item's menu and texts. Pure functions, main thread.
namespace StatusMenu {

struct Inputs {
    HotKeyConfig::CaptureDigits digits;
    bool scrollingCaptureEnabled = false; // remote flag "scrolling_capture_enabled"
    bool showSystemShortcuts = false; // remote flag "show_system_shortcuts"
    bool junkTriageEnabled = false; // remote flag "junk_triage_enabled"
    // Asked once per capture item, as the permission check may start a grant probe.
    std::function<bool()> screenRecordingGranted;
};

// The menu, rows in order: 14 with every flag off, 17 with all on.
QList<StatusMenuEntry> build(const Inputs &inputs);

// Ctrl+Shift + digit (HotKeyConfig::captureShortcut).
QKeySequence captureShortcut(int digit);

// The capture a capture command asks for; none for the other actions.
std::optional<std::pair<CaptureMode, CaptureTrigger>> captureRequest(StatusMenuAction action);

struct Texts {
    QString title; // " 3", or empty
    QString toolTip;
    QString accessibleName;
};
Texts texts(qint64 pendingUploads);

} // namespace StatusMenu

} // namespace tessaly
