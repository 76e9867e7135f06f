// The global shortcuts of a Wayland session through the program's own composition root
// (TrayApplication, offscreen), over a GlobalShortcuts portal of our own on the private session
// bus. The session reads as Wayland as a desktop tells it (XDG_SESSION_TYPE), so the program
// chooses the portal as it does there; no seam forces it.

#include "Platform/HotKeys/PortalGlobalShortcuts.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/LaunchArguments.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/ShortcutSettingRow.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tests/App/SettingsRootSupport.h"
#include "tests/PortalShortcuts/FakeGlobalShortcutsPortal.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// The limit for a single wait, not a delay: until() returns once its condition holds.
constexpr int deadlineMs = 60'000;

bool until(const std::function<bool()> &condition)
{
    return processEventsUntil(condition, deadlineMs);
}

// One captureGateDecided signal, stored so that tests can check how a capture was started and what
// was decided.
struct Decision {
    CaptureMode mode;
    CaptureTrigger trigger;
    QString text;
};

// One program and one portal serve the whole suite, so the tests build on each other's state and
// on running in the order written. The first counts a single bind since launch, the second counts
// screenshots from zero, and the third puts the default shortcuts back at its end. A new test has
// to leave the defaults bound, and has to come after those whose counts it would change.
class GlobalShortcutsRoot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("TESSALY_PRIVATE_SESSION_BUS"))
            << "run through scripts/with-private-session-bus, never on the user's bus";
        // Set before the program is created, so that it is in place when the program decides how
        // to register its shortcuts. The portal is likewise started first, so the launch finds it
        // on the bus.
        qputenv("XDG_SESSION_TYPE", "wayland");
        portalBus = new QDBusConnection(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-shortcuts-portal")));
        portal = new FakeGlobalShortcutsPortal(*portalBus);
        ASSERT_TRUE(portal->start());
        // A returning user whose shortcuts were freed: captures are not held back.
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setCaptureShortcutsFreed(true);
        // Closing a window during a test must not bring the application to an end.
        QApplication::setQuitOnLastWindowClosed(false);
        app = new TrayApplication(QStringLiteral("tessaly"));
        [[maybe_unused]] auto launching = app->launch(LaunchArguments {});
        // The launch continues in the event loop after launch() returns. The services pointer is
        // tested before it is used because it may still be null, and the delegate has to exist
        // before the connection below can be made.
        ASSERT_TRUE(until([] { return app->services() && app->services()->isReady() && app->delegate(); }));
        decisions = new QList<Decision>;
        QObject::connect(app->delegate(), &AppDelegate::captureGateDecided,
            [](CaptureMode mode, CaptureTrigger trigger, const QString &text) {
                decisions->append({ mode, trigger, text });
            });
    }
    // The program goes first, while the list its signal handler appends to and the portal it talks
    // to still exist. The portal follows while its connection is open, since its destructor takes
    // it off the bus, and the named connection is closed last.
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
        delete decisions;
        decisions = nullptr;
        delete portal;
        portal = nullptr;
        delete portalBus;
        portalBus = nullptr;
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-shortcuts-portal"));
    }

    // True when the latest bind holds exactly these ids and triggers and belongs to the newest
    // session. A bind with a shortcut missing or one too many does not count, nor does one made in
    // an earlier session. The empty check guards last(), as the tests start polling before
    // anything may have been bound.
    static bool boundWith(const QMap<QString, QString> &triggers)
    {
        return !portal->binds.isEmpty() && portal->binds.last().triggers() == triggers
            && portal->binds.last().session == portal->lastSession();
    }
    static QMap<QString, QString> defaults()
    {
        // Ctrl+Shift+6, 7, 8 while the desktop keeps its own screenshot digits; 2 for the panel.
        return { { QStringLiteral("capture-full"), QStringLiteral("CTRL+SHIFT+6") },
            { QStringLiteral("capture-region"), QStringLiteral("CTRL+SHIFT+7") },
            { QStringLiteral("capture-interactive"), QStringLiteral("CTRL+SHIFT+8") },
            { QStringLiteral("panel"), QStringLiteral("CTRL+SHIFT+2") } };
    }
    static SettingsView *settings(SettingsTab tab) { return openSettings(*app, tab); }
    // The tests check the result for null before using it.
    static ShortcutSettingRow *row(SettingsView &view, SettingsTab tab, const char *name)
    {
        return child<ShortcutSettingRow>(view, tab, QString::fromLatin1(name));
    }

    static inline QDBusConnection *portalBus = nullptr;
    static inline FakeGlobalShortcutsPortal *portal = nullptr;
    static inline TrayApplication *app = nullptr;
    static inline QList<Decision> *decisions = nullptr;
};

TEST_F(GlobalShortcutsRoot, TheThreeCaptureShortcutsAndThePanelsAreBoundWithTheirIdsAndTriggers)
{
    // Copied by no one: the reference below stays valid as long as no further bind is added to the
    // list, which holds for this test.
    ASSERT_TRUE(until([] { return boundWith(defaults()); }));
    const FakeGlobalShortcutsPortal::Bind &bind = portal->binds.last();
    for (const PortalShortcutEntry &entry : bind.shortcuts)
        EXPECT_FALSE(entry.properties.value(QStringLiteral("description")).toString().isEmpty())
            << entry.id.toStdString();
    // The launch registers the four one by one: the portal hears them in one bind.
    EXPECT_EQ(portal->binds.size(), 1);
    EXPECT_EQ(portal->sessions.size(), 1);

    // Bound: the rows show the keys to choose, with nothing to add.
    SettingsView *view = settings(SettingsTab::capture);
    ASSERT_NE(view, nullptr);
    ShortcutSettingRow *region = row(*view, SettingsTab::capture, "regionShortcutRow");
    ASSERT_NE(region, nullptr);
    // Waited for rather than read once: the fake records a bind before it answers, so the rows may
    // still be behind at this point.
    EXPECT_TRUE(until([&] { return region->bindingNoteLabel()->isHidden(); }));
    EXPECT_FALSE(region->pickerButton()->isHidden());
}

TEST_F(GlobalShortcutsRoot, ThePortalsActivatedStartsThatCaptureAndTogglesThePanel)
{
    ASSERT_TRUE(until([] { return boundWith(defaults()); }));
    const QString session = portal->lastSession();
    // The list is shared by the suite, so it is emptied before counting.
    decisions->clear();
    portal->activate(session, QStringLiteral("capture-region"));
    ASSERT_TRUE(until([] { return !decisions->isEmpty(); }));
    EXPECT_EQ(decisions->first().mode, CaptureMode::region);
    EXPECT_EQ(decisions->first().trigger, CaptureTrigger::hotkey);
    // This wait needs both halves. isCapturing alone could be false because the capture has not
    // begun yet; the screenshot count shows that the portal was really asked. The fake answers 1,
    // cancelled, by default.
    EXPECT_EQ(decisions->first().text, QString::fromLatin1(AppDelegate::captureStarted));
    // The portal's own dialog picks the region; cancelled there, the capture ends quietly.
    ASSERT_TRUE(until([] { return portal->screenshots == 1 && !app->delegate()->isCapturing; }));

    // Sent after the first capture has ended, so the two do not overlap.
    portal->activate(session, QStringLiteral("capture-interactive"));
    ASSERT_TRUE(until([] { return decisions->size() == 2; }));
    EXPECT_EQ(decisions->last().mode, CaptureMode::interactive);
    ASSERT_TRUE(until([] { return portal->screenshots == 2 && !app->delegate()->isCapturing; }));

    HistoryPanel *panel = app->historyPanel();
    ASSERT_NE(panel, nullptr);
    // The panel may be shown or hidden at this point, so the test compares with the state it
    // found. Two activations flip it and flip it back, leaving it as it was.
    const bool shown = panel->isPanelShown();
    portal->activate(session, QStringLiteral("panel"));
    EXPECT_TRUE(until([&] { return panel->isPanelShown() != shown; }));
    portal->activate(session, QStringLiteral("panel"));
    EXPECT_TRUE(until([&] { return panel->isPanelShown() == shown; }));
    EXPECT_EQ(decisions->size(), 2) << "the panel's shortcut captures nothing";
}

TEST_F(GlobalShortcutsRoot, AShortcutChangedInSettingsIsBoundAgainAndARefusalSaysHowToBindTheCommand)
{
    ASSERT_TRUE(until([] { return boundWith(defaults()); }));
    SettingsView *view = settings(SettingsTab::capture);
    ASSERT_NE(view, nullptr);
    ShortcutSettingRow *region = row(*view, SettingsTab::capture, "regionShortcutRow");
    ShortcutSettingRow *full = row(*view, SettingsTab::capture, "fullScreenShortcutRow");
    ASSERT_TRUE(region && full);

    // Remembered because a changed shortcut is expected to arrive in a new session, with the old
    // one closed, and not as a second bind in the same session.
    const QString before = portal->lastSession();
    region->pick(9);
    QMap<QString, QString> changed = defaults();
    changed.insert(QStringLiteral("capture-region"), QStringLiteral("CTRL+SHIFT+9"));
    ASSERT_TRUE(until([&] { return boundWith(changed) && portal->lastSession() != before; }));
    EXPECT_TRUE(until([&] { return portal->closedSessions.contains(before); }));
    // The new session's Activated runs the shortcut; the closed one's no longer does.
    decisions->clear();
    // The closed session's signal goes out first. Signals from one connection arrive in order, so
    // by the time the region capture is decided the earlier signal has been delivered as well, and
    // a count of 1 shows that it started nothing. The two use different ids, so the mode tells
    // which of them got through.
    portal->activate(before, QStringLiteral("capture-full"));
    portal->activate(portal->lastSession(), QStringLiteral("capture-region"));
    ASSERT_TRUE(until([] { return !decisions->isEmpty() && !app->delegate()->isCapturing; }));
    EXPECT_EQ(decisions->size(), 1);
    EXPECT_EQ(decisions->first().mode, CaptureMode::region);

    struct Case {
        uint response;
        int digit;
    };
    // The user cancelled the portal's dialog (1), or the portal ended the request (2).
    for (const Case c : { Case { 1, 1 }, Case { 2, 9 } }) {
        SCOPED_TRACE(testing::Message() << "response " << c.response);
        portal->bindResponse = c.response;
        const qsizetype binds = portal->binds.size();
        region->pick(c.digit);
        // Shows that the request has reached the portal, not that the program has its answer; the
        // notes are therefore waited for separately.
        ASSERT_TRUE(until([&] { return portal->binds.size() == binds + 1; }));
        // The full-screen row was not touched, yet it has to show the note too: a bind carries all
        // four shortcuts together, so a refusal leaves every one of them unbound.
        for (auto [shown, command] :
            { std::pair { region, "tessaly capture region" }, std::pair { full, "tessaly capture full" } }) {
            // Once the portal has answered (its dialog may be up until then).
            EXPECT_TRUE(until([&] {
                return !shown->bindingNoteLabel()->isHidden()
                    && shown->bindingNoteLabel()->text().startsWith(QStringLiteral("Not bound"));
            }));
            // Read and checked again after the wait, so that a failure prints the text the row
            // really showed.
            const QString note = shown->bindingNoteLabel()->text();
            EXPECT_TRUE(note.startsWith(QStringLiteral("Not bound"))) << note.toStdString();
            EXPECT_TRUE(
                note.contains(QStringLiteral("Bind a shortcut in your desktop's keyboard settings to “")
                    + QLatin1String(command) + QStringLiteral("”.")))
                << note.toStdString();
        }
        // The panel's shortcut has its row on another tab, and it is hit by the same refusal.
        ShortcutSettingRow *panelRow = row(*view, SettingsTab::general, "panelShortcutRow");
        ASSERT_NE(panelRow, nullptr);
        EXPECT_TRUE(panelRow->bindingNoteLabel()->text().contains(QStringLiteral("“tessaly panel”")));
    }

    // Approved again: the rows have nothing more to say.
    portal->bindResponse = 0;
    region->pick(7);
    ASSERT_TRUE(until([] { return boundWith(defaults()); }));
    EXPECT_TRUE(until([&] { return region->bindingNoteLabel()->isHidden(); }));
}

} // namespace
} // namespace tessaly::test
