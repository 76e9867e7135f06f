/*
 * Compares what HookLedger recorded with a compile-time table of deliberate gaps and words each
 * disagreement as a sentence. The entries come from record() in the header, so every struct of
 * interest must be recorded before problems() is asked. The comparison runs both ways: first from
 * the entries to the table, then from the table to the entries. Neither pass changes the ledger,
 * so it can be asked again after more structs are recorded.
 */
#include "tessaly/Shell/HookLedger.h"

#include <algorithm>
#include <array>

namespace tessaly {

namespace {

// Every hook the running program leaves unset, and why. A line goes when its hook is set.
constexpr std::array unsetHookTable {
    HookLedger::UnsetHook { "AppDelegate::Dependencies", "platform.registerNotificationCategories",
        "desktop notifications declare their buttons with each notice; there are no categories to register" },
    HookLedger::UnsetHook { "AppDelegate::Dependencies", "platform.registerForRemoteNotifications",
        "no push service exists on this desktop; there is nothing to register for" },
    HookLedger::UnsetHook { "AppDelegate::Dependencies", "platform.panelHotKeyPressed",
        "an override only: unset, the delegate itself hides a shown panel or presents it pinned" },
    HookLedger::UnsetHook { "AppServices::Dependencies", "fatal",
        "unset means qFatal: with no database at all, not even in memory, the program cannot run" },
    HookLedger::UnsetHook {
        "CaptureService::Dependencies", "encode", "unset means the capture's own PNG encoder (encodePng)" },
    HookLedger::UnsetHook { "CaptureService::Dependencies", "onScrollFrameHandled",
        "a test's step between scrolling frames; the program has nobody to tell" },
    HookLedger::UnsetHook { "HistoryPanel::Dependencies", "captureEnabled",
        "unset means granted: X11 asks no screen-recording permission" },
    HookLedger::UnsetHook {
        "HistoryPanel::Dependencies", "topBarActions.onClose", "the panel's own: HistoryPanel fills it" },
    HookLedger::UnsetHook {
        "HistoryPanel::Dependencies", "topBarActions.onRegion", "the panel's own: HistoryPanel fills it" },
    HookLedger::UnsetHook {
        "HistoryPanel::Dependencies", "topBarActions.onWindow", "the panel's own: HistoryPanel fills it" },
    HookLedger::UnsetHook {
        "HistoryPanel::Dependencies", "topBarActions.onScreen", "the panel's own: HistoryPanel fills it" },
    HookLedger::UnsetHook { "HistoryPanel::Dependencies", "topBarActions.onScrollingCapture",
        "the panel's own: HistoryPanel fills it" },
    HookLedger::UnsetHook { "HistoryPanel::Dependencies", "topBarActions.registerPanelClose",
        "the panel's own: HistoryPanel fills it" },
    HookLedger::UnsetHook { "HistoryPanel::Dependencies", "feedNeighbours.holdPanel",
        "the panel's own: HistoryPanel fills it with its auto-hide hold" },
    HookLedger::UnsetHook { "HistoryPanel::Dependencies", "feedNeighbours.hidePanelAfterDropOut",
        "the panel's own: HistoryPanel fills it with the controller's hide after a drop" },
    HookLedger::UnsetHook { "OnboardingPresenter::Dependencies", "pages.chooseFolder",
        "unset means the import page's own folder dialog (Qt's, not blocking)" },
    HookLedger::UnsetHook { "ShortcutsVideoWindow::Dependencies", "screenArea",
        "unset means the available area of the window's own screen, else the primary one" },
    HookLedger::UnsetHook { "NotificationActionHandler::Delegate", "copyScreenshot",
        "no notice the program posts offers Copy; the handler keeps the action for notices that may "
        "offer it" },
    HookLedger::UnsetHook { "ScreenRecordingPermission::Dependencies", "openSettings",
        "X11 has no screen-recording permission, so no desktop has a settings page for it" },
    HookLedger::UnsetHook { "QuickLookWindow::Dependencies", "preview.loadImage",
        "unset means the shared thumbnail cache's decode, as the feed's pictures use" },
    HookLedger::UnsetHook { "QuickLookWindow::Dependencies", "content.info.openURL",
        "unset means the desktop's browser (QDesktopServices), for web addresses only" },
    HookLedger::UnsetHook { "TelemetryStartup::Dependencies", "makeProviders",
        "unset means the providers made from the configured keys (none by default)" },
    HookLedger::UnsetHook { "SettingsContext", "storeServerPassword",
        "set as the settings window opens, and only while the cloud is a sync server" },
    HookLedger::UnsetHook {
        "TessalyCommands::Actions", "openUrl", "unset means the desktop's browser (QDesktopServices)" },
};

// Both names must be equal character for character, including case; the entry's set flag plays no
// part. A hook renamed in its struct but not in the table therefore stops matching. Were "encode"
// renamed "encoder" and left empty, the first pass would report the new name as unlisted and the
// second would report the old one as never recorded.
bool matches(const HookLedger::UnsetHook &gap, const HookLedger::Entry &entry)
{
    return entry.structName == QLatin1String(gap.structName) && entry.hook == QLatin1String(gap.hook);
}

} // namespace

// The span views an array with static storage, so callers may keep it for as long as the program
// runs.
std::span<const HookLedger::UnsetHook> HookLedger::unsetHooks()
{
    return unsetHookTable;
}

QStringList HookLedger::problems(Scope scope) const
{
    return problems(unsetHooks(), scope);
}

QStringList HookLedger::problems(std::span<const UnsetHook> gaps, Scope scope) const
{
    QStringList found;
    // First pass: an entry that is unset and listed, or set and unlisted, is as expected and adds
    // nothing. The two mixed cases each give a finding. gap->why is read only in the branch where
    // the search found a line, because gap is otherwise the end iterator.
    for (const Entry &entry : m_entries) {
        const auto gap
            = std::find_if(gaps.begin(), gaps.end(), [&](const UnsetHook &g) { return matches(g, entry); });
        const QString where = entry.structName + QLatin1Char('.') + entry.hook;
        if (!entry.set && gap == gaps.end())
            found << where + QStringLiteral(" is unset and not listed as a deliberate gap");
        else if (entry.set && gap != gaps.end())
            found << where
                    + QStringLiteral(" is set, yet listed as unset (\"%1\")").arg(QLatin1String(gap->why));
    }
    // Second pass: finds table lines that no entry answers, which the first pass cannot see
    // because it starts from the entries.
    for (const UnsetHook &gap : gaps) {
        // Judged by the struct's name alone. Once any hook of a struct is recorded, a table line
        // for that struct with an unknown hook name is reported in either scope;
        // recordedStructsOnly excuses only structs with no entry at all.
        const bool structRecorded = std::any_of(m_entries.begin(), m_entries.end(),
            [&](const Entry &e) { return e.structName == QLatin1String(gap.structName); });
        if (scope == Scope::recordedStructsOnly && !structRecorded)
            continue;
        if (std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return matches(gap, e); }))
            found << QStringLiteral("%1.%2 is listed as unset but no such hook was recorded")
                         .arg(QLatin1String(gap.structName), QLatin1String(gap.hook));
    }
    // A struct recorded twice leaves two entries for each hook, and so the same sentence twice.
    // The first of each is kept, so the order of findings stays that of the entries, then of the
    // table.
    found.removeDuplicates();
    return found;
}

} // namespace tessaly
