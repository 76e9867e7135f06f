// The settings cards of Sync & Storage, Library & Cleanup, Data & Privacy and About & Support,
// offscreen: the dashboard's figures, the capability rows, the log export's file, the re-naming
// result, the notification switches, the watched folder's refusals, and the tester tools.

#include "Core/ManualClock.h"
#include "Core/PrivateTempFolder.h"
#include "Sync/SyncActivityReporter.h"
#include "ShellTestSupport.h"
#include "tessaly/Notifications/NotificationSettings.h"
#include "tessaly/Progress/SyncDashboard.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Settings/AINamesSettings.h"
#include "tessaly/Settings/DeveloperToolsSettings.h"
#include "tessaly/Settings/NotificationSettingsToggles.h"
#include "tessaly/Settings/OnDeviceAICapabilitySurface.h"
#include "tessaly/Settings/OnboardingReset.h"
#include "tessaly/Settings/ProductAddresses.h"
#include "tessaly/Diagnostics/LogExport.h"
#include "tessaly/Settings/SettingsLogExport.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SupportSharingSettings.h"
#include "tessaly/Settings/SyncStorageSettings.h"
#include "tessaly/Settings/WatchedFolderSettings.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

using State = OnDeviceAICapabilityState;
using Reason = IntelligenceAvailability::UnavailableReason;

// Joins a tier with the state of the model: no reason means the model is available, a reason makes
// it unavailable for that reason. capabilities(os27, modelNotReady) is thus a new enough system
// whose model is still getting ready.
IntelligenceCapabilities capabilities(IntelligenceTier tier, std::optional<Reason> unavailable)
{
    return { tier,
        unavailable ? IntelligenceAvailability::unavailable(*unavailable)
                    : IntelligenceAvailability::makeAvailable() };
}

// ---- on-device AI --------------------------------------------------------------------------

TEST(SettingsOnDeviceAI, TheNamingRowFollowsTheTierFirstThenWhyTheModelIsMissing)
{
    // One row of the table: what the surface is given, the state expected on the naming row, and
    // the text expected of statusLine().
    struct Case {
        IntelligenceCapabilities given;
        State naming;
        QString status;
    };
    // The tier is looked at first: on baseline the answer is needsNewerOS both with a reason and
    // with an available model. In the os26 and os27 cases the reason decides, and without a reason
    // the row is available.
    const std::vector<Case> cases {
        { capabilities(IntelligenceTier::baseline, Reason::deviceNotEligible), State::needsNewerOS,
            QStringLiteral("Language model: Needs a newer system") },
        { capabilities(IntelligenceTier::baseline, std::nullopt), State::needsNewerOS,
            QStringLiteral("Language model: Needs a newer system") },
        { capabilities(IntelligenceTier::os27, Reason::appleIntelligenceNotEnabled),
            State::needsLanguageModelOn,
            QStringLiteral("Language model: Off \u2014 set up a local model server") },
        { capabilities(IntelligenceTier::os27, Reason::modelNotReady), State::modelNotReady,
            QStringLiteral("Language model: Getting ready") },
        { capabilities(IntelligenceTier::os26, Reason::deviceNotEligible), State::unsupportedDevice,
            QStringLiteral("Language model: Not supported on this device") },
        { capabilities(IntelligenceTier::os27, std::nullopt), State::available,
            QStringLiteral("Language model: On") },
    };
    for (const Case &c : cases) {
        const std::vector<OnDeviceAICapabilityRow> rows = OnDeviceAICapabilitySurface::rows(c.given);
        // This has to stop the test and not just note a failure, because the loop below indexes
        // `order`, which has five entries, by the number of rows.
        ASSERT_EQ(rows.size(), 5u);
        const std::vector<OnDeviceAIRowID> order { OnDeviceAIRowID::liveText, OnDeviceAIRowID::tags,
            OnDeviceAIRowID::saliency, OnDeviceAIRowID::embeddings, OnDeviceAIRowID::aiSummaries };
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].id, order[i]);
            // Rows 0 to 3 do not depend on the language model and are available even on the
            // baseline tier. Only row 4, the summaries, takes the state of the case: for
            // modelNotReady the five states are four times available, then modelNotReady.
            EXPECT_EQ(rows[i].state, i < 4 ? State::available : c.naming) << c.status.toStdString();
        }
        EXPECT_EQ(OnDeviceAICapabilitySurface::statusLine(c.given), c.status);
    }
    EXPECT_EQ(onDeviceAIRowIDFromRawValue(QStringLiteral("aiSummaries")), OnDeviceAIRowID::aiSummaries);
    // An unknown raw value gives no row at all; it does not fall back to one of the known ones.
    EXPECT_EQ(onDeviceAIRowIDFromRawValue(QStringLiteral("spotlight")), std::nullopt);
    EXPECT_EQ(
        OnDeviceAICapabilitySurface::stateSymbol(State::modelNotReady), QStringLiteral("arrow.down.circle"));
}

// ---- sync & storage -------------------------------------------------------------------------

struct ProgressFixture {
    // The members are built in the order of their declarations: the temporary store, the settings
    // made from it, then the progress model that is handed the settings pointer. Reordering the
    // declarations would hand over a pointer that is not set yet. Destruction runs the other way,
    // so the model goes before its settings.
    ProgressFixture()
        : settings(temporary.make())
        , progress(
              [](std::optional<int64_t>) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
                  // The source of the counts answers with nothing, which leaves seed() as the one
                  // place the figures in these tests come from.
                  co_return std::nullopt;
              },
              settings.get())
    {
    }
    TemporarySettings temporary;
    std::unique_ptr<AppSettings> settings;
    SyncProgressModel progress;
};

TEST(SettingsSyncStorage, TheDashboardGetsFiguresHeldToTheConfirmedLimitAndFailuresFolded)
{
    struct Case {
        std::optional<int64_t> confirmedLimit;
        int64_t done, total, failed, terminal;
        int64_t expectDone, expectTotal, expectFailed;
    };
    // With a confirmed limit of 200, 350 of 500 become 200 of 200; without a limit they stay as
    // they are; 10 of 20 lies below it and is not changed. The failures are added up first and
    // then held to the limit: 3 + 2 gives 5, while 150 + 100 gives 250 and is shown as 200.
    for (const Case &c : std::vector<Case> { { 200, 350, 500, 3, 2, 200, 200, 5 },
             { std::nullopt, 350, 500, 3, 2, 350, 500, 5 }, { 200, 10, 20, 150, 100, 10, 20, 200 } }) {
        ProgressFixture f;
        if (c.confirmedLimit) {
            // The limit and its confirmation are both stored, and before the figures are seeded,
            // so the inputs are worked out with the limit in force.
            f.settings->setLibraryCap(c.confirmedLimit);
            f.settings->setLibraryCapConfirmed(true);
        }
        f.progress.seed(c.done, c.total, c.failed, c.terminal);
        // Only the progress model is given. The other services are null, and the inputs have to
        // come out without them.
        const SyncDashboard::Inputs inputs = SyncStorageSettings::dashboardInputs(
            { nullptr, &f.progress, nullptr, nullptr, nullptr, nullptr });
        EXPECT_EQ(inputs.uploadDone, c.expectDone);
        EXPECT_EQ(inputs.uploadTotal, c.expectTotal);
        EXPECT_EQ(inputs.failedCount, c.expectFailed);
        // The terminal failures are already part of failedCount. Were they passed on here too, the
        // dashboard would get them twice.
        EXPECT_EQ(inputs.terminalFailedCount, 0);
        EXPECT_FALSE(inputs.compact);
    }
    // With no services at all the result is zeros and an absent import summary, not a failure.
    const SyncDashboard::Inputs none = SyncStorageSettings::dashboardInputs({});
    EXPECT_EQ(none.uploadDone, 0);
    EXPECT_FALSE(none.isImporting);
    EXPECT_FALSE(none.lastImportSummary);
}

TEST(SettingsSyncStorage, TheImportResultSaysUpToDateOrCountsNewAndScanned)
{
    // The first number is the new screenshots, the second the scanned ones. Zero new gives the
    // up-to-date text even with 40 scanned; from one new on, both numbers are shown, and the
    // wording is the same for 1 and for 3.
    EXPECT_EQ(SyncStorageSettings::importSummaryText({ 0, 40, {} }),
        QStringLiteral("Up to date \u2014 no new screenshots"));
    EXPECT_EQ(SyncStorageSettings::importSummaryText({ 1, 1, {} }),
        QStringLiteral("Imported 1 new \u00b7 1 scanned"));
    EXPECT_EQ(SyncStorageSettings::importSummaryText({ 3, 120, {} }),
        QStringLiteral("Imported 3 new \u00b7 120 scanned"));
}

TEST(SettingsSyncStorage, AnotherAccountPausesSyncUntilTheUserAdoptsItForThisLibrary)
{
    // Clock, reporter, log and engine are declared before the card because it is given their
    // addresses: locals are destroyed in reverse order, so the card goes first.
    ManualClock clock;
    SyncActivityReporter reporter(clock);
    CallLog log;
    FakeSyncEngine engine(log);
    SyncStorageSettings card({ nullptr, nullptr, nullptr, &reporter, nullptr, &engine, &clock });
    // isHidden() is asked and not isVisible(), since the card is never shown here and isVisible()
    // would be false for its children whatever the card decides.
    EXPECT_TRUE(card.accountMismatchRow()->isHidden());

    reporter.setAccountMismatch(true);
    ASSERT_TRUE(processEventsUntil([&] { return !card.accountMismatchRow()->isHidden(); }));
    EXPECT_FALSE(card.adoptAccountButton()->accessibleDescription().isEmpty());
    card.adoptAccountButton()->click();
    // The click must reach the engine once and without waiting. The button then stays off until
    // the mismatch is cleared, which keeps a second click from starting another adoption.
    EXPECT_EQ(log.count(QStringLiteral("syncEngine.adoptCurrentAccount")), 1);
    EXPECT_FALSE(card.adoptAccountButton()->isEnabled()) << "one adoption at a time";

    // The engine clears the pause once the library syncs with the account.
    reporter.setAccountMismatch(false);
    ASSERT_TRUE(processEventsUntil([&] { return card.accountMismatchRow()->isHidden(); }));
    // The button must be usable again although its row is hidden now; otherwise the next mismatch
    // would bring up a row that cannot be pressed.
    EXPECT_TRUE(card.adoptAccountButton()->isEnabled());

    // Without an engine (no cloud configured) there is nothing to adopt: the row stays away.
    SyncStorageSettings withoutEngine({ nullptr, nullptr, nullptr, &reporter, nullptr, nullptr, &clock });
    reporter.setAccountMismatch(true);
    // Nothing should change, so there is no condition to wait for. One round of events gives a
    // wrongly shown row the chance to appear before it is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(withoutEngine.accountMismatchRow()->isHidden());
}

// The cache tile's purge (its confirmation is the dashboard's own, tested with it) reaches the
// sync engine; with no cloud configured there is no engine: "Purge" and "Retry" are still
// offered and do nothing.
TEST(SettingsSyncStorage, ThePurgeOfTheOriginalsCacheReachesTheEngine)
{
    ManualClock clock;
    SyncActivityReporter reporter(clock);
    CallLog log;
    FakeSyncEngine engine(log);
    SyncStorageSettings card({ nullptr, nullptr, nullptr, &reporter, nullptr, &engine, &clock });
    // The callback may reach the dashboard only after the constructor has returned, so it is
    // waited for before it is called on the next line.
    ASSERT_TRUE(processEventsUntil([&] { return bool(card.dashboard()->inputs().onPurgeCache); }));
    card.dashboard()->inputs().onPurgeCache();
    EXPECT_EQ(log.count(QStringLiteral("syncEngine.purgeOriginalsCache")), 1);

    SyncStorageSettings withoutEngine({ nullptr, nullptr, nullptr, &reporter, nullptr, nullptr, &clock });
    ASSERT_TRUE(processEventsUntil([&] { return bool(withoutEngine.dashboard()->inputs().onPurgeCache); }));
    ASSERT_TRUE(withoutEngine.dashboard()->inputs().onRetryFailed);
    // Gathered over the whole loop, so the cache tile may stand at any place among the tiles, but
    // it has to carry the "Purge" action.
    bool purgeOffered = false;
    for (const SyncDashboard::TileSpec &spec : withoutEngine.dashboard()->tiles(clock.now()))
        purgeOffered = purgeOffered || (spec.id == QLatin1String("cache") && spec.tile.actionTitle == QStringLiteral("Purge"));
    EXPECT_TRUE(purgeOffered);
    // Both calls run with a null engine and simply have to return; following that pointer would
    // crash the test here.
    withoutEngine.dashboard()->inputs().onPurgeCache();
    withoutEngine.dashboard()->inputs().onRetryFailed();
    EXPECT_EQ(log.count(QStringLiteral("syncEngine.purgeOriginalsCache")), 1) << "inert without an engine";
}

// ---- log export -----------------------------------------------------------------------------

void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QFile file(path);
    // ASSERT_TRUE leaves only this helper when it fails. The failure is recorded, but the calling
    // test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The time is set in a second opening, after close() has flushed the bytes, because a later
    // flush would move the modification time on. ReadWrite keeps the content, whereas WriteOnly
    // would truncate it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

TEST(SettingsLogExport, TheFileIsANewPrivateFileThatReplacesOnlyOurOwnOfTheSameMinute)
{
    // A fixed time makes both writes below ask for the same name: the name stops at the minute,
    // 14:05 becoming 1405, so nothing in it tells the two exports apart.
    const QDateTime at(QDate(2025, 3, 1), QTime(14, 5));
    EXPECT_EQ(logExportFileName(at), QStringLiteral("tessaly-logs-20250301-1405.txt"));
    const Result<QString> first = SettingsLogExport::write(QStringLiteral("first"), at);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    const Result<QString> base = PrivateTempFolder::base();
    ASSERT_TRUE(base);
    // The export lies directly in the private base folder, not in a subfolder of it.
    EXPECT_EQ(QFileInfo(*first).absolutePath(), QFileInfo(*base).absoluteFilePath());
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(*first).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A link planted under the name is removed, never written through.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    writeFile(victim, "keep", QDateTime::currentDateTime());
    // The link takes the exact place of the first export, so the second write of the same minute
    // meets it under the very name it is about to use.
    ASSERT_TRUE(QFile::remove(*first));
    ASSERT_TRUE(QFile::link(victim, *first));
    const Result<QString> second = SettingsLogExport::write(QStringLiteral("second"), at);
    ASSERT_TRUE(second);
    QFile victimFile(victim);
    ASSERT_TRUE(victimFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(victimFile.readAll(), QByteArray("keep"));
    // Reading the new file back is not proof enough, as a link would lead to the same bytes. That
    // is why the victim's content and isSymLink() are checked as well.
    QFile written(*second);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("second"));
    EXPECT_FALSE(QFileInfo(*second).isSymLink());
    // The export lies outside the test's own temporary folder and is not cleaned up with it, so it
    // is removed by hand.
    QFile::remove(*second);
}

// ---- AI names -------------------------------------------------------------------------------

TEST(SettingsAINames, AFailedReadOrAMissingIndexerIsAFailureNeverNothingFound)
{
    // Without an indexer the card gets an empty callback. With one, `cleared` is its answer: a
    // number of names, or nullopt when the library could not be read. 0 and nullopt must stay
    // apart, the first being a success with nothing to do and the second a failure.
    struct Case {
        bool indexer;
        std::optional<int> cleared;
        SettingsResultLine::Kind kind;
        QString text;
    };
    const std::vector<Case> cases {
        { true, 12, SettingsResultLine::Kind::success,
            QStringLiteral("Cleared 12 names \u2014 re-naming in the background.") },
        { true, 0, SettingsResultLine::Kind::success, QStringLiteral("No chrome-style names found.") },
        { true, std::nullopt, SettingsResultLine::Kind::failure,
            QStringLiteral("Couldn\u2019t read the library \u2014 no names were changed. Try again later.") },
        { false, std::nullopt, SettingsResultLine::Kind::failure,
            QStringLiteral("Re-naming isn\u2019t available: text recognition is not running.") },
    };
    for (const Case &c : cases) {
        AINamesSettings::ClearChromeNames clear;
        // The callback holds its own copy of the answer. A coroutine lambda reads its captures
        // from the lambda object, so that object has to live until the task is done; wait() below
        // finishes the task while it is still in scope.
        if (c.indexer)
            clear = [cleared = c.cleared]() -> QCoro::Task<std::optional<int>> { co_return cleared; };
        AINamesSettings card(clear);
        wait(card.regenerateNames());
        EXPECT_EQ(card.resultLine()->kind(), c.kind);
        EXPECT_EQ(card.resultLine()->text(), c.text);
        // Holds after a failure as well as a success: the card is no longer running and its button
        // is still offered for another try.
        EXPECT_FALSE(card.isRegenerating());
        EXPECT_FALSE(card.button()->isHidden());
    }
}

// ---- notifications --------------------------------------------------------------------------

TEST(SettingsNotifications, SwitchesStartOnAndEachChangeWritesOnlyItsOwnKey)
{
    TemporarySettings temporary;
    QSettings &defaults = temporary.file;
    // The unreadable value is stored before the switches are built, so they meet it when they
    // first read their state.
    defaults.setValue(QLatin1String(NotificationSettings::shareInviteKey), QStringLiteral("garbage"));
    NotificationSettingsToggles toggles(defaults);
    EXPECT_TRUE(toggles.crossDeviceToggle()->isChecked());
    EXPECT_TRUE(toggles.detectedDataToggle()->isChecked());
    EXPECT_TRUE(toggles.shareInviteToggle()->isChecked()) << "a value that is not a Boolean reads as on";
    EXPECT_FALSE(defaults.contains(QLatin1String(NotificationSettings::crossDeviceKey)))
        << "showing writes nothing";

    toggles.detectedDataToggle()->click();
    EXPECT_FALSE(NotificationSettings::detectedDataEnabled(defaults));
    // The key has to be absent and not merely read as on: a missing key also reads as on, so only
    // contains() shows that the other switch wrote nothing.
    EXPECT_FALSE(defaults.contains(QLatin1String(NotificationSettings::crossDeviceKey)));
    // The box showed on, so this click turns the kind off, and the unreadable text is replaced by
    // a real Boolean.
    toggles.shareInviteToggle()->click();
    EXPECT_EQ(defaults.value(QLatin1String(NotificationSettings::shareInviteKey)), QVariant(false));
    toggles.detectedDataToggle()->click();
    EXPECT_TRUE(NotificationSettings::detectedDataEnabled(defaults));
}

// ---- watched folder -------------------------------------------------------------------------

struct FolderFixture {
    // One action counts the restarts, the other keeps each alert as "title: message", the form the
    // refusal test matches. Both lambdas hold `this`, so the fixture must stay where it is while a
    // card uses its actions.
    FolderFixture()
    {
        actions.restartImport = [this] { ++restarts; };
        actions.alert
            = [this](const QString &title, const QString &message) { alerts << title + ": " + message; };
    }
    TemporarySettings temporary;
    WatchedFolderSettings::Actions actions;
    int restarts = 0;
    QStringList alerts;
};

TEST(SettingsWatchedFolder, ChoosingChangingAndStoppingRestartTheImport)
{
    FolderFixture f;
    QTemporaryDir first, second;
    WatchedFolderSettings card(f.temporary.file, f.actions);
    EXPECT_FALSE(card.folderPath());
    EXPECT_FALSE(card.chooseButton()->isHidden());
    int changed = 0;
    // Connected before the first choice, so that the first change is counted like the later ones.
    QObject::connect(&card, &WatchedFolderSettings::folderChanged, [&] { ++changed; });

    ASSERT_TRUE(card.applyChosenFolder(first.path()));
    EXPECT_EQ(
        ScreenshotFolderPicker::bookmarkedFolderPath(f.temporary.file), QDir(first.path()).canonicalPath());
    EXPECT_TRUE(card.chooseButton()->isHidden());
    // A second choice replaces the first directly, with no stop in between.
    ASSERT_TRUE(card.applyChosenFolder(second.path()));
    EXPECT_EQ(
        ScreenshotFolderPicker::bookmarkedFolderPath(f.temporary.file), QDir(second.path()).canonicalPath());
    card.stopImporting();
    // Stopping removes the key itself and does not leave an empty path behind.
    EXPECT_FALSE(f.temporary.file.contains(QLatin1String(ScreenshotFolderPicker::bookmarkKey)));
    EXPECT_FALSE(card.folderPath());
    // Three changes were made, the first folder, the second and the stop. Each asks for one
    // restart and sends one signal, which gives 3 and 3.
    EXPECT_EQ(f.restarts, 3);
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(f.alerts.isEmpty());
}

TEST(SettingsWatchedFolder, AnUnreadableOrVanishedFolderIsRefusedAndTheOldOneKept)
{
    FolderFixture f;
    QTemporaryDir kept, locked;
    WatchedFolderSettings card(f.temporary.file, f.actions);
    ASSERT_TRUE(card.applyChosenFolder(kept.path()));
    // The accepted folder has already caused a restart, so the count is taken after it. The
    // refusals below must not add to it.
    const int restarts = f.restarts;

    QString vanished;
    {
        QTemporaryDir gone;
        vanished = gone.path();
    }
    // With only the owner's write bit left, an ordinary user can neither list the folder nor enter
    // it, though it still exists. This is a different refusal from the vanished one.
    ASSERT_TRUE(QFile::setPermissions(locked.path(), QFileDevice::WriteOwner));
    QStringList refusedFolders { vanished };
    // The superuser reads any folder: a folder we may not read exists only for other users.
    if (::geteuid() != 0)
        refusedFolders << locked.path();
    for (const QString &refused : refusedFolders) {
        // Emptied on each turn, so the single alert expected below belongs to this folder and not
        // to the one before.
        f.alerts.clear();
        EXPECT_FALSE(card.applyChosenFolder(refused));
        ASSERT_EQ(f.alerts.size(), 1);
        EXPECT_TRUE(f.alerts.first().startsWith(QStringLiteral("Action Failed: ")))
            << f.alerts.first().toStdString();
        // The card's own path and the stored one are both checked, since a refusal must leave
        // neither of them changed.
        EXPECT_EQ(card.folderPath(), QDir(kept.path()).canonicalPath());
        EXPECT_EQ(ScreenshotFolderPicker::bookmarkedFolderPath(f.temporary.file),
            QDir(kept.path()).canonicalPath());
    }
    EXPECT_EQ(f.restarts, restarts);
    // The rights are given back before the end of the test, so that the temporary folder can be
    // read again when it is cleaned up.
    QFile::setPermissions(
        locked.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// ---- addresses ------------------------------------------------------------------------------

TEST(SettingsAddresses, OnlyWebAddressesReplaceTheDefaults)
{
    TemporarySettings temporary;
    QSettings &defaults = temporary.file;
    // Taken from the constant, so the test holds whatever address the default names.
    const QUrl fallback(QString::fromLatin1(ProductAddresses::defaultWebsite));
    EXPECT_EQ(ProductAddresses::website(defaults), fallback);
    // Four values that are not web addresses: a local file, a script scheme, a number in place of
    // text, and https with no host. Each gives the default, as if nothing were stored.
    for (const QVariant &refused : { QVariant(QStringLiteral("file:///etc/passwd")),
             QVariant(QStringLiteral("javascript:x")), QVariant(42), QVariant(QStringLiteral("https://")) }) {
        defaults.setValue(QLatin1String(ProductAddresses::websiteKey), refused);
        EXPECT_EQ(ProductAddresses::website(defaults), fallback) << refused.toString().toStdString();
    }
    // Plain http is accepted beside https, and the blanks around the text are dropped before the
    // address is used.
    defaults.setValue(
        QLatin1String(ProductAddresses::privacyPolicyKey), QStringLiteral(" http://mirror.example/privacy "));
    EXPECT_EQ(
        ProductAddresses::privacyPolicy(defaults), QUrl(QStringLiteral("http://mirror.example/privacy")));
}

TEST(SettingsSupport, TheProblemReportFollowsTheConsentAndIsAbsentWithoutAReport)
{
    bool shares = false;
    int opened = 0;
    SupportSharingSettings::Actions actions;
    // Reads `shares` by reference, and each check below builds a new card, so a change to the
    // variable or to the actions counts from the next check on.
    actions.sharesDiagnostics = [&] { return shares; };
    actions.openProblemReport = [&] { ++opened; };
    EXPECT_FALSE(SupportSharingSettings(actions).offersProblemReport());
    shares = true;
    EXPECT_TRUE(SupportSharingSettings(actions).offersProblemReport());
    shares = false;
    actions.consentToggleShown = false; // a tester build shares always
    EXPECT_TRUE(SupportSharingSettings(actions).offersProblemReport());
    // Having something to open comes first: sharing is still taken as given here, but without the
    // action the report is not offered.
    actions.openProblemReport = nullptr;
    EXPECT_FALSE(SupportSharingSettings(actions).offersProblemReport());
}

// ---- tester tools ---------------------------------------------------------------------------

TEST(SettingsDeveloperTools, ResetOnboardingRemovesTheThirtySevenKeysAndShowsOnboarding)
{
    TemporarySettings temporary;
    std::unique_ptr<AppSettings> settings = temporary.make();
    // The number is fixed here, so adding or dropping a key in the list fails this test until the
    // count is changed on purpose.
    ASSERT_EQ(OnboardingReset::keys().size(), 37u);
    for (const char *key : OnboardingReset::keys())
        settings->defaults().setValue(QLatin1String(key), 1);
    // This key is not in the list and has to survive, which shows that the reset removes its own
    // keys one by one and does not empty the store.
    settings->defaults().setValue(QStringLiteral("unrelated"), 1);
    // The values were written straight into the store behind the settings object, so it is made to
    // read them again before the reset.
    settings->reload();
    int shown = 0;
    // The last action is the wipe. Left empty, it keeps the wipe button disabled, while the reset
    // works with just the settings and the onboarding action.
    DeveloperToolsSettings card({ settings.get(), [&] { ++shown; }, {}, {} });
    EXPECT_FALSE(card.wipeButton()->isEnabled()) << "no library, no wipe";
    card.resetButton()->click();
    for (const char *key : OnboardingReset::keys())
        EXPECT_FALSE(settings->defaults().contains(QLatin1String(key))) << key;
    EXPECT_TRUE(settings->defaults().contains(QStringLiteral("unrelated")));
    EXPECT_FALSE(settings->onboardingDone());
    EXPECT_EQ(shown, 1);
}

TEST(SettingsDeveloperTools, TheWipeReportsItsOutcomeAndANewWipeClearsTheOldLine)
{
    bool succeeds = false;
    int wipes = 0;
    // The wipe needs only its own callback, so the settings are null and the other actions empty.
    // The callback reads `succeeds` by reference, which lets the second run end differently on the
    // same card.
    DeveloperToolsSettings card({ nullptr, {}, {}, [&]() -> QCoro::Task<bool> {
                                     ++wipes;
                                     co_return succeeds;
                                 } });
    // Called directly, past the confirmation that the button opens first.
    wait(card.wipe());
    EXPECT_EQ(card.wipeResult()->kind(), SettingsResultLine::Kind::failure);
    EXPECT_EQ(card.wipeResult()->text(),
        QStringLiteral("Wipe failed partway through \u2014 check Export Logs for details."));
    succeeds = true;
    wait(card.wipe());
    // The result line is the same one that showed the failure, so its kind and its text both have
    // to change.
    EXPECT_EQ(card.wipeResult()->kind(), SettingsResultLine::Kind::success);
    EXPECT_EQ(card.wipeResult()->text(), QStringLiteral("All data wiped."));
    EXPECT_EQ(wipes, 2);
    EXPECT_FALSE(card.isWiping());
}

} // namespace
