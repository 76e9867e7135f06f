/*
 * Checks the order, the reach and the failure handling of the store's full wipe, using fakes that
 * record their calls in one shared log. SetUp fills a library with two screenshots and gives the
 * store its neighbouring services, while the four engines are passed with the wipe call itself. A
 * test then compares the returned bool, the log, and what is left in the database, on disk and in
 * the settings. The failure tests expect false from the wipe and look for shared.start, the last
 * entry of a full run, as a sign that the later steps still ran.
 */
#include "StoreTrashFakes.h"

#include "Core/PrivateTempFolder.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudKeyValueStore.h"
#include "tessaly/Store/CloudKeysWipe.h"
#include "tessaly/Store/SettingsDomainWipe.h"

namespace tessaly::test {
namespace {

// Members are built in declaration order, and that order matters here: f refers into s, defaults
// needs f's folder, and the fakes are handed log, so each has to follow what it uses.
class ScreenshotStoreTrashWipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wipe refuses to run in an App Store build, so the channel is forced here. The
        // override outlives the fixture object, which is why TearDown clears it again.
        setBuildChannelForTesting(BuildChannel::testFlight);
        // Settings and store each hold the limit and its confirmed flag, so both are moved to 300
        // and true. The confirmed checks after a wipe would otherwise pass without any reset.
        f.settings->setLibraryCap(300);
        f.settings->setLibraryCapConfirmed(true);
        s.store().setLibraryCap(300, true);
        s.store().setWipeServices(neighbours.services());
        shot = s.insertWithFiles(sampleScreenshot(1));
        s.insertWithFiles(sampleScreenshot(2));
    }
    void TearDown() override { setBuildChannelForTesting(std::nullopt); }

    // Blocks until the wipe has finished and yields its result, so the checks that follow see the
    // final state.
    bool wipe() { return wait(s.store().wipeAllData(&syncEngine, &sharedEngine, &importer, &indexer)); }
    // Counts in the database itself, not in the rows the store has loaded.
    int64_t rows() { return f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")); }

    StoreWithFiles s;
    StoreFixture &f = s.f;
    CallLog log;
    // An ini file inside the fixture's folder keeps the tests away from the user's own settings.
    QSettings defaults { f.folder() + QStringLiteral("/settings.ini"), QSettings::IniFormat };
    FakeWipeNeighbours neighbours { log, defaults };
    FakeSyncEngine syncEngine { log };
    FakeSharedSyncEngine sharedEngine { log };
    FakeImportCoordinator importer { log };
    FakeVisionIndexer indexer { log };
    Screenshot shot;
};

TEST_F(ScreenshotStoreTrashWipeTest, RefusesInTheStoreBuildAndTouchesNothing)
{
    // Overrides the channel chosen in SetUp. The empty log below shows that the refusal comes
    // before the first engine is stopped, so there is nothing to restart.
    setBuildChannelForTesting(BuildChannel::appStore);
    StoreLogCapture capture;
    EXPECT_FALSE(wipe());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(StoreWithFiles::hasFiles(shot));
    EXPECT_TRUE(capture.contains(QStringLiteral("wipeAllData: refusing — not a Debug/TestFlight build")));
}

TEST_F(ScreenshotStoreTrashWipeTest, StopsClearsAndRestartsInOrder)
{
    const QString base = *PrivateTempFolder::base();
    // Four of these folders belong to the wipe; KeptFolder is the control that must survive. The
    // inner folder makes each one non-empty, so removing them has to be recursive.
    for (const char *name : { "TessalyDragExports", "TessalyShareExports", "TessalyClipboardExports",
             "SelectionShare", "KeptFolder" })
        ASSERT_TRUE(
            QDir().mkpath(base + QStringLiteral("/") + QLatin1String(name) + QStringLiteral("/inner")));

    EXPECT_TRUE(wipe());

    // The whole sequence is compared, so an added, missing or moved call fails the test. Engines
    // stop before data is cleared, both resets follow the clearing, and the first start comes
    // after the last reset.
    const CallLog expected { QStringLiteral("sync.stop"), QStringLiteral("shared.stop"),
        QStringLiteral("indexer.stop"), QStringLiteral("indexer.invalidate"), QStringLiteral("import.stop"),
        QStringLiteral("inbox.purge"), QStringLiteral("syncLog.clear"), QStringLiteral("widget.wipe"),
        QStringLiteral("notifications.remove"), QStringLiteral("defaults.remove"),
        QStringLiteral("kv.remove import.screenshotCount"), QStringLiteral("kv.remove library.capConfirmed"),
        QStringLiteral("kv.synchronize"), QStringLiteral("sync.reset"), QStringLiteral("shared.reset"),
        QStringLiteral("sync.start"), QStringLiteral("indexer.start"), QStringLiteral("import.restart"),
        QStringLiteral("shared.start") };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(StoreWithFiles::hasNoFiles(shot));
    // The files are gone but their two parent folders must exist afterwards, ready for the next
    // import.
    EXPECT_TRUE(QDir(s.files.thumbsURL()).exists());
    EXPECT_TRUE(QDir(s.files.originalsURL()).exists());
    EXPECT_EQ(f.spotlight.deleteAllCount, 1);
    EXPECT_TRUE(neighbours.keys.isEmpty());
    for (const char *name :
        { "TessalyDragExports", "TessalyShareExports", "TessalyClipboardExports", "SelectionShare" })
        EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/") + QLatin1String(name))) << name;
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/KeptFolder/inner")));
    // The settings are back at their defaults, and so is the store's limit.
    EXPECT_EQ(f.settings->libraryCap(), AppSettings::defaultLibraryCap);
    EXPECT_FALSE(f.settings->libraryCapConfirmed());
    EXPECT_EQ(s.store().libraryCap(), AppSettings::defaultLibraryCap);
    EXPECT_FALSE(s.store().libraryCapConfirmed());
}

TEST_F(ScreenshotStoreTrashWipeTest, RunsWithoutAnyServiceWired)
{
    // With empty services and null engines the wipe skips those steps and still succeeds: rows,
    // files and the search index are cleared regardless.
    s.store().setWipeServices({});
    EXPECT_TRUE(wait(s.store().wipeAllData(nullptr, nullptr, nullptr, nullptr)));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(StoreWithFiles::hasNoFiles(shot));
    EXPECT_EQ(f.spotlight.deleteAllCount, 1);
}

TEST_F(ScreenshotStoreTrashWipeTest, AFailedInboxPurgeKeepsTheImporterStopped)
{
    neighbours.failPurge = true;
    StoreLogCapture capture;
    EXPECT_FALSE(wipe());
    // The importer alone stays stopped after a failed purge, since the inbox may still hold items.
    // The other engines start again, and the rows are deleted all the same.
    EXPECT_EQ(std::count(log.begin(), log.end(), QStringLiteral("import.restart")), 0);
    EXPECT_EQ(log.back(), QStringLiteral("shared.start"));
    EXPECT_NE(std::find(log.begin(), log.end(), QStringLiteral("indexer.start")), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), QStringLiteral("sync.start")), log.end());
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(capture.contains(QStringLiteral("wipeAllData inbox purge failed: inbox unreadable")));
}

TEST_F(ScreenshotStoreTrashWipeTest, AFailedSyncResetSkipsOnlyTheEngineStart)
{
    syncEngine.failReset = true;
    StoreLogCapture capture;
    EXPECT_FALSE(wipe());
    EXPECT_EQ(std::count(log.begin(), log.end(), QStringLiteral("sync.start")), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), QStringLiteral("shared.reset")), log.end());
    EXPECT_EQ(log.back(), QStringLiteral("shared.start"));
    EXPECT_NE(std::find(log.begin(), log.end(), QStringLiteral("import.restart")), log.end());
    EXPECT_TRUE(capture.contains(QStringLiteral("wipeAllData sync reset failed: reset refused")));

    // The second run fails at the start instead of the reset. The capture still holds the first
    // run's messages, but that run never reached sync.start, so the start message can come from
    // this run alone.
    log.clear();
    syncEngine.failReset = false;
    syncEngine.failStart = true;
    EXPECT_FALSE(wipe());
    EXPECT_TRUE(capture.contains(QStringLiteral("Failed to start sync engine after reset: start refused")));
}

TEST_F(ScreenshotStoreTrashWipeTest, FailingRowDeletesStillRunEveryLaterStep)
{
    // Makes both delete passes fail, the main one and the defensive repeat, so the two rows stay
    // while the search index is still cleared once.
    failWrites(f, QStringLiteral("DELETE"));
    StoreLogCapture capture;
    EXPECT_FALSE(wipe());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(log.back(), QStringLiteral("shared.start"));
    EXPECT_EQ(f.spotlight.deleteAllCount, 1);
    bool first = false, second = false;
    // Matches by prefix because the end of each message is the database's own error text.
    for (const QString &line : capture.texts()) {
        first = first || line.startsWith(QStringLiteral("wipeAllData DB delete failed: "));
        second = second || line.startsWith(QStringLiteral("wipeAllData defensive re-delete failed: "));
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST_F(ScreenshotStoreTrashWipeTest, ExportFolderLinksGoWithoutWhatTheyPointTo)
{
    const QString base = *PrivateTempFolder::base();
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious.txt"));
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString link = base + QStringLiteral("/TessalyShareExports");
    // QFile::link does not overwrite an existing entry, so this assertion also catches a leftover
    // export folder of that name.
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));

    wait(s.store().wipeLocalFiles());

    // isSymLink looks at the link itself, whereas exists would follow it to the target. The wipe
    // has to remove the link without descending into the folder behind it.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious));
}

TEST_F(ScreenshotStoreTrashWipeTest, ClearsTheRealSettingsAndCloudLimitKeys)
{
    auto container = CloudContainer::open(f.folder() + QStringLiteral("/Container"));
    ASSERT_TRUE(container.ok());
    CloudKeyValueStore &keys = container.value()->keyValueStore();
    ASSERT_TRUE(keys.setLongLong(QStringLiteral("import.screenshotCount"), 300).ok());
    ASSERT_TRUE(keys.setBool(QStringLiteral("library.capConfirmed"), true).ok());
    ASSERT_TRUE(keys.setString(QStringLiteral("unrelated"), QStringLiteral("kept")).ok());
    defaults.setValue(QStringLiteral("someOtherSetting"), 7);
    defaults.sync();

    // The services hold plain pointers to these two locals, so they must stay alive until wipe()
    // has returned.
    SettingsDomainWipe settingsWipe(defaults);
    CloudKeysWipe keysWipe(keys);
    LibraryWipeServices services = neighbours.services();
    services.settingsDomain = &settingsWipe;
    services.cloudKeys = &keysWipe;
    s.store().setWipeServices(services);

    EXPECT_TRUE(wipe());

    QSettings reread(defaults.fileName(), QSettings::IniFormat);
    EXPECT_TRUE(reread.allKeys().isEmpty());
    EXPECT_EQ(f.settings->libraryCap(), AppSettings::defaultLibraryCap);
    EXPECT_FALSE(f.settings->libraryCapConfirmed());
    // The cloud store is not emptied as a whole: the two limit keys go, and a key the wipe does
    // not name stays.
    EXPECT_EQ(keys.keys(), QStringList { QStringLiteral("unrelated") });
}

TEST_F(ScreenshotStoreTrashWipeTest, FailedSettingsOrKeyRemovalFailsTheWipe)
{
    // Both fakes throw; the wipe has to catch the exception, log its text after the step's own
    // prefix and return false.
    struct FailingSettings : LibraryWipeServices::SettingsDomain {
        void removePersistentDomain() override { throw std::runtime_error("settings unwritable"); }
    } failingSettings;
    struct FailingKeys : LibraryWipeServices::CloudKeys {
        void removeObject(const QString &) override { throw std::runtime_error("store unreadable"); }
        void synchronize() override { }
    } failingKeys;
    // Each case breaks one service and leaves the other to the working fake, so the logged message
    // can be tied to a single step.
    const struct {
        const char *what;
        LibraryWipeServices::SettingsDomain *settings;
        LibraryWipeServices::CloudKeys *keys;
        const char *logged;
    } cases[] = {
        { "settings", &failingSettings, &neighbours, "wipeAllData settings removal failed: settings unwritable" },
        { "keys", &neighbours, &failingKeys, "wipeAllData cloud limit removal failed: store unreadable" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LibraryWipeServices services = neighbours.services();
        services.settingsDomain = c.settings;
        services.cloudKeys = c.keys;
        s.store().setWipeServices(services);
        StoreLogCapture capture;
        EXPECT_FALSE(wipe());
        EXPECT_TRUE(capture.contains(QString::fromUtf8(c.logged)));
        EXPECT_EQ(log.back(), QStringLiteral("shared.start")); // the later steps still ran
    }
}

} // namespace
} // namespace tessaly::test
