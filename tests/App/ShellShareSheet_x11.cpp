// A notice's Share in the program's own composition root on a real X server with openbox: the
// answer brings the panel up and opens the desktop's share choices beside it for a copy of the
// screenshot's picture under its name; "Copy", clicked with the mouse, puts that copy on the
// clipboard. A redacted screenshot is opened instead; a Share naming no screenshot the library has
// only brings the panel up.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/Export/ShareExportCopy.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"
#include "tests/support/Xdotool.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

// The share choices on screen, if they are up.
QMenu *shownShareMenu()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(top);
        if (menu && menu->isVisible() && menu->accessibleName() == QStringLiteral("Share") && menu->windowHandle()
            && menu->windowHandle()->isExposed())
            return menu;
    }
    return nullptr;
}

NotificationActionHandler::Response shareOf(const QUuid &id)
{
    return { QString::fromLatin1(NotificationActionHandler::shareScreenshot),
        { { QString::fromLatin1(NotificationActionHandler::screenshotIDKey), id.toString(QUuid::WithoutBraces) } } };
}

} // namespace

TEST(ShellShareSheetX11, ANoticesShareOpensTheShareChoicesBesideThePanelAndCopyPutsTheCopyOnTheClipboard)
{
    std::unique_ptr<TrayApplication> app(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    ScreenshotStore &store = *app->services()->store();
    ASSERT_TRUE(QDir().mkpath(AppFileLocations::originalsDirectory()));
    const QString original = AppFileLocations::originalURL(QStringLiteral("share-984.png"));
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(original));
    Screenshot shot = test::sampleScreenshot(984);
    shot.width = 320;
    shot.height = 200;
    shot.originalPath = original;
    test::wait(store.batchUpsert({ shot }));
    HistoryPanel *panel = app->historyPanel();
    ASSERT_NE(app->notificationActions(), nullptr);

    app->notificationActions()->handleNotificationResponse(shareOf(shot.id()));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = shownShareMenu()) != nullptr; }));
    EXPECT_TRUE(panel->isPanelShown());
    QStringList choices;
    for (QAction *action : menu->actions())
        choices << action->text();
    EXPECT_EQ(choices, (QStringList { QStringLiteral("Copy"), QStringLiteral("Open"), QStringLiteral("E-mail") }));
    // Beside the panel, at its top, on the side away from the screen edge.
    const QRect panelFrame = panel->window()->frameGeometry();
    EXPECT_LE(menu->frameGeometry().right(), panelFrame.left() + 1);
    EXPECT_LE(std::abs(menu->frameGeometry().top() - panel->window()->feed()->mapToGlobal(QPoint(0, 0)).y()), 2);

    QAction *copy = menu->actions().constFirst();
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(copy).center());
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1") });
    QString copied;
    ASSERT_TRUE(waitFor([&] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (!data || data->urls().size() != 1)
            return false;
        copied = data->urls().constFirst().toLocalFile();
        return copied != original && QFileInfo::exists(copied);
    }));
    // A copy of the picture under the screenshot's name, in the program's private share folder.
    EXPECT_EQ(QFileInfo(copied).completeBaseName(), shot.displayName());
    EXPECT_TRUE(copied.contains(QLatin1Char('/') + ShareExportCopy::exportFolderName + QLatin1Char('/'))) << copied.toStdString();
    QFile a(copied), b(original);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_TRUE(waitFor([] { return shownShareMenu() == nullptr; }));
    EXPECT_TRUE(panel->isPanelShown());

    // A screenshot with redactions is opened in the panel instead: its plain picture never leaves.
    Screenshot redacted = test::sampleScreenshot(985);
    redacted.originalPath = original;
    redacted.annotations = std::vector<Stroke> { Stroke(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.5, 0.5, 1 } },
        CodableColor {}, 1, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid) };
    test::wait(store.batchUpsert({ redacted }));
    panel->hidePanel();
    ASSERT_TRUE(waitFor([&] { return !panel->isPanelShown() && !panel->isAnimating(); }));
    app->notificationActions()->handleNotificationResponse(shareOf(redacted.id()));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Screenshot> &selected = panel->viewModel()->selectedShot();
        return panel->isPanelShown() && selected && selected->id() == redacted.id();
    }));
    EXPECT_EQ(shownShareMenu(), nullptr);

    // Naming a screenshot the library does not have: the panel comes up, nothing else.
    panel->hidePanel();
    ASSERT_TRUE(waitFor([&] { return !panel->isPanelShown() && !panel->isAnimating(); }));
    app->notificationActions()->handleNotificationResponse(shareOf(QUuid::createUuid()));
    ASSERT_TRUE(waitFor([&] { return panel->isPanelShown() && !panel->isAnimating(); }));
    EXPECT_EQ(shownShareMenu(), nullptr);
}
