/*
 * Defines the texts and placements of the coachmarks, the conversion of their ids to and from
 * strings, and the counting that triggers the panel reminder. The factories only build values;
 * countPanelClose() leaves the showing to the `present` callback it is given.
 */
#include "tessaly/UIKit/Coachmarks.h"

#include "Core/Clock.h"
#include "tessaly/App/AppSettings.h"

namespace tessaly {

QString coachmarkIDRawValue(CoachmarkID id)
{
    switch (id) {
    case CoachmarkID::panelShortcutReminder:
        return QStringLiteral("panelShortcutReminder");
    case CoachmarkID::screenRecordingPermission:
        return QStringLiteral("screenRecordingPermission");
    }
    return {};
}

// Searches by comparing with coachmarkIDRawValue(), so both directions share one set of strings. A
// new id must be added to this list as well as to the switch; an unknown string gives nullopt.
std::optional<CoachmarkID> coachmarkIDFromRawValue(const QString &rawValue)
{
    for (CoachmarkID id : { CoachmarkID::panelShortcutReminder, CoachmarkID::screenRecordingPermission }) {
        if (coachmarkIDRawValue(id) == rawValue)
            return id;
    }
    return std::nullopt;
}

QString Coachmarks::panelShortcutReminderTitle(const QString &keys)
{
    return tr("Press %1 to show or hide the panel").arg(keys);
}

Coachmark Coachmarks::panelShortcutReminder(PanelShortcutText shortcutText)
{
    return Coachmark {
        CoachmarkID::panelShortcutReminder,
        CoachmarkPlacement::centered(),
        CoachmarkDismissal::confirmButton(tr("OK")),
        [shortcutText](const AppSettings &settings) {
            // Evaluated at each render, so the title picks up a changed hot key.
            return CoachmarkContent {
                panelShortcutReminderTitle(shortcutText ? shortcutText(settings) : QString()), std::nullopt
            };
        },
    };
}

Coachmark Coachmarks::screenRecordingPermission(std::function<CoachmarkAnchor()> anchor)
{
    return Coachmark {
        CoachmarkID::screenRecordingPermission,
        CoachmarkPlacement::anchored(CoachmarkEdge::minY, std::move(anchor)),
        CoachmarkDismissal::closeButton(),
        [](const AppSettings &) {
            return CoachmarkContent { tr("Enable Tessaly here"),
                tr("Turn on the toggle next to Tessaly to allow screen capture.") };
        },
    };
}

bool Coachmarks::closeCountShowsReminder(int count)
{
    // Gives 3, 7, 17, 27 and so on; 8 to 16 give nothing.
    return count == 3 || count == 7 || (count >= 8 && count % 10 == 7);
}

void Coachmarks::countPanelClose(
    AppSettings &settings, Clock &clock, QObject *context, std::function<void()> present)
{
    // The new count is stored before the rule is checked, so closes that bring no reminder still
    // count.
    const int count = settings.panelCloseCount() + 1;
    settings.setPanelCloseCount(count);
    if (!closeCountShowsReminder(count) || !present)
        return;
    clock.scheduleAfter(reminderDelay, context, std::move(present));
}

} // namespace tessaly
