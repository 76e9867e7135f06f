// What the composition root does for the library's files and settings: crash leftovers are tidied
// once the library's own database is open (and never against a set-aside one), and the library
// wipe reaches the real settings file and the cloud key-value store.

#include "ShellTestSupport.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudKeyValueStore.h"

#include <QDir>
#include <QFile>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(ShellLibraryUpkeep, StrayOriginalsAreSweptAtStartOnlyOverTheLibrarysOwnDatabase)
{
    const struct {
        const char *what;
        bool corruptDatabase;
        AppServices::DatabaseOrigin origin;
        bool swept;
    } cases[] = {
        { "own file", false, AppServices::DatabaseOrigin::file, true },
        // The damaged database set aside still names these files; the new empty one names none.
        { "after setting aside", true, AppServices::DatabaseOrigin::fileAfterSettingAside, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ShellFixture f;
        // Files written now are older than the sweep's age limit by this clock.
        f.clock.setNow(QDateTime::currentDateTimeUtc().addSecs(3 * 3600));
        const QString stray = f.fileStore.originalsURL() + QStringLiteral("/Tessaly_stray.png");
        writeFile(stray, QByteArray("crash leftover"));
        if (c.corruptDatabase) {
            QDir().mkpath(f.libraryFolder());
            writeFile(f.databasePath(), QByteArray("not a database at all ").repeated(100));
        }

        AppServices &services = f.start(false);

        ASSERT_TRUE(services.isReady());
        EXPECT_EQ(services.databaseOrigin(), c.origin);
        EXPECT_EQ(QFile::exists(stray), !c.swept);
    }
}

TEST(ShellLibraryUpkeep, TheWipeClearsTheRealSettingsFileAndTheCloudKeys)
{
    ShellFixture f;
    f.isTestHost = false; // opens the cloud container in the temporary folder
    f.settingsFile.file.setValue(QStringLiteral("someSetting"), 7);
    f.settingsFile.file.sync();
    AppServices &services = f.start(false);
    ASSERT_NE(services.cloudContainer(), nullptr);
    CloudKeyValueStore &keys = services.cloudContainer()->keyValueStore();
    ASSERT_TRUE(keys.setLongLong(QStringLiteral("import.screenshotCount"), 300).ok());

    const LibraryWipeServices &wipe = services.store()->wipeServices();
    ASSERT_NE(wipe.settingsDomain, nullptr);
    ASSERT_NE(wipe.cloudKeys, nullptr);
    wipe.settingsDomain->removePersistentDomain();
    wipe.cloudKeys->removeObject(QStringLiteral("import.screenshotCount"));
    wipe.cloudKeys->synchronize();

    QSettings reread(f.settingsFile.file.fileName(), QSettings::IniFormat);
    EXPECT_TRUE(reread.allKeys().isEmpty());
    EXPECT_FALSE(keys.keys().contains(QStringLiteral("import.screenshotCount")));
}

TEST(ShellLibraryUpkeep, WipeStepsHandedInAreKeptAndNoCloudStepExistsWithoutAContainer)
{
    struct RecordingSettings : LibraryWipeServices::SettingsDomain {
        void removePersistentDomain() override { }
    } handedIn;
    ShellFixture f; // a test host: no cloud container
    auto dependencies = f.dependencies();
    dependencies.wipeServices.settingsDomain = &handedIn;
    f.services = std::make_unique<AppServices>(std::move(dependencies));
    wait(f.services->start(nullptr));

    const LibraryWipeServices &wipe = f.services->store()->wipeServices();
    EXPECT_EQ(wipe.settingsDomain, &handedIn);
    EXPECT_EQ(wipe.cloudKeys, nullptr);
}
