// Where a screenshot stands with the cloud, as the running program shows it on a real X server,
// syncing through a PostgreSQL server the program's own root connects to. While the server's
// records are held by another session, a full-screen capture waits on its card with the
// uploading badge and the tray icon's tooltip counts it; once they are free but refused to the
// program, the card shows the failure badge and Quick Look "Upload failed — Retry". The server takes records
// again, Retry is clicked with the pointer, the capture goes up, and the badges and the count go.

#include "tests/App/CloudRootSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/CloudPostgres/PostgresCloudBackend.h"
#include "tests/CloudServer/ProgramSettings.h"

#include "Persistence/AppDatabase.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookPictureFrame.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Shell/TrayStatusItemView.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/Xdotool.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

const QString kAlice = QStringLiteral("alice");

// What the card of the feed's first row shows of its sync state: the badge's spoken label in
// the card's description, and the ink of the badge's marks where the card draws its badge.
struct CardBadge {
    bool spokenUploading = false;
    bool spokenFailed = false;
    int accentInk = 0; // the upload arrow
    int redInk = 0; // the failure mark
};

// A strong colour of `mark`'s hue, however the mark's thin strokes were blended with the badge's
// disc.
bool ofHue(QColor pixel, QColor mark)
{
    const int apart = std::abs(pixel.hsvHue() - mark.hsvHue());
    return pixel.hsvHue() >= 0 && std::min(apart, 360 - apart) < 20 && pixel.hsvSaturationF() > 0.35
        && pixel.valueF() > 0.3;
}

CardBadge firstCardBadge(QListView &view)
{
    CardBadge badge;
    const QModelIndex index = view.model()->index(0, 0);
    if (!index.isValid())
        return badge;
    const QString spoken = index.data(Qt::AccessibleDescriptionRole).toString();
    badge.spokenUploading = spoken.endsWith(QStringLiteral(", Uploading"));
    badge.spokenFailed = spoken.endsWith(QStringLiteral(", Sync failed"));
    const QImage drawn = view.viewport()->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    const QRect disc
        = FeedCellDelegate::syncBadgeRect(FeedCellDelegate::thumbnailRect(view.visualRect(index)))
              .toAlignedRect();
    const bool dark = view.palette().color(QPalette::Window).lightness() < 128;
    const AppColor::Scheme scheme = dark ? ColorScheme::dark : ColorScheme::light;
    for (int y = disc.top(); y <= disc.bottom(); ++y) {
        for (int x = disc.left(); x <= disc.right(); ++x) {
            const QColor pixel = drawn.pixelColor(QPoint(int(x * ratio), int(y * ratio)));
            badge.accentInk += ofHue(pixel, AppColor::accent(scheme)) ? 1 : 0;
            badge.redInk += ofHue(pixel, AppColor::red(scheme)) ? 1 : 0;
        }
    }
    return badge;
}

std::string describe(const CardBadge &badge)
{
    return "spoken uploading " + std::to_string(badge.spokenUploading) + ", spoken failed "
        + std::to_string(badge.spokenFailed) + ", accent ink " + std::to_string(badge.accentInk)
        + ", red ink " + std::to_string(badge.redInk);
}

TEST(SyncStateOnScreenX11, ACaptureWaitsFailsAndIsSentAgainFromQuickLookAsTheCardsAndTheTrayShow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    PostgresCloudBackend server;
    server.provisionUser(kAlice);
    // Zones may still be made, records not: the capture cannot go up. And until the test has
    // seen the capture wait, nothing reaches the records at all: another session holds them.
    server.admin().exec("REVOKE INSERT, UPDATE ON tessaly.records FROM tessaly_client");
    ServerAdmin holder(server.server(), server.database());
    holder.exec("BEGIN");
    holder.exec("LOCK TABLE tessaly.records IN ACCESS EXCLUSIVE MODE");
    ProgramSettings configured(serverSettings(server, kAlice));
    AppSettings::shared().setDesktopOnboardingDone(true);
    AppSettings::shared().setOnboardingDone(true);
    // The panel is pinned, as its pin button leaves it: another program's window coming up on
    // the test's display does not take it (and the preview opened from it) away.
    AppSettings::shared().setPanelPinned(true);
    const auto unpin = qScopeGuard([] { AppSettings::shared().setPanelPinned(false); });
    {
        // An earlier test of this process may have left its account and engine state.
        QSettings settings;
        settings.remove(SyncEngine::libraryAccountKey());
        settings.remove(SyncEngine::stateKey());
    }
    RecordedLogLines log;
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    ASSERT_NE(dynamic_cast<PostgresCloudService *>(root.tray->services()->cloudService()), nullptr);
    ScreenshotStore *store = root.tray->services()->store();
    ASSERT_TRUE(store->isCloudConfigured());

    // The capture hot key's full-screen capture.
    root.tray->delegate()->performCapture(CaptureMode::fullScreen, CaptureTrigger::hotkey);
    HistoryPanel *panel = root.tray->historyPanel();
    ASSERT_TRUE(waitUntil([&] { return store->totalSourceCount() == 1; })) << "the capture did not land";
    ASSERT_TRUE(panel->window() || panel->createWindow());
    if (!panel->isPanelShown())
        panel->slideIn(false);
    ASSERT_TRUE(waitUntil([&] {
        return panel->isPanelShown() && !panel->isAnimating() && panel->window()->windowHandle()->isExposed()
            && panel->viewModel()->filtered().size() == 1;
    }));
    QListView *cards = panel->window()->feed()->feedView();
    const QUuid id = panel->viewModel()->filtered().front().id();

    // Waiting to go up: the card's uploading badge, and the tray's count.
    CardBadge badge;
    EXPECT_TRUE(waitUntil([&] {
        badge = firstCardBadge(*cards);
        return badge.spokenUploading && badge.accentInk > 0 && badge.redInk == 0;
    })) << describe(badge);
    QSystemTrayIcon *tray = root.tray->statusItemView().trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(waitUntil([&] { return tray->toolTip() == QStringLiteral("1 upload pending"); }))
        << tray->toolTip().toStdString();

    // The records are free again, but refused: the card shows the failure badge.
    holder.exec("COMMIT");
    EXPECT_TRUE(waitUntil(
        [&] {
            badge = firstCardBadge(*cards);
            return badge.spokenFailed && badge.redInk > 0 && badge.accentInk == 0;
        },
        4 * trayRootDeadlineMs))
        << describe(badge);
    EXPECT_EQ(screenshotsOnTheServer(server, kAlice), 0);

    // Quick Look on the card: its picture's failure badge and "Upload failed — Retry".
    panel->viewModel()->selectSingle(panel->viewModel()->filtered().front());
    panel->window()->activateWindow();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(cards, &space);
    QuickLookWindow *preview = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        preview = root.tray->quickLook();
        return preview && preview->isShown() && preview->windowHandle()->isExposed()
            && preview->contentView()->infoColumn()->retryButton()->isVisible();
    }));
    QPushButton *retry = preview->contentView()->infoColumn()->retryButton();
    EXPECT_EQ(retry->text(), QStringLiteral("Upload failed — Retry"));
    EXPECT_TRUE(waitUntil([&] {
        return preview->contentView()->imageState() == QuickLookContentView::ImageState::picture
            && preview->contentView()->pictureFrame()->badge() == CellSyncBadge::Glyph::failure;
    })) << int(preview->contentView()->imageState());

    // The server takes records again; Retry sends the capture.
    server.admin().exec("GRANT INSERT, UPDATE ON tessaly.records TO tessaly_client");
    const qsizetype beforeClick = log.mark();
    // The user clicks Retry where it stands: the preview holds its whole column, Retry too.
    QPoint at;
    ASSERT_TRUE(waitUntil([&] {
        at = retry->mapToGlobal(retry->rect().center());
        return retry->visibleRegion().contains(retry->rect().center()) && QApplication::widgetAt(at) == retry;
    })) << "Retry at " << at.x() << "," << at.y() << " is out of the preview " << preview->frameGeometry().y()
        << "+" << preview->frameGeometry().height();
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1") });
    EXPECT_TRUE(
        log.waitForSince(beforeClick, QStringLiteral("willSendChanges (manual, sync.private.userRetry)")))
        << "the click did not send it";
    ASSERT_TRUE(waitUntil([&] { return screenshotsOnTheServer(server, kAlice) == 1; }))
        << "the capture did not reach the server";
    std::optional<Screenshot> row;
    ASSERT_TRUE(waitUntil([&] {
        row = wait(store->screenshot(id));
        return row && row->syncState == Screenshot::SyncState::uploaded;
    }));

    // Uploaded: no badge on the card or the picture, no count on the tray, and Quick Look says
    // where the screenshot is.
    EXPECT_TRUE(waitUntil([&] {
        badge = firstCardBadge(*cards);
        return !badge.spokenUploading && !badge.spokenFailed && badge.accentInk == 0 && badge.redInk == 0;
    })) << describe(badge);
    EXPECT_TRUE(waitUntil([&] { return tray->toolTip() == QStringLiteral("Tessaly"); }))
        << tray->toolTip().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return preview->contentView()->pictureFrame()->badge() == CellSyncBadge::Glyph::none
            && !retry->isVisible()
            && preview->contentView()->infoColumn()->factsText().contains(QStringLiteral("In the cloud"));
    })) << "shown "
        << preview->isShown() << ", retry shown " << retry->isVisible() << ", state "
        << (preview->preview().shot() ? int(preview->preview().shot()->syncState) : -1) << ", feed's "
        << (panel->viewModel()->previewShot() ? int(panel->viewModel()->previewShot()->syncState) : -1)
        << ": " << preview->contentView()->infoColumn()->factsText().toStdString();
}

} // namespace
} // namespace tessaly::test
