// The panel's trash as a user meets it, in the program's own composition root on a real X server
// with openbox: Delete on a row asks first, "Move to Trash" clicked with the mouse moves it, the
// banner in the panel says so in the singular, and its "Undo", clicked with the mouse, brings the
// screenshot back while the panel stays.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/TrashUndoBanner.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/TrayPanelSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

// Moves the pointer onto the middle of `widget` and clicks its left button, as a user does.
void clickWithTheMouse(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
            QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(tool.waitForFinished(test::eventDeadlineMs));
    EXPECT_EQ(tool.exitCode(), 0);
}

bool inTrash(const ScreenshotStore &store, const QUuid &id)
{
    for (const Screenshot &shot : store.trashedScreenshots()) {
        if (shot.id() == id)
            return true;
    }
    return false;
}

// Whether `label` shows its whole text in the room it has: every line as wide as the label at
// most and all lines within its height (nothing cut off or elided).
bool showsItsWholeText(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

} // namespace

TEST(FeedTrashUndoX11, DeleteOnARowThenTheBannersUndoClickedWithTheMouseBringsItBackAndThePanelStays)
{
    std::unique_ptr<TrayApplication> app(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    ScreenshotStore &store = *app->services()->store();
    const Screenshot shot = test::sampleScreenshot(981);
    test::wait(store.batchUpsert({ shot }));

    HistoryPanel *panel = app->historyPanel();
    FeedViewModel *feed = test::showPanelWithRowSelected(*app, shot);
    ASSERT_NE(feed, nullptr);
    ASSERT_TRUE(waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));

    FeedScreen *screen = panel->window()->feed();
    QTest::keyClick(screen->feedView(), Qt::Key_Delete);
    auto *dialog = qobject_cast<ConfirmationDialog *>(screen->trashConfirmation());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Move to Trash?"));
    ASSERT_TRUE(waitFor([&] { return dialog->windowHandle() && dialog->windowHandle()->isExposed(); }));
    clickWithTheMouse(dialog->destructiveButton());

    TrashUndoBanner *banner = screen->undoBanner();
    ASSERT_TRUE(waitFor([&] { return banner->isPresented() && inTrash(store, shot.id()); }));
    EXPECT_EQ(banner->message(), QStringLiteral("Moved 1 screenshot to Trash"));
    ASSERT_TRUE(waitFor([&] { return !test::feedRow(*feed, shot.id()).has_value(); }));
    ASSERT_TRUE(waitFor([&] { return banner->isVisible() && banner->undoButton()->isVisible(); }));
    // Inside the panel, not a window of its own.
    EXPECT_EQ(banner->window(), panel->window());
    // The panel is as narrow as it gets; the message reads whole beside a whole "Undo", both
    // inside the banner and the banner inside the panel.
    EXPECT_EQ(panel->window()->width(), int(PanelGeometry::panelWidth));
    ASSERT_TRUE(waitFor([&] { return showsItsWholeText(banner->messageLabel()); }))
        << banner->messageLabel()->contentsRect().width() << " x " << banner->messageLabel()->contentsRect().height();
    QPushButton *undo = banner->undoButton();
    EXPECT_GE(undo->width(), undo->sizeHint().width());
    EXPECT_TRUE(banner->rect().contains(QRect(undo->mapTo(banner, QPoint(0, 0)), undo->size())));
    EXPECT_TRUE(banner->rect().contains(
        QRect(banner->messageLabel()->mapTo(banner, QPoint(0, 0)), banner->messageLabel()->size())));
    EXPECT_TRUE(panel->window()->rect().contains(QRect(banner->mapTo(panel->window(), QPoint(0, 0)), banner->size())));
    EXPECT_TRUE(panel->isPanelShown());

    clickWithTheMouse(banner->undoButton());
    // The feed can show the restore before the undo has finished its own book-keeping.
    ASSERT_TRUE(waitFor([&] {
        return !inTrash(store, shot.id()) && test::feedRow(*feed, shot.id()).has_value()
            && screen->lastBatchTrashedIDs().isEmpty();
    }));
    EXPECT_FALSE(banner->isPresented());
    EXPECT_TRUE(panel->isPanelShown());
}

// A library with nothing in it, and one whose last screenshot went to the Trash, show the empty
// state on the panel, never a blank feed.
TEST(FeedTrashUndoX11, AnEmptyLibraryAndOneWhoseLastScreenshotWentToTheTrashShowTheEmptyState)
{
    std::unique_ptr<TrayApplication> app(test::launchTrayApplicationWithoutBus());
    ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    ScreenshotStore &store = *app->services()->store();
    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    panel->slideIn(false);
    ASSERT_TRUE(waitFor([&] {
        return panel->isPanelShown() && !panel->isAnimating() && panel->window()->windowHandle()->isExposed();
    }));
    FeedScreen *screen = panel->window()->feed();
    const auto showsTheEmptyState = [&] {
        QWidget *card = screen->stateCard();
        return screen->feedArea() == FeedArea::noScreenshots && card->isVisible()
            && !card->visibleRegion().isEmpty() && card->accessibleName() == QStringLiteral("No Screenshots Yet");
    };
    EXPECT_TRUE(waitFor(showsTheEmptyState)) << int(screen->feedArea());

    const Screenshot shot = test::sampleScreenshot(982);
    test::wait(store.batchUpsert({ shot }));
    ASSERT_TRUE(waitFor([&] { return screen->feedArea() == FeedArea::feed && !screen->stateCard()->isVisible(); }));
    ASSERT_TRUE(test::wait(store.trash(shot.id(), QStringLiteral("test"))));
    EXPECT_TRUE(waitFor(showsTheEmptyState)) << int(screen->feedArea());

    // Kept private: out of the feed as well.
    const Screenshot kept = test::sampleScreenshot(983);
    test::wait(store.batchUpsert({ kept }));
    ASSERT_TRUE(waitFor([&] { return screen->feedArea() == FeedArea::feed && !screen->stateCard()->isVisible(); }));
    ASSERT_TRUE(test::wait(store.markPrivate(kept.id(), true)));
    EXPECT_TRUE(waitFor(showsTheEmptyState)) << int(screen->feedArea()) << " " << store.totalSourceCount();
}
