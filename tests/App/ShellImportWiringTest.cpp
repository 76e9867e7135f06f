// The composition root builds the import of the desktop's screenshots, starts it at launch once
// onboarding is done (or when the user finishes it) and offers its file import for opened files:
// files in the user's (temporary) screenshot folder, and a file saved there later, become rows.

#include "ShellTestSupport.h"
#include "tests/Ingestion/IngestionTestSupport.h"

#include "Ingestion/FolderWatcher.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Power/FakePowerStateSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/UIKit/UploadProgressSource.h"
#include "tessaly/Shell/AppSceneObjects.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"

#include <QRegularExpression>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// The user's pictures folder points at a temporary folder with a Screenshots folder inside.
class TemporaryPictures {
public:
    TemporaryPictures()
    {
        qputenv("XDG_PICTURES_DIR", dir.path().toUtf8());
        QDir(dir.path()).mkdir(QStringLiteral("Screenshots"));
    }
    ~TemporaryPictures() { qunsetenv("XDG_PICTURES_DIR"); }
    QString screenshots() const { return dir.filePath(QStringLiteral("Screenshots")); }

    QTemporaryDir dir;
};

class ShellImportWiringTest : public ::testing::Test {
protected:
    void start()
    {
        AppServices::Dependencies d = f.dependencies();
        d.importCoordinator = nullptr;
        d.makeImportCoordinator = [this](ScreenshotStore &store, FileStore &files) {
            ImportAssembly::Options options;
            options.settingsFile = f.dir.filePath(QStringLiteral("import.ini"));
            options.thermal = &thermal;
            options.power = &power;
            return std::make_unique<ImportAssembly>(store, files, f.clock, options);
        };
        f.services = std::make_unique<AppServices>(std::move(d));
        f.makeDelegate();
        wait(f.services->start(f.delegate.get()));
    }
    ImportCoordinator *coordinator() { return dynamic_cast<ImportCoordinator *>(f.services->importCoordinator()); }
    int64_t rowCount()
    {
        return wait(f.services->database()->dbWriter().read([](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\"")).value_or(-1);
        }));
    }
    bool advanceUntil(const std::function<bool()> &condition)
    {
        return test::processEventsUntil([&] {
            f.clock.advance(FolderWatcher::quietTime);
            return condition();
        });
    }

    TemporaryPictures pictures;
    FakeThermalStateSource thermal;
    FakePowerStateSource power;
    ShellFixture f;
};

TEST_F(ShellImportWiringTest, AtLaunchTheScreenshotFolderIsImportedAndAFileSavedLaterBecomesARow)
{
    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(40, 30, 1));
    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-05-00.png"), png(40, 30, 2));
    f.isTestHost = false;
    f.settings->setDesktopOnboardingDone(true);
    start();

    ImportCoordinator *import = coordinator();
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(f.delegate->importCoordinator, import);
    EXPECT_EQ(f.services->openedFilesImporter(), static_cast<OpenedFilesImporter *>(import));
    EXPECT_TRUE(power.started);
    ASSERT_TRUE(advanceUntil([&] { return import->initialScanComplete() && rowCount() == 2; }));

    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-10-00.png"), png(40, 30, 3));
    ASSERT_TRUE(advanceUntil([&] { return rowCount() == 3; }));
    const auto macRows = wait(f.services->database()->dbWriter().read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\" WHERE \"source\" = 'macos'"))
            .value_or(-1);
    }));
    EXPECT_EQ(macRows, 3) << "the desktop's own screenshots keep the desktop as their source";

    // The services' stop lets go of the import before the store.
    f.services->stop();
    EXPECT_EQ(f.services->importCoordinator(), nullptr);
    EXPECT_EQ(f.delegate->importCoordinator, nullptr);
}

TEST_F(ShellImportWiringTest, BeforeOnboardingIsDoneNothingIsImportedUntilTheUserFinishesIt)
{
    writeFile(pictures.screenshots(), QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(40, 30, 1));
    f.isTestHost = false;
    start();
    ImportCoordinator *import = coordinator();
    ASSERT_NE(import, nullptr);
    drainEvents();
    EXPECT_FALSE(import->started());
    EXPECT_EQ(rowCount(), 0);

    f.delegate->onboardingFinished();
    ASSERT_TRUE(advanceUntil([&] { return import->initialScanComplete() && rowCount() == 1; }));
}

// Files that keep arriving in the screenshot folder: the tray's line counts what was found so far
// and goes on saying "importing" until the last of them is in; none is left behind.
TEST_F(ShellImportWiringTest, FilesArrivingInBatchesAreOneImportCountedAsTheyAreFound)
{
    f.isTestHost = false;
    f.settings->setDesktopOnboardingDone(true);
    start();
    ImportCoordinator *import = coordinator();
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(advanceUntil([&] { return import->initialScanComplete(); }));
    QStringList lines;
    QObject::connect(import, &ImportCoordinator::progressChanged, [&] {
        const QString line = TrayPanelWiring::importActivityLine(*import);
        if (lines.isEmpty() || lines.constLast() != line)
            lines << line;
    });
    const auto writeBatch = [&](int first, int count) {
        for (int n = first; n < first + count; ++n)
            writeFile(pictures.screenshots(),
                QStringLiteral("Screenshot from 2024-05-01 10-%1-00.png").arg(n, 2, 10, QLatin1Char('0')),
                png(40, 30, n));
    };

    // The machine runs hot: the first batch is found and waits, and the second joins it.
    thermal.setState(ThermalState::serious);
    writeBatch(0, 10);
    ASSERT_TRUE(advanceUntil([&] { return import->importPlanned() == 10; }));
    writeBatch(10, 15);
    ASSERT_TRUE(advanceUntil([&] { return import->importPlanned() == 25; })) << import->importPlanned();
    EXPECT_EQ(rowCount(), 0);

    thermal.setState(ThermalState::nominal);
    ASSERT_TRUE(advanceUntil([&] { return rowCount() == 25 && !import->isImporting(); })) << rowCount();
    ASSERT_GE(lines.size(), 2) << lines.join(" | ").toStdString();
    // One import from its first line to its end: every line counts towards all 25 files found.
    EXPECT_EQ(lines.constLast(), QString());
    const qsizetype firstShown = lines.constFirst().isEmpty() ? 1 : 0;
    for (qsizetype i = firstShown; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Importing \\d+ of 25$")).match(lines[i]).hasMatch())
            << lines.join(" | ").toStdString();
}

// The windows get the open library's objects by their own types, the import among them.
TEST_F(ShellImportWiringTest, TheScenesObjectsAreTheOpenLibrarysOwn)
{
    start();
    ASSERT_NE(f.services->store(), nullptr);
    SyncProgressModel progress([](std::optional<int64_t>) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
        co_return std::nullopt;
    });
    const SceneObjects objects = appSceneObjects(*f.services, &progress);
    EXPECT_EQ(objects.store(), f.services->store());
    EXPECT_EQ(objects.appSettings(), f.services->appSettings());
    EXPECT_EQ(objects.progressModel(), &progress);
    ASSERT_NE(coordinator(), nullptr);
    EXPECT_EQ(objects.importCoordinator(), coordinator());
    // The overall progress reads the store's clean-up and the import, and goes with the store.
    ASSERT_NE(objects.overallProgress(), nullptr);
    EXPECT_EQ(objects.overallProgress()->parent(), f.services->store());
    // The sync engines are carried through the shell's interfaces.
    EXPECT_EQ(objects.syncEngine(), f.services->syncEngine());
    EXPECT_EQ(objects.sharedSyncEngine(), f.services->sharedSyncEngine());
    // A stand-in for the indexer is not taken for the real one.
    EXPECT_EQ(objects.visionIndexer(), nullptr);
    EXPECT_FALSE(objects.holds(SceneObjects::Member::gridViewModel));
}

} // namespace
