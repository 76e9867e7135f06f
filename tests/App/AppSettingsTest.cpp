/*
 * Checks the settings object against two real stores in a temporary folder: a local QSettings file
 * and a key-value store that mirrors the library limit and its confirmation. Tests put raw values
 * in the local store or call setters, then compare the getters, the stored values and the signals.
 * A second settings object over the same stores shows what was persisted rather than merely
 * remembered. The last test leaves the fixture aside and checks the permission bits of a settings
 * file on disk.
 */
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/PrivateSettingsFile.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudKeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessaly {
namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on to use a
        // null container.
        auto container = CloudContainer::open(m_temp.path() + QStringLiteral("/Cloud"));
        ASSERT_TRUE(container.ok());
        m_container = std::move(container.value());
        // An INI file at an explicit path keeps the tests away from the settings of the user who
        // runs them.
        m_defaults = std::make_unique<QSettings>(
            m_temp.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    }

    // Settings that may write the key-value store (as outside a test host).
    std::unique_ptr<AppSettings> makeSettings(bool testHost = false)
    {
        // The injected check replaces the real test-host check, which is true under the test
        // runner and would keep the key-value store from being written. Each call gives a new
        // object over the same two stores.
        return std::make_unique<AppSettings>(*m_defaults, &kv(), [testHost] { return testHost; });
    }
    CloudKeyValueStore &kv() { return m_container->keyValueStore(); }

    // Declared first so that it is destroyed last: the container and the settings file inside the
    // folder are closed before the folder is removed.
    QTemporaryDir m_temp;
    std::unique_ptr<CloudContainer> m_container;
    std::unique_ptr<QSettings> m_defaults;
};

TEST_F(AppSettingsTest, AnEmptyStoreGivesTheDefaults)
{
    const auto settings = makeSettings();
    EXPECT_FALSE(settings->activeSourceFilter().has_value());
    EXPECT_EQ(settings->lastSearchQuery(), QString());
    EXPECT_EQ(settings->libraryCap(), 1000);
    EXPECT_FALSE(settings->libraryCapConfirmed());
    EXPECT_EQ(settings->feedbackContactEmail(), QString());
    EXPECT_FALSE(settings->panelVisibleInCaptures());
    EXPECT_TRUE(settings->hotSideEnabled());
    EXPECT_FALSE(settings->desktopOnboardingDone());
    EXPECT_EQ(settings->desktopOnboardingStep(), 0);
    EXPECT_EQ(settings->panelHotKeyCode(), 0);
    EXPECT_EQ(settings->panelHotKeyModifiers(), 0);
    EXPECT_EQ(settings->panelEdge(), PanelEdge::right);
    EXPECT_FALSE(settings->panelPinned());
    EXPECT_FALSE(settings->openAtLogin());
    EXPECT_EQ(settings->captureDelay(), 0);
    EXPECT_TRUE(settings->autoCopyAfterCapture());
    EXPECT_TRUE(settings->captureSoundEnabled());
    EXPECT_EQ(settings->panelCloseCount(), 0);
    EXPECT_FALSE(settings->onboardingDone());
    EXPECT_FALSE(settings->captureShortcutsFreed());
    EXPECT_FALSE(settings->editorReduceMotion());
    EXPECT_FALSE(settings->editorDifferentiateWithoutColor());
    // A default must not be stored on read, or it would become indistinguishable from a value the
    // user chose.
    EXPECT_TRUE(m_defaults->allKeys().isEmpty()) << "reading writes nothing";
}

TEST_F(AppSettingsTest, StoredLimitsAreNormalisedOnRead)
{
    // Numbers below 200 are raised to 200, and those from 5000 up mean no limit, given as nullopt;
    // 4999 is the last real limit. A value that is not a number gives the default of 1000, not the
    // floor. A bool counts as such: taken as the number 1, true would give 200.
    const struct {
        QVariant stored;
        std::optional<int64_t> expected;
    } cases[] = {
        { 150, 200 },
        { 200, 200 },
        { 201, 201 },
        { 4999, 4999 },
        { 5000, std::nullopt },
        { qlonglong(1'000'000'000), std::nullopt },
        { QStringLiteral("many"), 1000 },
        { true, 1000 },
    };
    for (const auto &c : cases) {
        m_defaults->setValue(QStringLiteral("import.screenshotCount"), c.stored);
        EXPECT_EQ(makeSettings()->libraryCap(), c.expected) << c.stored.toString().toStdString();
    }
    // Reading a stored 150 as 200 does not rewrite it.
    m_defaults->setValue(QStringLiteral("import.screenshotCount"), 150);
    // The object is built and dropped at once, so neither its construction nor its destruction may
    // write the normalised value back.
    makeSettings();
    EXPECT_EQ(m_defaults->value(QStringLiteral("import.screenshotCount")).toInt(), 150);
}

TEST_F(AppSettingsTest, ALimitOf150ReadsBackAs200InBothStores)
{
    auto settings = makeSettings();
    int notified = 0;
    QObject::connect(settings.get(), &AppSettings::libraryCapChanged, [&] { ++notified; });
    settings->setLibraryCap(150);
    EXPECT_EQ(settings->libraryCap(), 200);
    EXPECT_EQ(m_defaults->value(QStringLiteral("import.screenshotCount")).toLongLong(), 200);
    EXPECT_EQ(kv().longLong(QStringLiteral("import.screenshotCount")), 200);
    // A new object has no memory of the setter call, so the 200 comes from what was stored.
    EXPECT_EQ(makeSettings()->libraryCap(), 200);
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(notified, 1);
}

TEST_F(AppSettingsTest, SettingBelowTheFloorStoresTheFloorEvenWhenItWasTheFloor)
{
    m_defaults->setValue(QStringLiteral("import.screenshotCount"), 200);
    auto settings = makeSettings();
    // 100 normalises to the 200 already in force, yet the write must happen: the key-value store
    // is still empty and only this call can fill it. A setter that compared after normalising
    // would skip it and fail below.
    settings->setLibraryCap(100);
    EXPECT_EQ(settings->libraryCap(), 200);
    EXPECT_EQ(m_defaults->value(QStringLiteral("import.screenshotCount")).toLongLong(), 200);
    EXPECT_EQ(kv().longLong(QStringLiteral("import.screenshotCount")), 200);
}

TEST_F(AppSettingsTest, SixThousandIsUnlimitedStoredAsOneBillionInBothStores)
{
    m_defaults->setValue(QStringLiteral("import.screenshotCount"), qlonglong(1'000'000'000));
    auto settings = makeSettings();
    ASSERT_FALSE(settings->libraryCap().has_value());
    // As with the floor, 6000 normalises to the state already in force but must still reach the
    // key-value store. No limit is stored as a number, 1'000'000'000, so the key stays present in
    // both stores.
    settings->setLibraryCap(6000);
    EXPECT_FALSE(settings->libraryCap().has_value());
    EXPECT_EQ(m_defaults->value(QStringLiteral("import.screenshotCount")).toLongLong(), 1'000'000'000);
    EXPECT_EQ(kv().longLong(QStringLiteral("import.screenshotCount")), 1'000'000'000);
    EXPECT_EQ(makeSettings()->libraryCap(), std::nullopt);
}

TEST_F(AppSettingsTest, SettingNoLimitWhenThereIsNoneWritesNothing)
{
    // 9000 already reads as no limit, so passing nullopt changes nothing. The stored number stays
    // 9000 instead of becoming 1'000'000'000, and nothing is mirrored.
    m_defaults->setValue(QStringLiteral("import.screenshotCount"), 9000);
    auto settings = makeSettings();
    settings->setLibraryCap(std::nullopt);
    EXPECT_EQ(m_defaults->value(QStringLiteral("import.screenshotCount")).toInt(), 9000);
    EXPECT_TRUE(kv().keys().isEmpty());
}

TEST_F(AppSettingsTest, ConfirmationIsMirroredToo)
{
    auto settings = makeSettings();
    settings->setLibraryCapConfirmed(true);
    EXPECT_EQ(m_defaults->value(QStringLiteral("library.capConfirmed")).toBool(), true);
    EXPECT_EQ(kv().boolValue(QStringLiteral("library.capConfirmed")), true);
}

TEST_F(AppSettingsTest, UnderATestHostTheKeyValueStoreIsNeverWritten)
{
    // The test runner sets TESSALY_TEST_HOST, so the real check says "test host".
    ASSERT_TRUE(AppSettings::runsUnderTestHost());
    // Built without the injected check, unlike makeSettings(), so that the real one decides. The
    // local store still takes both values; only the mirror is held back.
    AppSettings settings(*m_defaults, &kv());
    settings.setLibraryCap(300);
    settings.setLibraryCapConfirmed(true);
    EXPECT_EQ(m_defaults->value(QStringLiteral("import.screenshotCount")).toInt(), 300);
    EXPECT_EQ(m_defaults->value(QStringLiteral("library.capConfirmed")).toBool(), true);
    EXPECT_TRUE(kv().keys().isEmpty());
}

TEST_F(AppSettingsTest, EdgeAndFilterTextsAndFilterRemoval)
{
    // A text that names no known edge falls back to the default, right.
    m_defaults->setValue(QStringLiteral("panel.edge"), QStringLiteral("top"));
    // A device family saved before the filter named origins reads as no filter.
    m_defaults->setValue(QStringLiteral("filter.activeSource"), QStringLiteral("macos"));
    auto settings = makeSettings();
    EXPECT_EQ(settings->panelEdge(), PanelEdge::right);
    EXPECT_FALSE(settings->activeSourceFilter().has_value());

    settings->setActiveSourceFilter(ScreenshotOrigin::imported);
    settings->setPanelEdge(PanelEdge::left);
    EXPECT_EQ(
        m_defaults->value(QStringLiteral("filter.activeSource")).toString(), QStringLiteral("imported"));
    EXPECT_EQ(m_defaults->value(QStringLiteral("panel.edge")).toString(), QStringLiteral("left"));
    // No filter is stored as a missing key, not as an empty text.
    settings->setActiveSourceFilter(std::nullopt);
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("filter.activeSource")));

    auto reread = makeSettings();
    EXPECT_EQ(reread->panelEdge(), PanelEdge::left);
}

TEST_F(AppSettingsTest, EveryPropertyRoundTripsThroughTheStore)
{
    auto settings = makeSettings();
    // The values differ from the defaults checked in the first test, so a property that was not
    // stored would show up as its default on rereading.
    settings->setLastSearchQuery(QStringLiteral("invoice"));
    settings->setFeedbackContactEmail(QStringLiteral("a@b.example"));
    settings->setHotSideEnabled(false);
    settings->setAutoCopyAfterCapture(false);
    settings->setCaptureSoundEnabled(false);
    settings->setOpenAtLogin(true);
    settings->setPanelVisibleInCaptures(true);
    settings->setDesktopOnboardingStep(3);
    settings->setPanelHotKeyCode(19);
    settings->setPanelHotKeyModifiers(0x120000);
    settings->setCaptureDelay(5);
    // The caller does the counting: it reads 0 from the empty store and writes 1.
    settings->setPanelCloseCount(settings->panelCloseCount() + 1);
    settings->setDesktopMultiSelectionHintShown(true);
    settings->setEditorReduceMotion(true);
    settings->setEditorDifferentiateWithoutColor(true);

    auto reread = makeSettings();
    EXPECT_EQ(reread->lastSearchQuery(), QStringLiteral("invoice"));
    EXPECT_EQ(reread->feedbackContactEmail(), QStringLiteral("a@b.example"));
    EXPECT_FALSE(reread->hotSideEnabled());
    EXPECT_FALSE(reread->autoCopyAfterCapture());
    EXPECT_FALSE(reread->captureSoundEnabled());
    EXPECT_TRUE(reread->openAtLogin());
    EXPECT_TRUE(reread->panelVisibleInCaptures());
    EXPECT_EQ(reread->desktopOnboardingStep(), 3);
    EXPECT_EQ(reread->panelHotKeyCode(), 19);
    EXPECT_EQ(reread->panelHotKeyModifiers(), 0x120000);
    EXPECT_EQ(reread->captureDelay(), 5);
    EXPECT_EQ(reread->panelCloseCount(), 1);
    EXPECT_TRUE(reread->desktopMultiSelectionHintShown());
    EXPECT_TRUE(reread->editorReduceMotion());
    EXPECT_TRUE(reread->editorDifferentiateWithoutColor());
    // The raw keys are checked as well, because a round trip alone would still pass if a key were
    // renamed, while values saved earlier would be lost.
    EXPECT_EQ(m_defaults->value(QStringLiteral("editor.reduceMotion")).toBool(), true);
    EXPECT_EQ(m_defaults->value(QStringLiteral("editor.differentiateWithoutColor")).toBool(), true);
}

TEST_F(AppSettingsTest, WritingTheCurrentValueNotifiesNobodyAndWritesNothing)
{
    auto settings = makeSettings();
    int pinned = 0;
    int edge = 0;
    QObject::connect(settings.get(), &AppSettings::panelPinnedChanged, [&] { ++pinned; });
    QObject::connect(settings.get(), &AppSettings::panelEdgeChanged, [&] { ++edge; });
    // Both values equal the defaults of an empty store. The setter compares with the value in
    // force, so the keys stay absent.
    settings->setPanelPinned(false);
    settings->setPanelEdge(PanelEdge::right);
    EXPECT_EQ(pinned, 0);
    EXPECT_EQ(edge, 0);
    EXPECT_TRUE(m_defaults->allKeys().isEmpty());

    settings->setPanelPinned(true);
    EXPECT_EQ(pinned, 1) << "one signal for the property that changed";
    EXPECT_EQ(edge, 0) << "other properties stay silent";
}

TEST_F(AppSettingsTest, ReloadNotifiesChangesAndWritesNothing)
{
    auto settings = makeSettings();
    settings->setPanelPinned(true);
    settings->setLibraryCap(300);
    // The local store changes behind the object's back: the pinned key disappears and the limit
    // becomes a raw 150. The object still holds true and 300 until it reloads.
    m_defaults->clear();
    m_defaults->setValue(QStringLiteral("import.screenshotCount"), 150);
    const QStringList keysBefore = kv().keys();

    int pinned = 0;
    QList<bool> reloading;
    // Connected after the setup writes, so only signals from the reload are counted.
    QObject::connect(settings.get(), &AppSettings::panelPinnedChanged, [&] { ++pinned; });
    QObject::connect(settings.get(), &AppSettings::isReloadingChanged, [&](bool v) { reloading.append(v); });
    settings->reload();

    EXPECT_FALSE(settings->panelPinned());
    EXPECT_EQ(settings->libraryCap(), 200);
    EXPECT_EQ(pinned, 1);
    // The flag goes up and down exactly once, which lets listeners tell reloaded values from those
    // set by the user.
    EXPECT_EQ(reloading, (QList<bool> { true, false }));
    // The pinned state falls back to its default without being stored, and the limit reads as 200
    // while the file keeps 150. The key-value store keeps its 300, since a reload must not mirror
    // what it reads.
    EXPECT_EQ(m_defaults->allKeys(), QStringList { QStringLiteral("import.screenshotCount") });
    EXPECT_EQ(m_defaults->value(QStringLiteral("import.screenshotCount")).toInt(), 150);
    EXPECT_EQ(kv().longLong(QStringLiteral("import.screenshotCount")), 300) << "untouched by the reload";
    EXPECT_EQ(kv().keys(), keysBefore);
}

// The settings file holds screenshot paths, the last search text and the model server's
// address: it was written 0644, readable by every user of the machine.
TEST(AppSettingsFile, isPrivateToTheUserAndStaysSoWhenRewritten)
{
    struct Case {
        const char *name;
        // Without a value, neither the file nor its folder exists beforehand.
        std::optional<QFileDevice::Permissions> existing;
    };
    const std::vector<Case> cases {
        { "first start", std::nullopt },
        { "left readable by an earlier version",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther },
    };
    for (const Case &c : cases) {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral(".config/halvrn7"));
        const QString path = folder + QStringLiteral("/Tessaly.conf");
        if (c.existing) {
            QDir().mkpath(folder);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[General]\nlastSearch=receipt\n");
            file.close();
            // Set explicitly, because the mode of a newly created file depends on the umask; these
            // permissions are 0644.
            ASSERT_TRUE(file.setPermissions(*c.existing));
        }
        // Runs before QSettings opens the path, so the write that follows has to keep the
        // restricted mode.
        PrivateSettingsFile::restrictToOwner(path);
        QSettings settings(path, QSettings::IniFormat);
        // QSettings keeps keys without a group in the General section, so this replaces the
        // "receipt" of the existing file.
        settings.setValue(QStringLiteral("lastSearch"), QStringLiteral("invoice"));
        // QSettings delays its writes; without sync() the checks below could look at the file
        // before it was rewritten.
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError) << c.name;

        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << c.name;
        // The mask drops the file type bits and leaves the permission bits: 0600 is read and write
        // for the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
        // The folder's mode is checked only where this test did not create the folder itself with
        // mkpath.
        if (!c.existing) {
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << c.name;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
        }
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("lastSearch")).toString(),
            QStringLiteral("invoice"));
    }
}

} // namespace
} // namespace tessaly
