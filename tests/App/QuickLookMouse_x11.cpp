// The preview (Quick Look) and the panel worked with the mouse, on a real X server with openbox,
// clicked with xdotool where a user clicks: presses in the preview (its picture, a detected-data
// chip, "Copy" of the recognised text) leave the preview and the panel up; a drag across a
// recognised line of the picture and Ctrl+C put that line on the clipboard; after a delete from the
// panel, the toast's "Undo" clicked brings the screenshot back and leaves the panel up; a panel
// brought by the hot edge stays while the pointer is in its preview and goes once it is beyond both.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Detail/DetectedDataSection.h"
#include "tessaly/Detail/OcrTextSection.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/ScreenshotAccessibilityLabel.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/LiveTextView.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookPictureFrame.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/HotEdgeController.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastHUDCard.h"
#include "tessaly/UIKit/ToastHUDPanel.h"
#include "tessaly/UIKit/ToastHUDStack.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"
#include "tests/support/Xdotool.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

// The recognised lines of the picture below, with their boxes (normalised, origin lower left).
const QString invoiceLine = QStringLiteral("INVOICE TOTAL 1250 EUR");
const QString mailLine = QStringLiteral("Write to billing@example.com today");
const Rect invoiceBox { 0.1, 0.7, 0.5, 0.06 };
const Rect mailBox { 0.1, 0.5, 0.6, 0.06 };

// A full-screen picture (1920 x 1080) with the two lines written where their boxes say.
QImage pictureWithText()
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    for (const auto &[text, box] : { std::pair { invoiceLine, invoiceBox }, std::pair { mailLine, mailBox } }) {
        const QRectF at(box.x * 1920, (1 - box.y - box.height) * 1080, box.width * 1920, box.height * 1080);
        QFont font = painter.font();
        font.setPixelSize(int(at.height() * 0.8));
        painter.setFont(font);
        painter.drawText(at, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    return picture;
}

QPoint globalCentre(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Scrolls the preview's column until the widget is in sight, as a user scrolls to a control
// below the picture, and says whether its centre can now be clicked.
bool scrolledIntoView(QWidget *widget)
{
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up))
            area->ensureWidgetVisible(widget);
    }
    return waitFor([widget] { return widget->visibleRegion().contains(widget->rect().center()); });
}

void click(QPoint at)
{
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1") });
}

// The program with the panel shown at rest, holding one full-screen screenshot with two
// recognised lines. Not pinned: what keeps the panel up is its own rule.
class QuickLookMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The toasts as on a desktop: windows over the screen, not only entries of their model.
        qunsetenv("TESSALY_TEST_HOST");
        app.reset(test::launchTrayApplicationWithoutBus());
        ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
        AppSettings::shared().setPanelPinned(false);
        store = app->services()->store();
        // The original in the library's folder, where the records find their files.
        ASSERT_TRUE(QDir().mkpath(AppFileLocations::originalsDirectory()));
        const QString file = AppFileLocations::originalURL(QStringLiteral("full-screen-975.png"));
        ASSERT_TRUE(pictureWithText().save(file));
        shot = test::sampleScreenshot(975);
        shot.width = 1920;
        shot.height = 1080;
        shot.originalPath = file;
        test::wait(store->batchUpsert({ shot }));
        const ScreenshotStore::IndexResult lines = test::indexResultOf(
            shot, { OCRLine(invoiceLine, invoiceBox, 0.9f), OCRLine(mailLine, mailBox, 0.9f) });
        ASSERT_TRUE(test::wait(store->applyIndexResult(shot.id(), shot.contentRevision, lines)));

        panel = app->historyPanel();
        ASSERT_TRUE(panel->createWindow());
        // As the hot key and the tray show it: held while the pointer is elsewhere.
        panel->setPinned();
        panel->slideIn(false);
        ASSERT_TRUE(waitFor([&] {
            return panel->isPanelShown() && !panel->isAnimating() && panel->window()->windowHandle()->isExposed();
        }));
        feed = panel->viewModel();
        ASSERT_TRUE(waitFor([&] { return listed().has_value(); }));
        feed->selectSingle(*listed());
        panel->window()->activateWindow();
        ASSERT_TRUE(waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    }
    void TearDown() override { app.reset(); }

    std::optional<Screenshot> listed() const { return test::feedRow(*feed, shot.id()); }

    // Space on the selected row opens the preview; waits until its Live Text lies over the picture.
    void openPreview()
    {
        QListView *rows = panel->window()->feed()->feedView();
        QTest::keyClick(rows, Qt::Key_Space);
        preview = app->quickLook();
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(waitFor([&] { return preview->isShown() && preview->windowHandle()->isExposed(); }));
        live = preview->contentView()->zoomableImage()->liveTextView();
        ASSERT_TRUE(waitFor([&] {
            return live->analysis() && live->analysis()->lines.size() == 2 && !live->analysis()->items.empty()
                && live->isVisible() && live->width() > 100;
        })) << (live->analysis() ? live->analysis()->lines.size() : 99) << " "
            << (live->analysis() ? live->analysis()->items.size() : 99) << " " << live->isVisible() << " "
            << live->width() << " " << preview->preview().shownImage().isNull();
    }

    bool bothUp() const { return preview->isShown() && panel->isPanelShown(); }

    // Where a share of a recognised line stands on the screen.
    QPoint onLine(int line, double share) const
    {
        const OCRSearchHighlight::MatchBox box { live->analysis()->lines[size_t(line)].boundingBox, share, share };
        return live->mapToGlobal(live->rectOf(box).center().toPoint());
    }

    std::unique_ptr<TrayApplication> app;
    ScreenshotStore *store = nullptr;
    Screenshot shot;
    HistoryPanel *panel = nullptr;
    FeedViewModel *feed = nullptr;
    QuickLookWindow *preview = nullptr;
    LiveTextView *live = nullptr;
};

TEST_F(QuickLookMouse, APanelRevealedByTheHotEdgeStaysWhileThePointerIsInItsPreviewAndHidesBeyondIt)
{
    // Out of sight, then brought by the pointer resting at the screen's right edge.
    panel->hidePanel();
    ASSERT_TRUE(waitFor([&] { return !panel->isPanelShown() && !panel->isAnimating(); }));
    AppSettings::shared().setDesktopOnboardingDone(true);
    AppSettings::shared().setHotSideEnabled(true);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen.right()),
        QString::number(screen.top() + 150) });
    ASSERT_TRUE(waitFor([&] { return panel->isPanelShown() && !panel->isAnimating(); }));
    EXPECT_FALSE(panel->controller().panelRevealedExplicitly());
    // Moved on into the panel by the mouse: leaving it now hides it.
    test::xdotool({ QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("-60"),
        QStringLiteral("0") });
    ASSERT_TRUE(waitFor([&] { return !panel->controller().awaitingPointerEntry(); }));

    // Space on the card opens the preview beside the panel; the pointer goes into it.
    ASSERT_NO_FATAL_FAILURE(openPreview());
    const QPoint inPreview = preview->mapToGlobal(preview->rect().center());
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(inPreview.x()),
        QString::number(inPreview.y()) });
    ASSERT_TRUE(waitFor([&] { return app->hotEdge()->holdingWindow() == preview->windowHandle(); }));
    EXPECT_TRUE(bothUp());

    // Out of the preview to empty desktop, away from both: the panel goes as before.
    const QRect shown = preview->frameGeometry().united(panel->window()->frameGeometry());
    const QPoint away(shown.left() > 40 ? shown.left() - 20 : screen.left() + 10, screen.bottom() - 10);
    ASSERT_FALSE(shown.contains(away));
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(away.x()),
        QString::number(away.y()) });
    EXPECT_TRUE(waitFor([&] { return !panel->isPanelShown(); }));
    EXPECT_EQ(app->hotEdge()->holdingWindow(), nullptr);
}

TEST_F(QuickLookMouse, ThePreviewsPictureIsNamedAsItsCardIs)
{
    ASSERT_NO_FATAL_FAILURE(openPreview());
    // What a screen reader hears for the card in the panel and for the picture in the preview.
    const QString card = panel->window()->feed()->feedView()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_EQ(card, ScreenshotAccessibilityLabel::spoken(shot));
    for (QWidget *picture : { static_cast<QWidget *>(preview->contentView()->pictureFrame()),
             static_cast<QWidget *>(preview->contentView()->zoomableImage()) }) {
        SCOPED_TRACE(picture->metaObject()->className());
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(picture);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->text(QAccessible::Name), card);
    }
    QAccessibleInterface *image = QAccessible::queryAccessibleInterface(preview->contentView()->zoomableImage());
    EXPECT_EQ(image->text(QAccessible::Description), QStringLiteral("1920 by 1080 pixels"));
}

TEST_F(QuickLookMouse, PressesInThePreviewKeepItAndThePanelAndADragAcrossALineCopiesIt)
{
    ASSERT_NO_FATAL_FAILURE(openPreview());
    int hooks = 0;
    preview->setCloseHook([&hooks] { ++hooks; });

    // The picture, away from its text.
    QWidget *picture = preview->contentView()->zoomableImage()->viewport();
    click(picture->mapToGlobal(QPoint(picture->width() - 20, picture->height() - 20)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(bothUp());

    // A detected-data chip (the e-mail address copies).
    QuickLookInfoColumn *info = preview->contentView()->infoColumn();
    ASSERT_TRUE(waitFor([&] {
        auto *section = info->findChild<DetectedDataSection *>();
        return section && section->isVisible() && !section->findChildren<DetailChip *>().isEmpty()
            && section->chipButton(0)->isVisible();
    }));
    QAbstractButton *chip = info->findChild<DetectedDataSection *>()->chipButton(0);
    ASSERT_TRUE(scrolledIntoView(chip));
    click(globalCentre(chip));
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("billing@example.com"); }))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(bothUp());

    // "Copy" of the recognised text.
    auto *text = info->findChild<OcrTextSection *>();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(waitFor([&] { return text->copyButton()->isVisible(); }));
    ASSERT_TRUE(scrolledIntoView(text->copyButton()));
    click(globalCentre(text->copyButton()));
    EXPECT_TRUE(waitFor([] {
        return QGuiApplication::clipboard()->text() == invoiceLine + QLatin1Char('\n') + mailLine;
    })) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(bothUp());

    // A drag across the first line, from before its first character to past its last, then Ctrl+C.
    // The picture heads the column: back up to it first.
    for (QWidget *up = live->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up))
            area->verticalScrollBar()->setValue(0);
    }
    ASSERT_TRUE(waitFor([&] { return live->visibleRegion().contains(live->mapFromGlobal(onLine(0, 0))); }));
    const QPoint from = onLine(0, 0) - QPoint(1, 0);
    const QPoint to = onLine(0, 1) + QPoint(2, 0);
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(from.x()),
        QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1") });
    const QPoint middle = (from + to) / 2;
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
        QString::number(middle.y()) });
    test::xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()),
        QString::number(to.y()), QStringLiteral("mouseup"), QStringLiteral("1") });
    ASSERT_TRUE(waitFor([&] { return live->selectedText() == invoiceLine; })) << live->selectedText().toStdString();
    EXPECT_TRUE(bothUp());
    ASSERT_TRUE(waitFor([&] { return preview->isActiveWindow(); }));
    test::xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+c") });
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == invoiceLine; }))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(bothUp());
    QCoreApplication::processEvents();
    EXPECT_EQ(hooks, 0);
}

// A trash from the panel shows the feed's banner (FeedTrashUndo_x11); the preview's trash has
// the toast with Undo, which lies in a window of its own.
TEST_F(QuickLookMouse, TheToastsUndoClickedAfterATrashFromThePreviewRestoresItAndLeavesThePanelUp)
{
    ASSERT_NO_FATAL_FAILURE(openPreview());
    // The preview's Move to Trash, confirmed with the mouse.
    QToolButton *trash = preview->contentView()->trashButton();
    ASSERT_TRUE(waitFor([&] { return trash->isVisible(); }));
    click(globalCentre(trash));
    QPushButton *confirm = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (QPushButton *button : top->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Move to Trash") && button->isVisible())
                    confirm = button;
        }
        return confirm && confirm->window()->windowHandle() && confirm->window()->windowHandle()->isExposed();
    }));
    click(globalCentre(confirm));
    ASSERT_TRUE(waitFor([&] { return !listed().has_value(); }));
    EXPECT_TRUE(panel->isPanelShown());

    // The toast carries "Undo": clicked once its card has come to rest (drawn whole, where it
    // stays), the screenshot comes back and the panel stays.
    QPushButton *undo = nullptr;
    ASSERT_TRUE(waitFor([&] {
        ToastHUDPanel *toast = ToastHUD::shared().panel();
        if (!toast || !toast->isVisible() || !toast->windowHandle() || !toast->windowHandle()->isExposed())
            return false;
        const QList<ToastHUDCard *> cards = toast->stack()->cards();
        if (cards.size() != 1 || toast->stack()->opacityOf(cards.front()) < 1)
            return false;
        undo = nullptr;
        for (QPushButton *button : cards.front()->findChildren<QPushButton *>())
            if (button->accessibleName() == QStringLiteral("Undo") && button->isVisible())
                undo = button;
        // Without a compositing manager the window is cut to what it paints.
        return undo && QApplication::widgetAt(globalCentre(undo)) == undo
            && (toast->mask().isEmpty()
                || (QRegion(QRect(undo->mapTo(toast, QPoint()), undo->size())) - toast->mask()).isEmpty());
    }));
    click(globalCentre(undo));
    EXPECT_TRUE(waitFor([&] { return listed().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isPanelShown());
}

} // namespace
