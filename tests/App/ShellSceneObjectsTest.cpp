// The composition root hands every window the library's objects by their own types once the
// library is open.

#include "ShellTestSupport.h"

#include "Platform/Power/FakePowerStateSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "tessaly/Feed/UploadProgressSource.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Shell/AppSceneObjects.h"
#include "tessaly/Shell/SyncProgressModel.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

TEST(ShellSceneObjects, TheOpenLibrarysObjectsComeBackByTheirOwnTypes)
{
    QTemporaryDir pictures;
    qputenv("XDG_PICTURES_DIR", pictures.path().toUtf8());
    FakeThermalStateSource thermal;
    FakePowerStateSource power;
    ShellFixture f;
    AppServices::Dependencies d = f.dependencies();
    d.importCoordinator = nullptr;
    d.makeImportCoordinator = [&](ScreenshotStore &store, FileStore &files) {
        ImportAssembly::Options options;
        options.settingsFile = f.dir.filePath(QStringLiteral("import.ini"));
        options.thermal = &thermal;
        options.power = &power;
        return std::make_unique<ImportAssembly>(store, files, f.clock, options);
    };
    f.services = std::make_unique<AppServices>(std::move(d));
    f.makeDelegate();
    wait(f.services->start(f.delegate.get()));
    ASSERT_NE(f.services->store(), nullptr);

    SyncProgressModel progress([](std::optional<int64_t>) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
        co_return std::nullopt;
    });
    const SceneObjects objects = appSceneObjects(*f.services, &progress);
    EXPECT_EQ(objects.store(), f.services->store());
    EXPECT_EQ(objects.appSettings(), f.services->appSettings());
    EXPECT_EQ(objects.progressModel(), &progress);
    ASSERT_NE(objects.importCoordinator(), nullptr);
    EXPECT_EQ(objects.importCoordinator(), dynamic_cast<ImportCoordinator *>(f.services->importCoordinator()));
    // The overall progress reads the store's clean-up and the import, and goes with the store.
    ASSERT_NE(objects.overallProgress(), nullptr);
    EXPECT_EQ(objects.overallProgress()->parent(), f.services->store());
    // The sync engines are carried through the shell's interfaces.
    EXPECT_EQ(objects.syncEngine(), f.services->syncEngine());
    EXPECT_EQ(objects.sharedSyncEngine(), f.services->sharedSyncEngine());
    // A stand-in for the indexer is not taken for the real one.
    EXPECT_EQ(objects.visionIndexer(), nullptr);
    EXPECT_FALSE(objects.holds(SceneObjects::Member::gridViewModel));
    qunsetenv("XDG_PICTURES_DIR");
}

} // namespace
