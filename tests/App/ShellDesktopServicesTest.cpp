/*
 * Runs the desktop services against fakes, so no X server, login folder or network is needed. The
 * hot key tests follow a stored key code and modifier bits to the grabbed key and to the text
 * shown for it, which must agree. The login item tests compare what was wanted with the registry
 * calls made. The network tests hand recording engines to the monitor and read the order of its
 * calls from a shared list.
 */
#include "tests/support/TaskWait.h"
#include "Platform/HotKeys/FakeKeyGrabber.h"
#include "Platform/LoginItem/FakeLoginItemRegistry.h"
#include "Platform/Network/FakeNetworkPathSource.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Shell/LoginItemService.h"
#include "tessaly/Shell/NetworkReachabilityMonitor.h"
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// ---- hot keys ------------------------------------------------------------------------------

TEST(ShellHotKeys, StoredKeyCodesMapToKeysymsAndCommandToCtrl)
{
    // Key codes do not follow the digits (5 is 23, 9 is 25), so they need a table rather than
    // arithmetic. Code 0 is the A key here, although the stored hot key settings read 0 as unset.
    EXPECT_EQ(X11HotKeyRegistrar::keysymForKeyCode(18), uint32_t('1'));
    EXPECT_EQ(X11HotKeyRegistrar::keysymForKeyCode(23), uint32_t('5'));
    EXPECT_EQ(X11HotKeyRegistrar::keysymForKeyCode(25), uint32_t('9'));
    EXPECT_EQ(X11HotKeyRegistrar::keysymForKeyCode(0), uint32_t('a'));
    // Codes outside the table give an empty result instead of some nearby key.
    EXPECT_FALSE(X11HotKeyRegistrar::keysymForKeyCode(-1));
    EXPECT_FALSE(X11HotKeyRegistrar::keysymForKeyCode(200));
    EXPECT_EQ(X11HotKeyRegistrar::grabModifiers(HotKeyRegistrar::commandShift), KeyGrabber::control | KeyGrabber::shift);
    EXPECT_EQ(X11HotKeyRegistrar::grabModifiers(X11HotKeyRegistrar::optionModifier), int(KeyGrabber::alt));
}

TEST(ShellHotKeys, RegistrationGrabsDeliversAndReleases)
{
    FakeKeyGrabber grabber;
    X11HotKeyRegistrar registrar(grabber);
    const int ctrlShift = KeyGrabber::control | KeyGrabber::shift;
    int pressed = 0;
    // The returned registration owns the grab: the key stays held for as long as this object
    // lives.
    auto registration = registrar.registerHotKey(26, HotKeyRegistrar::commandShift, [&] { ++pressed; }); // 7
    ASSERT_TRUE(registration);
    EXPECT_TRUE(grabber.holds('7', ctrlShift));
    EXPECT_FALSE(grabber.press('7', KeyGrabber::control)); // other modifiers: not ours
    EXPECT_TRUE(grabber.press('7', ctrlShift));
    EXPECT_EQ(pressed, 1);
    // Dropping the registration releases the key at once, and later presses no longer reach the
    // handler.
    registration.reset();
    EXPECT_EQ(grabber.heldCount(), 0);
    EXPECT_FALSE(grabber.press('7', ctrlShift));
    EXPECT_EQ(pressed, 1);
}

TEST(ShellHotKeys, TakenCombinationsAndMissingDisplay)
{
    FakeKeyGrabber grabber;
    X11HotKeyRegistrar registrar(grabber);
    grabber.markTaken('3', KeyGrabber::control | KeyGrabber::shift);
    // Key code 20 is the digit 3 and commandShift becomes Ctrl+Shift, which is the combination
    // marked above; 21 is the digit 4 and free.
    EXPECT_TRUE(registrar.isTaken(20, HotKeyRegistrar::commandShift));
    EXPECT_FALSE(registrar.isTaken(21, HotKeyRegistrar::commandShift));
    EXPECT_EQ(grabber.heldCount(), 0); // the probe let go again
    EXPECT_FALSE(registrar.registerHotKey(20, HotKeyRegistrar::commandShift, [] {}));

    // Without a display nothing can be grabbed, but that is no conflict: isTaken answers false
    // while registration still fails. A caller cannot take a false from isTaken as a promise that
    // registering will work.
    grabber.setAvailable(false);
    EXPECT_FALSE(registrar.isTaken(21, HotKeyRegistrar::commandShift));
    EXPECT_FALSE(registrar.registerHotKey(21, HotKeyRegistrar::commandShift, [] {}));
}

// The order of the members matters. The settings file lies in dir and AppSettings is built on
// defaults, so each must be declared after what it uses; destruction then runs the other way
// round.
struct HotKeyConfigFixture : ::testing::Test {
    QTemporaryDir dir;
    QSettings defaults { dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    AppSettings settings { defaults };
};

TEST_F(HotKeyConfigFixture, DigitsKeysAndChoices)
{
    // With nothing stored, the flag moves the three capture digits as a block: 6, 7, 8 when off
    // and 3, 4, 5 when on.
    EXPECT_EQ(HotKeyConfig::captureDigits(settings, false), (HotKeyConfig::CaptureDigits { 6, 7, 8 }));
    EXPECT_EQ(HotKeyConfig::captureDigits(settings, true), (HotKeyConfig::CaptureDigits { 3, 4, 5 }));
    // The predicate tells HotKeyConfig which codes name a real key, here the same table that the
    // registrar grabs from.
    auto names = [](int code) { return X11HotKeyRegistrar::keysymForKeyCode(code).has_value(); };
    EXPECT_EQ(HotKeyConfig::fullScreenKey(settings, false, names), 22); // 6
    EXPECT_EQ(HotKeyConfig::interactiveKey(settings, true, names), 23); // 5

    settings.setCaptureFullScreenKeyCode(19); // 2
    settings.setCaptureRegionKeyCode(0x2e); // the M key: a key, not a digit
    // The stored 19 shows up as the digit 2. M has no digit, so the digit view gives the region
    // default 4, while regionKey on the next line still returns the stored key itself.
    EXPECT_EQ(HotKeyConfig::captureDigits(settings, true), (HotKeyConfig::CaptureDigits { 2, 4, 5 }));
    EXPECT_EQ(HotKeyConfig::regionKey(settings, true, names), 0x2e);

    // Digits run from 1 to 9, so the 0 key is none, although it can still be a hot key and has a
    // shortcut text.
    EXPECT_FALSE(HotKeyConfig::digit(0));
    EXPECT_FALSE(HotKeyConfig::digit(29)); // the 0 key
    EXPECT_FALSE(HotKeyConfig::key(0));
    EXPECT_FALSE(HotKeyConfig::key(10));
    auto digits = [](const HotKeyConfig::Choices &choices) {
        QList<int> list;
        for (const auto &choice : choices)
            list.append(choice.first);
        return list;
    };
    // With the flag off, 3, 4 and 5 are not offered.
    EXPECT_EQ(digits(HotKeyConfig::captureDigitChoices(false)), (QList<int> { 1, 2, 6, 7, 8, 9 }));
    EXPECT_EQ(digits(HotKeyConfig::captureDigitChoices(true)), (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    // The panel is never offered 3 or 4. The flag decides only about 5, which is there when it is
    // on and gone when it is off.
    EXPECT_EQ(digits(HotKeyConfig::panelDigitChoices(true)), (QList<int> { 1, 2, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(digits(HotKeyConfig::panelDigitChoices(false)), (QList<int> { 1, 2, 6, 7, 8, 9 }));
}

// Every shortcut text names the keys the program grabs, from the stored key code and modifier
// bits: Command and Control are Ctrl, Option is Alt.
TEST(ShellHotKeyText, ShortcutTextsNameTheGrabbedKeys)
{
    struct Case {
        int keyCode;
        int modifiers;
        const char *text;
    };
    // Code 0 reads as the A key, since shortcutText takes its arguments literally and knows no
    // unset value. Codes that name no key give an empty text instead of bare modifiers.
    const Case cases[] = {
        { 22, HotKeyRegistrar::commandShift, "Ctrl+Shift+6" },
        { 19, HotKeyRegistrar::commandShift, "Ctrl+Shift+2" },
        { 29, HotKeyRegistrar::commandShift, "Ctrl+Shift+0" },
        { 0x2e, HotKeyRegistrar::commandShift, "Ctrl+Shift+M" },
        { 0, HotKeyRegistrar::commandModifier, "Ctrl+A" },
        { 19, X11HotKeyRegistrar::controlModifier | X11HotKeyRegistrar::optionModifier, "Ctrl+Alt+2" },
        { 36, HotKeyRegistrar::commandShift, "Ctrl+Shift+Return" },
        { 10, HotKeyRegistrar::commandShift, "" }, // a code that names no key
        { 200, HotKeyRegistrar::commandShift, "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotKeyConfig::shortcutText(c.keyCode, c.modifiers), QString::fromUtf8(c.text)) << c.keyCode;
    for (int digit = 1; digit <= 9; ++digit)
        EXPECT_EQ(HotKeyConfig::captureShortcutText(digit), QStringLiteral("Ctrl+Shift+%1").arg(digit));
    // Zero is no capture digit, so the text is empty rather than Ctrl+Shift+0.
    EXPECT_TRUE(HotKeyConfig::captureShortcutText(0).isEmpty());
}

TEST_F(HotKeyConfigFixture, ThePanelShortcutTextIsTheKeyTheDelegateRegisters)
{
    struct Case {
        int code;
        int modifiers;
        const char *text;
    };
    // Unset code or modifiers fall back to the digit 2 and Ctrl+Shift, as the registration does.
    const Case cases[] = {
        { 0, 0, "Ctrl+Shift+2" },
        { 26, 0, "Ctrl+Shift+7" },
        { 29, HotKeyRegistrar::commandShift, "Ctrl+Shift+0" },
        { 10, HotKeyRegistrar::commandShift, "Ctrl+Shift+2" },
        { 26, X11HotKeyRegistrar::optionModifier | HotKeyRegistrar::commandModifier, "Ctrl+Alt+7" },
    };
    // The settings object is shared by the rows, so both values are written each time. Code and
    // modifiers fall back separately: 26 with modifiers 0 keeps its 7 and gains Ctrl+Shift, while
    // code 10, which names no key, falls back to 2.
    for (const Case &c : cases) {
        settings.setPanelHotKeyCode(c.code);
        settings.setPanelHotKeyModifiers(c.modifiers);
        EXPECT_EQ(HotKeyConfig::panelShortcutText(settings), QString::fromUtf8(c.text)) << c.code;
    }
}

// ---- login item ----------------------------------------------------------------------------

TEST(ShellLoginItem, ReconciliationTable)
{
    struct Case {
        LoginItemStatus status;
        bool wanted;
        int registers;
        int unregisters;
    };
    // The registry is touched only where the wish and the status really differ. An entry awaiting
    // approval is left alone for either wish, and one that is not found is registered when wanted
    // but needs no removal when not.
    const QList<Case> cases {
        { LoginItemStatus::enabled, true, 0, 0 },
        { LoginItemStatus::enabled, false, 0, 1 },
        { LoginItemStatus::requiresApproval, true, 0, 0 },
        { LoginItemStatus::requiresApproval, false, 0, 0 },
        { LoginItemStatus::notRegistered, true, 1, 0 },
        { LoginItemStatus::notFound, true, 1, 0 },
        { LoginItemStatus::notFound, false, 0, 0 },
    };
    for (const Case &c : cases) {
        // A new registry per row, because its call counters add up.
        FakeLoginItemRegistry registry;
        registry.currentStatus = c.status;
        LoginItemService service(registry);
        test::wait(service.reconcile(c.wanted));
        EXPECT_EQ(registry.registerCalls, c.registers) << loginItemStatusName(c.status).toStdString() << c.wanted;
        EXPECT_EQ(registry.unregisterCalls, c.unregisters) << loginItemStatusName(c.status).toStdString() << c.wanted;
    }
}

TEST(ShellLoginItem, DirectChange)
{
    FakeLoginItemRegistry registry;
    LoginItemService service(registry);
    // The same status and wish that reconcile() leaves alone, which is the difference this test
    // pins down.
    registry.currentStatus = LoginItemStatus::requiresApproval;
    EXPECT_TRUE(service.setOpenAtLogin(false)); // the direct change does unregister
    EXPECT_EQ(registry.unregisterCalls, 1);
    // Makes the registry refuse from here on; the refusal has to come back as false.
    registry.failure = QStringLiteral("read-only folder");
    EXPECT_FALSE(service.setOpenAtLogin(true));
    // The failure is still set, so the true below also shows that an item already enabled does not
    // depend on the registry accepting a new entry.
    registry.currentStatus = LoginItemStatus::enabled;
    EXPECT_TRUE(service.setOpenAtLogin(true)); // nothing to do
}

// ---- network -------------------------------------------------------------------------------

class RecordingSyncEngine : public SyncEngineService {
public:
    // The empty overrides are there because the interface demands them; the monitor tests read
    // only the calls written to the list.
    void configure(SyncEngineCallbacks) override { }
    void enqueuePriority(std::vector<QUuid>, bool) override { }
    void enqueueIndexUpload(std::vector<QUuid>) override { }
    QCoro::Task<int64_t> enqueueDelete(std::vector<QUuid>) override { co_return 0; }
    void enqueuePrivateWithdrawal(std::vector<QUuid>) override { }
    void enqueueReturnFromPrivate(std::vector<QUuid>) override { }
    QCoro::Task<> resetUploadWindow(std::optional<int64_t>, bool) override { co_return; }
    QCoro::Task<> pauseUploads() override { co_return; }
    QCoro::Task<> resumeUploads() override { co_return; }
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> handlePush() override { co_return; }
    QCoro::Task<> enqueuePending(SyncTrigger trigger, bool clearBackoff) override
    {
        // Noted before any waiting, so a step that is held up already shows as one entry.
        calls->append(QStringLiteral("enqueuePending %1 %2").arg(int(trigger)).arg(clearBackoff));
        // Without a gate the coroutine ends without suspending, which lets the other tests read
        // the list straight after a network report. With one, the second entry marks the moment
        // the step ends.
        if (gate) {
            co_await gate->future();
            calls->append(QStringLiteral("enqueuePending done"));
        }
    }
    QCoro::Task<> fetchChanges(SyncTrigger trigger) override
    {
        calls->append(QStringLiteral("fetch %1").arg(int(trigger)));
        co_return;
    }
    void resetHeartbeatInterval() override { }
    void setPanelVisible(bool) override { }
    QCoro::Task<> adoptCurrentAccount() override { co_return; }
    QCoro::Task<> purgeOriginalsCache() override { co_return; }
    QCoro::Task<int64_t> originalsCacheSize() override { co_return 0; }
    // Not owned and not checked for null, so a test must set it before the monitor can call the
    // engine.
    QStringList *calls = nullptr;
    // When set, enqueuePending waits for it: a step still under way.
    QPromise<void> *gate = nullptr;
};

class RecordingSharedEngine : public SharedSyncEngineService {
public:
    void setCallbacks(std::function<void(SyncCompletionSummary)>, std::function<void(SyncFailureDetail)>) override { }
    void enqueue(std::vector<QUuid>) override { }
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<int64_t> fetchChanges(SyncTrigger trigger) override
    {
        calls->append(QStringLiteral("shared fetch %1").arg(int(trigger)));
        co_return 0;
    }
    QStringList *calls = nullptr;
};

TEST(ShellNetworkMonitor, OneCatchUpPerReturnOfTheNetwork)
{
    QStringList calls;
    RecordingSyncEngine engine;
    RecordingSharedEngine shared;
    // One list for both engines, so the order of calls across them can be checked too.
    engine.calls = shared.calls = &calls;
    FakeNetworkPathSource path;
    // Set before start(), which acts at once on the state it finds.
    path.satisfied = false;
    NetworkReachabilityMonitor monitor(path);
    monitor.start(&engine, &shared);
    EXPECT_TRUE(path.started);
    EXPECT_TRUE(calls.isEmpty()); // started offline

    const int r = int(SyncTrigger::reachability);
    path.report(true, { "wlan0" });
    // Pending uploads come first, then the fetch, then the shared fetch. The 0 is clearBackoff: a
    // returning network leaves the backoff in place.
    EXPECT_EQ(calls, (QStringList { QStringLiteral("enqueuePending %1 0").arg(r), QStringLiteral("fetch %1").arg(r),
                         QStringLiteral("shared fetch %1").arg(r) }));
    path.report(true, { "eth0" }); // another interface, still online
    path.report(false);
    path.report(false);
    // A change of interface while online, going offline and a repeated offline report add nothing
    // to the first three calls. The next return adds three more, which makes 6.
    EXPECT_EQ(calls.size(), 3);
    path.report(true);
    EXPECT_EQ(calls.size(), 6);
}

TEST(ShellNetworkMonitor, StartingOnlineCatchesUpAtOnceWithoutASharedEngine)
{
    QStringList calls;
    RecordingSyncEngine engine;
    engine.calls = &calls;
    FakeNetworkPathSource path;
    NetworkReachabilityMonitor monitor(path);
    monitor.start(&engine, nullptr);
    // Two calls instead of three: a null shared engine just drops the shared fetch.
    EXPECT_EQ(calls.size(), 2);
    monitor.start(&engine, nullptr); // once per process
    EXPECT_EQ(calls.size(), 2);
}

// The program quits while a catch-up waits on its first step: the engines go, and the step that
// ends afterwards starts no other on them.
TEST(ShellNetworkMonitor, ACatchUpUnderWayTakesNoFurtherStepOnceStopped)
{
    // The running pass is the control. It proves that the fetch does follow once the gate opens;
    // without it, a missing fetch in the stopped pass would prove nothing.
    for (const bool stopped : { false, true }) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        QStringList calls;
        RecordingSyncEngine engine;
        engine.calls = &calls;
        QPromise<void> gate;
        gate.start();
        engine.gate = &gate;
        FakeNetworkPathSource path;
        NetworkReachabilityMonitor monitor(path);
        monitor.start(&engine, nullptr); // online: the catch-up starts and waits
        // One entry means that the first step has begun and is waiting, which is the state the
        // stop has to meet.
        ASSERT_EQ(calls.size(), 1);
        if (stopped)
            monitor.stop();
        // The step under way ends normally in both passes, as stopping does not cancel it.
        gate.finish();
        // The catch-up resumes as the first step ends, before the step's last line is seen.
        ASSERT_TRUE(test::processEventsUntil([&] { return calls.contains(u"enqueuePending done"_qs); }, test::eventDeadlineMs));
        // After a stop the monitor must not touch the engine again, because at quit the engine may
        // already be gone when the step ends.
        EXPECT_EQ(calls.contains(QStringLiteral("fetch %1").arg(int(SyncTrigger::reachability))), !stopped) << calls.join(u" | ").toStdString();
    }
}

} // namespace
