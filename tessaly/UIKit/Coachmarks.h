#pragma once

#include "tessaly/UIKit/Coachmark.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace tessaly {

class AppSettings;
class Clock;

// The program's two coachmarks and the rule that decides when the panel reminder shows.
struct Coachmarks {
    Q_DECLARE_TR_FUNCTIONS(Coachmarks)

public:
    // The text of the panel hot key as the settings hold it now ("Ctrl+Shift+2").
    using PanelShortcutText = std::function<QString(const AppSettings &)>;

    // "Press <keys> to show or hide the panel", centred, with "OK". The keys follow the panel
    // hot key.
    static Coachmark panelShortcutReminder(PanelShortcutText shortcutText);
    static QString panelShortcutReminderTitle(const QString &keys);
    // Anchored below a point of the permission settings window, with a close button.
    static Coachmark screenRecordingPermission(std::function<CoachmarkAnchor()> anchor);

    // Whether the panel's close count (after this close) brings up the reminder: 3, 7, and any
    // count of 8 or more ending in the digit 7.
    static bool closeCountShowsReminder(int count);

    // The delay between the closing click and the reminder.
    static constexpr std::chrono::milliseconds reminderDelay { 150 };
    // The history panel's close button, after its close action: counts the close and, when the
    // rule says so, calls `present` after the delay on `clock` (dropped with `context`).
    static void countPanelClose(
        AppSettings &settings, Clock &clock, QObject *context, std::function<void()> present);
};

} // namespace tessaly
