// The hook ledger: every std::function member of the structs the composition root fills is set,
// or listed with why in the one table of deliberate gaps; checked on the program's own root.

#include "TrayRootSupport.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Shell/HookLedger.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>

namespace tessaly {

namespace {
struct SampleInner {
    std::function<void()> onTap;
    int size = 0;
};
struct SampleHooks {
    std::function<void()> first;
    std::function<bool(int)> second;
    QString label;
    std::optional<int> limit;
    SampleInner inner;
    QObject *context = nullptr;
};
struct SampleWithOneMore {
    std::function<void()> first;
    std::function<void()> added;
};
} // namespace

template<>
struct HookList<SampleInner> {
    static constexpr std::string_view name = "SampleInner";
    static constexpr auto members
        = std::tuple { TESSALY_HOOK(SampleInner, onTap), TESSALY_HOOK(SampleInner, size) };
};
template<>
struct HookList<SampleHooks> {
    static constexpr std::string_view name = "SampleHooks";
    static constexpr auto members = std::tuple { TESSALY_HOOK(SampleHooks, first),
        TESSALY_HOOK(SampleHooks, second), TESSALY_HOOK(SampleHooks, label), TESSALY_HOOK(SampleHooks, limit),
        TESSALY_HOOK(SampleHooks, inner), TESSALY_HOOK(SampleHooks, context) };
};
// A list that forgot the member added last.
template<>
struct HookList<SampleWithOneMore> {
    static constexpr std::string_view name = "SampleWithOneMore";
    static constexpr auto members = std::tuple { TESSALY_HOOK(SampleWithOneMore, first) };
};

} // namespace tessaly

using namespace tessaly;
using namespace tessaly::test;

// The member count that the build compares each list with: texts, optionals, pointers and a
// nested struct count as one member each; a list that misses a member is caught.
static_assert(aggregateMemberCount<SampleHooks>() == 6);
static_assert(aggregateMemberCount<SampleInner>() == 2);
static_assert(hookListNamesEveryMember<SampleHooks>());
static_assert(!hookListNamesEveryMember<SampleWithOneMore>());
static_assert(aggregateMemberCount<AppDelegatePlatform>() == 45);

TEST(ShellHookLedger, UnsetHooksMustBeListedAndListedHooksMustBeUnset)
{
    SampleHooks filled;
    filled.first = [] {};
    HookLedger ledger;
    ledger.record(filled);

    const QStringList entries = [&] {
        QStringList names;
        for (const HookLedger::Entry &entry : ledger.entries())
            names << entry.hook + (entry.set ? QStringLiteral("=set") : QStringLiteral("=unset"));
        return names;
    }();
    EXPECT_EQ(entries, (QStringList { "first=set", "second=unset", "inner.onTap=unset" }))
        << "only std::function members are hooks; a nested struct's hooks carry its member's name";

    const HookLedger::UnsetHook complete[]
        = { { "SampleHooks", "second", "not built yet" }, { "SampleHooks", "inner.onTap", "not built yet" } };
    EXPECT_TRUE(ledger.problems(complete).isEmpty()) << ledger.problems(complete).join('\n').toStdString();

    const HookLedger::UnsetHook missingOne[] = { { "SampleHooks", "second", "not built yet" } };
    EXPECT_EQ(ledger.problems(missingOne),
        QStringList { "SampleHooks.inner.onTap is unset and not listed as a deliberate gap" });

    const HookLedger::UnsetHook stale[]
        = { { "SampleHooks", "first", "not built yet" }, { "SampleHooks", "second", "not built yet" },
              { "SampleHooks", "inner.onTap", "not built yet" }, { "SampleHooks", "renamed", "gone" } };
    EXPECT_EQ(ledger.problems(stale),
        (QStringList { "SampleHooks.first is set, yet listed as unset (\"not built yet\")",
            "SampleHooks.renamed is listed as unset but no such hook was recorded" }));

    // A struct built on first use is not held against the launch's check; a stale line of a
    // recorded struct still is.
    const HookLedger::UnsetHook later[] = { { "SampleHooks", "second", "not built yet" },
        { "SampleHooks", "inner.onTap", "not built yet" }, { "SampleHooks", "renamed", "gone" },
        { "BuiltOnFirstUse", "hook", "not built yet" } };
    EXPECT_EQ(ledger.problems(later, HookLedger::Scope::recordedStructsOnly),
        QStringList { "SampleHooks.renamed is listed as unset but no such hook was recorded" });
    EXPECT_EQ(ledger.problems(later).size(), 2);
}

TEST(ShellHookLedger, TheProgramsCompositionRootSetsEveryHookOrSaysWhyNot)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    // The preview is built with the panel's feed, which hands it the row it shows.
    ASSERT_TRUE(root.tray->historyPanel() && root.tray->historyPanel()->createWindow());
    ASSERT_NE(root.tray->quickLook(), nullptr);

    const HookLedger &ledger = root.tray->hookLedger();
    const QStringList problems = ledger.problems();
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

    QSet<QString> recorded;
    for (const HookLedger::Entry &entry : ledger.entries())
        recorded.insert(entry.structName);
    for (const char *name :
        { "AppDelegate::Dependencies", "AppServices::Dependencies", "AppWindows::Dependencies",
            "CaptureCompletion::Dependencies", "CaptureService::Dependencies", "HistoryPanel::Dependencies",
            "HistoryPanelPresenter::Dependencies", "HotEdgeController::Environment",
            "NotificationActionHandler::Delegate", "OnboardingPresenter::Dependencies",
            "OpenRequestHandler::Dependencies", "QuickLookWindow::Dependencies",
            "StatusItemController::Actions",
            "StatusItemController::Inputs", "TelemetryStartup::Dependencies", "TessalyCommands::Actions" })
        EXPECT_TRUE(recorded.contains(QLatin1String(name))) << name << " was never handed to the ledger";
}
