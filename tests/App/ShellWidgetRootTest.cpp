// The widget's side of the app group as the program reaches it: the running tray application
// writes the snapshot of its library (its picture among the thumbnails) and performs an
// "import" that the widget queued by starting the import over.

#include "TrayRootSupport.h"
#include "tests/Ingestion/IngestionTestSupport.h"

#include "WidgetShared/WidgetPendingAction.h"
#include "WidgetShared/WidgetSnapshotStore.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Shell/WidgetActionDrain.h"
#include "tessaly/Shell/WidgetSnapshotProducer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::test;

TEST(ShellWidgetRoot, TheProgramWritesTheSnapshotAndStartsTheImportOverWhenTheWidgetAsks)
{
    AppSettings::shared().setDesktopOnboardingDone(true);
    const QString screenshots
        = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Screenshots");
    ASSERT_TRUE(QDir().mkpath(screenshots));
    writeFile(screenshots, QStringLiteral("Screenshot from 2026-12-16 10-00-00.png"), png(64, 40, 7));

    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    AppServices *services = root.tray->services();
    ASSERT_NE(services->widgetSnapshots(), nullptr);
    ASSERT_NE(services->widgetActions(), nullptr);

    // The imported screenshot reaches the snapshot, its picture beside it, after the producer's
    // quiet period.
    const auto complete = [] {
        const auto snapshot = WidgetSnapshotStore::read();
        if (!snapshot || snapshot->totalCount != 1 || snapshot->recent.size() != 1)
            return false;
        const auto thumbnail = WidgetSnapshotStore::thumbnailURL(snapshot->recent.front());
        return thumbnail && QFile::exists(*thumbnail);
    };
    ASSERT_TRUE(waitUntil(complete));
    const WidgetSnapshot snapshot = *WidgetSnapshotStore::read();
    EXPECT_EQ(snapshot.sourceCounts.at(QStringLiteral("macos")), 1);
    EXPECT_FALSE(snapshot.lastSyncedAt);

    auto *import = dynamic_cast<ImportCoordinator *>(services->importCoordinator());
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(waitUntil([import] { return import->started() && import->lastStartedAt().has_value(); }));
    const QDateTime before = *import->lastStartedAt();
    int performed = 0;
    QObject::connect(services->widgetActions(), &WidgetActionDrain::actionPerformed,
        services->widgetActions(), [&performed](WidgetPendingAction::Action action) {
            performed += action == WidgetPendingAction::Action::importScreenshots;
        });
    ASSERT_TRUE(WidgetPendingAction::enqueue(WidgetPendingAction::Action::importScreenshots));
    EXPECT_TRUE(waitUntil([&] { return performed == 1 && *import->lastStartedAt() > before; }))
        << "the import starts over";
    // The action was taken out of the queue, once.
    EXPECT_EQ(WidgetPendingAction::dequeue(), std::nullopt);
    EXPECT_EQ(performed, 1);
}

TEST(ShellWidgetRoot, AFifoUnderAnActionsNameBlocksNeitherTheOtherActionsNorTheQuit)
{
    AppSettings::shared().setDesktopOnboardingDone(true);
    {
        TrayRoot root;
        root.launch();
        ASSERT_TRUE(root.waitUntilStarted());
        AppServices *services = root.tray->services();
        ASSERT_NE(services->widgetActions(), nullptr);
        int performed = 0;
        QObject::connect(services->widgetActions(), &WidgetActionDrain::actionPerformed,
            services->widgetActions(), [&performed](WidgetPendingAction::Action action) {
                performed += action == WidgetPendingAction::Action::importScreenshots;
            });

        // Named like an action and older than any real one, so it is the first entry read.
        const auto queue = WidgetPendingAction::directoryURL();
        ASSERT_TRUE(queue && QDir().mkpath(*queue));
        const QString fifo
            = *queue + QStringLiteral("/1000000000000000000-00000000-0000-0000-0000-000000000000.action");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ASSERT_TRUE(WidgetPendingAction::enqueue(WidgetPendingAction::Action::importScreenshots));
        ASSERT_TRUE(WidgetPendingAction::enqueue(WidgetPendingAction::Action::importScreenshots));

        EXPECT_TRUE(waitUntil([&] { return performed == 2; })) << "the actions behind the FIFO ran";
        EXPECT_FALSE(QFileInfo::exists(fifo)) << "the FIFO was thrown away like any entry holding no action";
    }
    // The quit ended (the root's end waits for it) and no pool thread is left holding the process.
    EXPECT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
}
