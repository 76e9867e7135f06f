// The cloud as the running program sets it up: nothing unless the user configured a container
// folder; with one, this library signs in as the folder's account, announces this machine, and
// hears other libraries' writes as pushes.

#include "CloudRootSupport.h"
#include "ExportSheetSupport.h"
#include "TrayRootSupport.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "Drawing/Stroke.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sync/DevicePresence.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncEngine.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/ShareDialog.h"
#include "tessaly/Onboarding/ContainerCloudAccount.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// The program's own settings file (in the isolated HOME), with one key set for one test.
class ProgramSetting {
public:
    ProgramSetting(const QString &key, const QVariant &value)
        : m_key(key)
    {
        QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
        settings.setValue(m_key, value);
        settings.sync();
    }
    ~ProgramSetting()
    {
        QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
        settings.remove(m_key);
        settings.sync();
    }

private:
    QString m_key;
};

// Another library pointed at the same cloud folder: the user's other machine.
struct OtherMachine {
    explicit OtherMachine(const QString &folder)
    {
        auto opened = CloudContainer::open(folder);
        if (!opened.ok()) {
            error = opened.error().message;
            return;
        }
        container = std::move(opened).value();
        service = std::make_unique<ContainerCloudService>(*container, clock);
    }
    ManualClock clock;
    std::unique_ptr<CloudContainer> container;
    std::unique_ptr<ContainerCloudService> service;
    QString error;
};

bool hasPushOfScope(const AppDelegate &delegate, CloudDatabaseScope scope)
{
    for (const QVariantMap &push : delegate.pendingPushNotifications) {
        const QVariantMap metadata
            = push.value(QStringLiteral("ck")).toMap().value(QStringLiteral("met")).toMap();
        if (metadata.value(QStringLiteral("dbs")).toInt() == int(scope))
            return true;
    }
    return false;
}

// The sync state of the library's only screenshot.
std::optional<QString> syncStateOfTheRow(TrayRoot &root)
{
    auto reading = root.tray->services()->database()->dbWriter().read([](SqlConnection &db) {
        return db.fetchOne<QString>(QStringLiteral("SELECT \"syncState\" FROM \"screenshot\""));
    });
    return wait(reading);
}

// The library may hold screenshots of earlier tests of this process: a test's own is the one of
// its size.
std::optional<Screenshot> rowOfSize(AppServices &services, int width, int height)
{
    const ScreenshotStore::ExportSelection held = wait(services.store()->fetchAllForExport());
    for (const Screenshot &shot : held.screenshots) {
        if (shot.width == width && shot.height == height)
            return shot;
    }
    return std::nullopt;
}

// The share dialog on screen, once it is there.
QPointer<ShareDialog> waitForShareDialog()
{
    QPointer<ShareDialog> dialog;
    processEventsUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *shown = qobject_cast<ShareDialog *>(widget); shown && shown->isVisible())
                dialog = shown;
        }
        return !dialog.isNull();
    });
    return dialog;
}

TEST(CloudRoot, WithoutAConfiguredCloudNothingSyncsAndTheAccountReadsAsNotConfigured)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    AppServices *services = root.tray->services();
    EXPECT_EQ(services->cloudService(), nullptr);
    EXPECT_EQ(services->cloudAccountStatus(), nullptr);
    EXPECT_EQ(CloudConfig::container(), nullptr);
    EXPECT_EQ(services->sharedSyncEngine(), nullptr);
    EXPECT_EQ(services->sharedSyncEngineControl(), nullptr);
    // The key-value store keeps its own folder all the same.
    EXPECT_NE(services->cloudContainer(), nullptr);
    ContainerCloudAccount onboardingView([services] { return services->cloudAccountStatus(); });
    EXPECT_EQ(wait(onboardingView.availability()), CloudAvailability::notConfigured);
}

TEST(CloudRoot, AConfiguredFolderMakesThisLibraryOneOfTheUsersMachines)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cloud"));
    ProgramSetting configured(QStringLiteral("cloud.containerPath"), folder);
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    AppServices *services = root.tray->services();
    ASSERT_NE(services->cloudService(), nullptr);
    EXPECT_EQ(CloudConfig::container(), services->cloudService());
    EXPECT_EQ(services->cloudContainer()->folder(), folder);
    // Screenshots others share reach this library through the shared-database engine.
    EXPECT_NE(services->sharedSyncEngine(), nullptr);
    EXPECT_NE(services->sharedSyncEngineControl(), nullptr);
    ContainerCloudAccount onboardingView([services] { return services->cloudAccountStatus(); });
    EXPECT_EQ(wait(onboardingView.availability()), CloudAvailability::available);

    // Another library pointed at the same folder is the same user without any setup.
    OtherMachine other(folder);
    ASSERT_TRUE(other.service) << qPrintable(other.error);
    ContainerCloudService &otherLibrary = *other.service;
    const Result<QString> account = otherLibrary.signInAs({});
    ASSERT_TRUE(account.ok());
    // Asked twice: an answer must not use up what the service knows.
    EXPECT_EQ(wait(services->cloudService()->currentUserName()).value(), account.value());
    EXPECT_EQ(wait(services->cloudService()->currentUserName()).value(), account.value());

    // The running program announced this machine to the user's other devices.
    const CloudRecordID linux = DevicePresence::recordID(DevicePresencePlatform::linux);
    ASSERT_TRUE(
        processEventsUntil([&] { return wait(otherLibrary.privateDatabase().fetchRecord(linux)).ok(); }));
    EXPECT_EQ(
        wait(otherLibrary.privateDatabase().fetchRecord(linux))->valueAs<QString>(QStringLiteral("platform")),
        QStringLiteral("linux"));

    // The other library's write reaches this program's sync engine as a push of the private
    // database, which fetches.
    RecordedLogLines log;
    CloudRecord phone(DevicePresence::recordType(), DevicePresence::recordID(DevicePresencePlatform::iOS));
    phone.setValue(QStringLiteral("platform"), QStringLiteral("ios"));
    CloudModifyRequest save;
    save.recordsToSave = { phone };
    ASSERT_TRUE(wait(otherLibrary.privateDatabase().modifyRecords(save)).ok());
    EXPECT_TRUE(processEventsUntil([&] { return log.containsSince(0, QStringLiteral("handlePush → fetchChanges")); }));
    EXPECT_FALSE(hasPushOfScope(*root.tray->delegate(), CloudDatabaseScope::privateScope))
        << "a push waits only while no sync engine is there";
}

// A program with a configured cloud folder, not launched yet.
class CloudRootUpload : public ::testing::Test {
protected:
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cloud"));
    ProgramSetting configured { QStringLiteral("cloud.containerPath"), folder };
    TrayRoot root;
};

TEST_F(CloudRootUpload, AScreenshotOfThisLibraryGoesUpToTheUsersCloud)
{
    // Opened with a file, as `tessaly opened.png` does: the program imports it.
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(64, 48)));
    ASSERT_NE(root.tray->services()->syncEngineControl(), nullptr);

    OtherMachine other(folder);
    ASSERT_TRUE(other.service) << qPrintable(other.error);
    ContainerCloudService &otherLibrary = *other.service;
    ASSERT_TRUE(otherLibrary.signInAs({}).ok());
    const auto uploaded = [&]() -> std::vector<CloudRecord> {
        const CloudResult<CloudZoneChanges> changes
            = wait(otherLibrary.privateDatabase().fetchZoneChanges(CloudConfig::screenshotsZoneID(), std::nullopt));
        return changes.ok() ? changes.value().changedRecords : std::vector<CloudRecord>();
    };
    ASSERT_TRUE(processEventsUntil([&] { return !uploaded().empty(); }, eventDeadlineMs));
    const CloudRecord record = uploaded().front();
    EXPECT_EQ(record.recordType(), CloudConfig::recordType());
    EXPECT_EQ(record.valueAs<int64_t>(QStringLiteral("width")), 64);
    EXPECT_TRUE(record.hasValue(QStringLiteral("original"))) << "the original file went with the first save";
    // The row is done: nothing is left to send.
    ASSERT_TRUE(processEventsUntil([&] { return syncStateOfTheRow(root) == std::optional<QString>(u"uploaded"_qs); }));
}

// The library's own upload comes back from the cloud (after another machine saved it again, or
// with the fetch after its own send). The row already holds that very picture, so the fetch
// neither copies it a second time into the originals folder nor points the row at another file.
TEST_F(CloudRootUpload, ItsOwnUploadFetchedBackLeavesTheOneOriginalItHad)
{
    RecordedLogLines log;
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(52, 39)));
    AppServices &services = *root.tray->services();
    const auto theRow = [&] { return rowOfSize(services, 52, 39); };
    std::optional<Screenshot> before;
    ASSERT_TRUE(processEventsUntil([&] {
        before = theRow();
        return before && before->originalPath && before->syncState == Screenshot::SyncState::uploaded;
    }));
    const QString id = before->id().toString(QUuid::WithoutBraces).toUpper();
    const auto originalsOfTheRow = [&] {
        return QDir(AppFileLocations::originalsDirectory())
            .entryList({ QStringLiteral("*.png") }, QDir::Files)
            .filter(id, Qt::CaseInsensitive);
    };

    // The first complete fetch is over, so a fetched original would be kept. Another machine
    // then saves the record again (as one that names it does): it comes back with a new tag.
    ASSERT_TRUE(processEventsUntil([&] { return services.syncActivity()->hasCompletedInitialSyncDown(); }));
    OtherMachine other(folder);
    ASSERT_TRUE(other.service) << qPrintable(other.error);
    ContainerCloudService &otherLibrary = *other.service;
    ASSERT_TRUE(otherLibrary.signInAs({}).ok());
    const CloudRecordID recordID { SyncEngine::recordName(before->id()), CloudConfig::screenshotsZoneID() };
    CloudResult<CloudRecord> fetched = wait(otherLibrary.privateDatabase().fetchRecord(recordID));
    ASSERT_TRUE(fetched.ok());
    CloudModifyRequest save;
    save.recordsToSave = { fetched.value() };
    const qsizetype mark = log.mark();
    ASSERT_TRUE(wait(otherLibrary.privateDatabase().modifyRecords(save)).ok());
    const QString applying = QStringLiteral("batchUpsert applying: ") + id.left(8);
    ASSERT_TRUE(processEventsUntil([&] { return log.containsSince(mark, applying); }))
        << "the saved record did not come back";
    const qsizetype applied = log.mark();
    ASSERT_TRUE(processEventsUntil([&] { return log.containsSince(applied, QStringLiteral("lifecycle event: didFetch")); }));

    const std::optional<Screenshot> after = theRow();
    ASSERT_TRUE(after && after->originalPath);
    EXPECT_EQ(after->originalPath->toStdString(), before->originalPath->toStdString());
    EXPECT_EQ(originalsOfTheRow().join(u", ").toStdString(), QFileInfo(*before->originalPath).fileName().toStdString());
}

// "Upload failed — Retry" in the preview of the running program puts the row back in the queue
// and the sync engine sends it again.
TEST_F(CloudRootUpload, TheRetryOfAFailedUploadInThePreviewSendsItAgain)
{
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(40, 30)));
    std::shared_ptr<AppDatabase> database = root.tray->services()->database();
    const auto stateOfTheRow = [&] { return syncStateOfTheRow(root); };
    ASSERT_TRUE(processEventsUntil([&] { return stateOfTheRow() == std::optional<QString>(u"uploaded"_qs); }));

    // The upload is marked failed, as after attempts the server refused.
    auto failing = database->dbWriter().write([](SqlConnection &db) {
        db.execute(QStringLiteral(
            "UPDATE \"screenshot\" SET \"syncState\" = 'failed', \"syncAttempts\" = 5"));
        return db.fetchOne<QString>(QStringLiteral("SELECT \"id\" FROM \"screenshot\""));
    });
    const std::optional<QString> id = wait(failing);
    ASSERT_TRUE(id);
    const std::optional<Screenshot> shot = wait(root.tray->services()->store()->screenshot(QUuid(*id)));
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->syncState, Screenshot::SyncState::failed);

    ASSERT_TRUE(root.tray->historyPanel() && root.tray->historyPanel()->createWindow());
    QuickLookWindow *preview = root.tray->quickLook();
    ASSERT_NE(preview, nullptr);
    preview->present(*shot, std::nullopt, {});
    QPushButton *retry = preview->contentView()->infoColumn()->retryButton();
    ASSERT_TRUE(retry->isVisibleTo(preview)) << "the failed upload offers its retry";
    retry->click();
    ASSERT_TRUE(processEventsUntil([&] { return stateOfTheRow() == std::optional<QString>(u"uploaded"_qs); }))
        << "the retried row was not sent again";
    preview->closeByProgram();
}

// "Share Link…" from a row of the running program's panel: the flow the composition root wires
// shares the screenshot, opens the share dialog beside that row with its link shown from the
// start, and holds the panel up until the dialog closes.
TEST_F(CloudRootUpload, ShareLinkOpensTheDialogBesideTheRowAndHoldsThePanelWhileOpen)
{
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(58, 41)));
    AppServices &services = *root.tray->services();
    // The library may hold screenshots of earlier tests of this process: this test's is the one
    // of its size, shared once it is in the cloud.
    std::optional<Screenshot> shot;
    ASSERT_TRUE(processEventsUntil([&] {
        for (const Screenshot &held : wait(services.store()->fetchAllForExport()).screenshots) {
            if (held.width == 58 && held.height == 41 && held.syncState == Screenshot::SyncState::uploaded)
                shot = held;
        }
        return shot.has_value();
    }));
    HistoryPanel *panel = root.tray->historyPanel();
    ASSERT_TRUE(panel && panel->createWindow());
    FeedScreen *feed = panel->window()->feed();
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    const QRect row(area.left() + 8, area.top() + area.height() / 3, area.width() / 4, 60);

    feed->rowActions().shareShot(*shot, row);
    const QPointer<ShareDialog> dialog = waitForShareDialog();
    ASSERT_FALSE(dialog.isNull());
    const QRect placed = dialog->geometry();
    EXPECT_GE(placed.left(), row.right() + 1) << "beside the row, not centred over the screen";
    EXPECT_TRUE(area.contains(placed)) << "on the row's screen";
    EXPECT_LE(placed.top(), row.center().y());
    EXPECT_GE(placed.bottom(), row.center().y()) << "level with the row";
    EXPECT_EQ(dialog->linkField()->cursorPosition(), 0);
    EXPECT_FALSE(dialog->linkField()->text().isEmpty());
    // The flow's own hold went when the share was made; the dialog's stays while it is open.
    ASSERT_TRUE(processEventsUntil([&] { return panel->controller().panelPresentationCount() == 1; }));

    dialog->doneButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return panel->controller().panelPresentationCount() == 0; }));
}

// Sharing an annotated screenshot that has a background edit, from the running program's panel:
// the seal burns the strokes into the picture the library shows, so the picture that goes up to
// the cloud and the thumbnail made again after the seal both show the background edit.
TEST_F(CloudRootUpload, ASealedShareGoesUpWithItsBackgroundEditAndItsThumbnailKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(62, 46)));
    AppServices &services = *root.tray->services();
    const auto theRow = [&] { return rowOfSize(services, 62, 46); };
    std::optional<Screenshot> shot;
    ASSERT_TRUE(processEventsUntil([&] {
        shot = theRow();
        return shot && shot->originalPath && shot->thumbnailPath
            && shot->syncState == Screenshot::SyncState::uploaded;
    }));
    // The background edit beside the original (the picture is dark cyan, the edit magenta), and a
    // pen stroke in one corner.
    QImage edited(62, 46, QImage::Format_RGB32);
    edited.fill(Qt::magenta);
    ASSERT_TRUE(edited.save(AppFileLocations::backgroundEditPath(*shot->originalPath), "PNG"));
    const std::vector<Stroke> strokes { Stroke(QUuid::createUuid(),
        { StrokePoint { 0.02, 0.02, 1 }, StrokePoint { 0.1, 0.1, 1 } }, CodableColor { 0, 0, 0, 1 }, 6,
        Stroke::Tool::pen) };
    const QString strokesJSON = QString::fromUtf8(encodeStrokesJSON(strokes).value());
    auto annotating
        = services.database()->dbWriter().write([id = shot->id(), strokesJSON](SqlConnection &db) {
              db.execute(QStringLiteral("UPDATE screenshot SET annotationsJSON = ? WHERE id = ?"),
                  strokesJSON, id.toString(QUuid::WithoutBraces).toUpper());
          });
    wait(annotating);
    shot->annotations = strokes;

    HistoryPanel *panel = root.tray->historyPanel();
    ASSERT_TRUE(panel && panel->createWindow());
    FeedScreen *feed = panel->window()->feed();
    feed->rowActions().shareShot(*shot, QRect(10, 10, 200, 60));
    ASSERT_TRUE(feed->sealConfirmation() && feed->sealConfirmation()->dialog())
        << "an annotated share asks first";
    feed->sealConfirmation()->dialog()->destructiveButton()->click();
    const QPointer<ShareDialog> dialog = waitForShareDialog();
    ASSERT_FALSE(dialog.isNull()) << "the share was not made";

    const auto isMagenta
        = [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) > 200; };
    // The record in the user's cloud carries the sealed picture with its background edit.
    OtherMachine other(folder);
    ASSERT_TRUE(other.service) << qPrintable(other.error);
    ASSERT_TRUE(other.service->signInAs({}).ok());
    const CloudRecordID recordID { SyncEngine::recordName(shot->id()), CloudConfig::screenshotsZoneID() };
    const CloudResult<CloudRecord> record = wait(other.service->privateDatabase().fetchRecord(recordID));
    ASSERT_TRUE(record.ok());
    const std::optional<CloudAsset> original = record->valueAs<CloudAsset>(QStringLiteral("original"));
    ASSERT_TRUE(original);
    const QImage uploaded(original->filePath);
    ASSERT_FALSE(uploaded.isNull());
    EXPECT_TRUE(isMagenta(uploaded.pixel(50, 35))) << "the shared picture lost its background edit";
    int strokePixels = 0;
    for (int y = 0; y < uploaded.height(); ++y) {
        for (int x = 0; x < uploaded.width(); ++x)
            strokePixels += uploaded.pixel(x, y) == QColor(Qt::magenta).rgb() ? 0 : 1;
    }
    EXPECT_GT(strokePixels, 0) << "the stroke is burnt in";
    // The thumbnail made again after the seal shows the same picture.
    const std::optional<Screenshot> sealed = theRow();
    ASSERT_TRUE(sealed && sealed->thumbnailPath);
    const std::optional<QString> thumbnailFile
        = AppFileLocations::resolveThumbnailPath(*sealed->thumbnailPath);
    ASSERT_TRUE(thumbnailFile);
    const QImage thumbnail(*thumbnailFile);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_TRUE(isMagenta(thumbnail.pixel(thumbnail.width() * 4 / 5, thumbnail.height() * 4 / 5)))
        << "the rebuilt thumbnail lost the background edit";
    dialog->doneButton()->click();
}

// An original whose local copy the cache purge removed comes back from the cloud for the data
// export, so the archive holds it.
TEST_F(CloudRootUpload, TheExportFetchesAnOriginalThatOnlyTheCloudHolds)
{
    ASSERT_NO_FATAL_FAILURE(launchNeverSyncedWithPicture(root, dir, QSize(48, 36)));
    ASSERT_TRUE(processEventsUntil([&] { return syncStateOfTheRow(root) == std::optional<QString>(u"uploaded"_qs); }));
    AppServices &services = *root.tray->services();
    // The library may hold screenshots of earlier tests of this process, whose originals went to
    // other clouds: this test's is the one of its size.
    const auto originalOfTheRow = [&] {
        const ScreenshotStore::ExportSelection held = wait(services.store()->fetchAllForExport());
        for (const Screenshot &shot : held.screenshots) {
            if (shot.width == 48 && shot.height == 36)
                return shot.originalPath;
        }
        return std::optional<QString>();
    };
    // Thirty newer screenshots whose originals the cloud says it has take the prefetch's places,
    // so that only the export brings this one's back. (Their downloads fail: no record.)
    auto crowding = services.database()->dbWriter().write([](SqlConnection &db) {
        for (int i = 0; i < 30; ++i) {
            Screenshot newer(QUuid::createUuid());
            newer.createdAt = QDateTime::currentDateTimeUtc().addDays(1).addSecs(i);
            newer.sha256 = QByteArray(31, 'n') + char(i);
            newer.width = 10;
            newer.height = 10;
            newer.syncState = Screenshot::SyncState::uploaded;
            newer.originalConfirmedOnServer = true;
            ScreenshotRow::insert(db, newer);
        }
    });
    wait(crowding);
    // The row reads confirmed only after the upload's last write; the purge takes only such rows.
    ASSERT_TRUE(processEventsUntil([&] {
        wait(services.syncEngine()->purgeOriginalsCache());
        return !originalOfTheRow();
    })) << "the purge left the original";

    root.tray->statusItem()->perform(StatusMenuAction::exportLibrary);
    DataExportProgressView *found = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (found = openExportSheet()) != nullptr; }));
    QPointer<DataExportProgressView> sheet(found);
    ASSERT_TRUE(waitUntil([&] { return sheet && !sheet->model().phase().isRunning(); }));
    const DataExportModel::Phase done = sheet->model().phase();
    ASSERT_EQ(done.kind, DataExportModel::Phase::Kind::completed) << done.message.toStdString();
    // (How many others count as unavailable depends on how far the re-upload of earlier tests'
    // screenshots to this cloud got.)
    const std::optional<QString> fetched = originalOfTheRow();
    ASSERT_TRUE(fetched) << "the original was not fetched from the cloud";
    EXPECT_TRUE(QFileInfo(*fetched).isFile());
    sheet->closeButton()->click();
}

} // namespace
} // namespace tessaly::test
