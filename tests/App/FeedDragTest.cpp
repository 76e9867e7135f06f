// Drags out of the feed: what a row carries, the names the files leave under, when a press
// becomes a drag, and what a drop into another program does, through the feed screen the
// program builds.

#include "FeedScreenTestSupport.h"
#include "PrivateRuntimeFolder.h"

#include "Persistence/AppFileLocations.h"
#include "tessaly/Feed/FeedDragPayload.h"
#include "tessaly/Feed/FeedDragSource.h"
#include "tessaly/Feed/FeedRows.h"

#include <QAction>
#include <QClipboard>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

namespace tessaly::test {
namespace {

// Sets only isShared, so with true the row counts as view-only. A shared row that may still be
// edited also needs sharedCanEdit, which the caller sets itself.
Screenshot shot(int n, bool viewOnly = false)
{
    Screenshot s = sampleScreenshot(n);
    s.isShared = viewOnly;
    return s;
}

std::vector<QUuid> idsOf(const std::vector<Screenshot> &shots)
{
    std::vector<QUuid> ids;
    for (const Screenshot &s : shots)
        ids.push_back(s.id());
    return ids;
}

// Every case goes through one call that takes the id of the pressed row or stack, the feed and the
// opened stack. An empty result means that the row starts no drag.
TEST(FeedDragPayload, CarriesTheSelectionInFeedOrderAWholeStackOrTheOneShot)
{
    const Screenshot a = shot(1), b = shot(2), viewOnly = shot(3, true), c = shot(4), d = shot(5);
    Screenshot editable = shot(6, true);
    editable.sharedCanEdit = true;
    const std::vector<Screenshot> filtered { a, b, viewOnly, c, d, editable };
    // The members stand as d, c while the filtered list has c before d. The expected { d, c } for
    // the collapsed stack therefore shows that a stack keeps its own member order instead of the
    // feed's.
    const ScreenshotCluster stack(c, { d, c }, false, QUuid::createUuid());
    const ScreenshotCluster mixed(a, { a, viewOnly }, false, QUuid::createUuid());
    const ScreenshotCluster lone(b, { b }, false, QUuid::createUuid());
    // Only a has a single item here. The cases for b, viewOnly, d and editable pass a screenshot's
    // own id, which has to be found through the filtered list, while stacks are found by stableID.
    const std::vector<GridDisplayItem> items { GridDisplayItem::single(a), GridDisplayItem::cluster(stack),
        GridDisplayItem::cluster(mixed), GridDisplayItem::cluster(lone) };
    const QSet<QUuid> none;
    // Selected as d, viewOnly, a: carried in the feed's order, the view-only one left out.
    const QSet<QUuid> selection { d.id(), viewOnly.id(), a.id() };
    const QSet<QUuid> outside { QUuid::createUuid(), QUuid::createUuid() };
    struct Row {
        const char *what;
        QUuid id;
        // A reference, so the sets named in the table must outlive it. They are locals declared
        // above rows.
        const QSet<QUuid> &selected;
        std::optional<QUuid> expanded;
        std::vector<QUuid> expected;
    };
    const std::vector<Row> rows {
        { "a single row", b.id(), none, std::nullopt, { b.id() } },
        { "a view-only row", viewOnly.id(), none, std::nullopt, {} },
        { "a shared row that may be edited", editable.id(), none, std::nullopt, { editable.id() } },
        { "a row of the selection", d.id(), selection, std::nullopt, { a.id(), d.id() } },
        { "a row outside the selection", b.id(), selection, std::nullopt, { b.id() } },
        { "a selection wholly outside the feed", *outside.begin(), outside, std::nullopt, {} },
        { "a collapsed stack", stack.stableID, none, std::nullopt, { d.id(), c.id() } },
        { "a stack with a view-only member", mixed.stableID, none, std::nullopt, {} },
        { "a stack of one", lone.stableID, none, std::nullopt, {} },
        { "the opened stack", stack.stableID, none, stack.stableID, {} },
    };
    for (const Row &row : rows) {
        // The last field says whether a multi-selection is active and is true from two ids up.
        // With d, viewOnly and a selected, pressing d gives { a, d }: filtered order, without
        // viewOnly. Pressing b, which is not selected, gives b alone.
        const FeedDragPayload::Feed feed { filtered, items, row.selected, row.selected.size() > 1 };
        EXPECT_EQ(idsOf(FeedDragPayload::feedDragPayload(row.id, feed, row.expanded)), row.expected)
            << row.what;
    }
}

TEST(FeedDragPayload, RepeatedNamesGetANumber)
{
    // The set is carried through all the calls, and each name handed out is remembered in it. That
    // is why the same request gives "Shot.png", then "Shot 2.png", then "Shot 3.png". The number
    // goes before the suffix, or at the end when there is none, as with "notes 2".
    QSet<QString> used;
    EXPECT_EQ(FeedDragPayload::uniqueFileName(QStringLiteral("Shot.png"), used), QStringLiteral("Shot.png"));
    EXPECT_EQ(
        FeedDragPayload::uniqueFileName(QStringLiteral("Shot.png"), used), QStringLiteral("Shot 2.png"));
    EXPECT_EQ(
        FeedDragPayload::uniqueFileName(QStringLiteral("Shot.png"), used), QStringLiteral("Shot 3.png"));
    EXPECT_EQ(FeedDragPayload::uniqueFileName(QStringLiteral("notes"), used), QStringLiteral("notes"));
    EXPECT_EQ(FeedDragPayload::uniqueFileName(QStringLiteral("notes"), used), QStringLiteral("notes 2"));
}

// A library of three rows an hour apart (no stacks), each with a thumbnail file; the first
// two carry the same name.
struct DragFeed {
    std::vector<Screenshot> library(bool lastViewOnly)
    {
        // QImage::save does not create folders, so the thumbnail folder has to exist before the
        // first image is written.
        QDir().mkpath(AppFileLocations::thumbsDirectory());
        std::vector<Screenshot> rows;
        for (int n = 0; n < 3; ++n) {
            Screenshot s = windowRow(901 + n);
            s.createdAt = utc("2025-04-01 08:00:00.000").addSecs(3600 * n);
            s.generatedName = n < 2 ? QStringLiteral("Shot") : QStringLiteral("Other");
            // Only the newest row, n == 2, can become view-only. The two rows named "Shot" stay
            // exportable in either setup.
            s.isShared = lastViewOnly && n == 2;
            const QString path
                = QDir(AppFileLocations::thumbsDirectory()).filePath(QStringLiteral("drag-%1.png").arg(n));
            QImage image(64, 40, QImage::Format_RGB32);
            image.fill(QColor(60 * n, 90, 160));
            EXPECT_TRUE(image.save(path));
            s.thumbnailPath = path;
            rows.push_back(s);
        }
        return rows;
    }

    PrivateRuntimeFolder runtime;
};

// Drives the viewport as the pointer would: hover, press, move.
void mouse(QWidget *viewport, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    // Qt expects NoButton as the button of a move event, because no button changed. The buttons
    // that are held down travel in the separate buttons argument.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    // sendEvent delivers synchronously, so the screen has handled the event when this returns and
    // a test can check isArmed() on the next line.
    QCoreApplication::sendEvent(viewport, &event);
}

// Copies of what the drag carried, taken while the runner is being called. The tests read these
// afterwards and never touch the QDrag or its mime data once the runner has returned.
struct RecordedDrag {
    int started = 0;
    QList<QUrl> urls;
    QByteArray png;
    QPixmap pixmap;
};

class FeedDragScreen : public ::testing::Test {
protected:
    // Has to run first in each test, since the other helpers dereference fixture and finished. The
    // outcome is what the drag will report: the drop action, then whether the drop landed on one
    // of our own windows.
    void build(bool lastViewOnly, FeedDropOutcome outcome)
    {
        fixture = std::make_unique<FeedScreenFixture>(
            [this](FeedScreenNeighbours &n) { n.hidePanelAfterDropOut = [this] { ++panelHides; }; },
            feed.library(lastViewOnly), 3);
        // The runner never calls QDrag::exec, so no native drag begins and the test needs no real
        // pointer. The outcome is captured by value, but buttonHeld is read through this on each
        // call, so a test can change it after build().
        screen().dragSource()->setDragRunner(
            [this, outcome](QDrag &drag) {
                ++recorded.started;
                recorded.urls = drag.mimeData()->urls();
                recorded.png = drag.mimeData()->data(QStringLiteral("image/png"));
                recorded.pixmap = drag.pixmap();
                return outcome;
            },
            [this] { return buttonHeld; });
        // A drag whose files are ready at once ends before the test would begin to wait.
        finished = std::make_unique<QSignalSpy>(screen().dragSource(), &FeedDragSource::dragFinished);
    }
    FeedScreen &screen() { return *fixture->screen; }
    QWidget *viewport() { return fixture->view()->viewport(); }
    QPoint centreOf(int row)
    {
        // visualRect is in viewport coordinates, the same ones that mouse() takes as its local
        // position.
        return fixture->view()->visualRect(screen().feedModel()->index(row)).center();
    }
    // Hover, press and move `distance` pixels to the right; whether the move was swallowed.
    void pressAndMove(int row, double distance)
    {
        // The hover comes before the press because a press arms a drag only on the hovered row.
        // The move is purely horizontal, so distance is the full length of the path from the press
        // point.
        const QPointF at = centreOf(row);
        mouse(viewport(), QEvent::MouseMove, at, Qt::NoButton);
        mouse(viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(viewport(), QEvent::MouseMove, at + QPointF(distance, 0), Qt::LeftButton);
    }
    bool waitForDragEnd()
    {
        // Looks at the signals recorded since build(), so a drag that ended inside pressAndMove
        // still counts. The spy is never cleared, which makes this fit for one drag per test.
        return processEventsUntil([&] { return !finished->isEmpty(); });
    }
    int droppedOutToasts()
    {
        int count = 0;
        for (const auto &item : fixture->toasts.model().items())
            count += item.kind == ToastKind::droppedOut();
        return count;
    }

    // Members are destroyed in reverse order: the spy goes before the screen it listens to, and
    // the fixture goes before the feed's runtime folder.
    DragFeed feed;
    std::unique_ptr<FeedScreenFixture> fixture;
    std::unique_ptr<QSignalSpy> finished;
    RecordedDrag recorded;
    bool buttonHeld = true;
    int panelHides = 0;
};

TEST_F(FeedDragScreen, AMoveOfFourIsSwallowedPastItTheRowGoesOutAsOneFile)
{
    build(false, { Qt::CopyAction, false });
    // The limit is strict: exactly 4 pixels leaves the press armed without preparing files, and
    // 4.01 starts the drag. The second move lies only 0.01 from the first, so the distance must be
    // measured from the press point and not from the last move.
    pressAndMove(0, 4);
    EXPECT_TRUE(screen().dragSource()->isArmed()) << "a move of 4 pixels starts nothing";
    EXPECT_FALSE(screen().dragSource()->isPreparing());
    mouse(viewport(), QEvent::MouseMove, QPointF(centreOf(0)) + QPointF(4.01, 0), Qt::LeftButton);
    ASSERT_TRUE(waitForDragEnd());
    // Asserted rather than expected, because front() below is undefined on an empty list.
    ASSERT_EQ(recorded.started, 1);
    ASSERT_EQ(recorded.urls.size(), 1);
    const QString file = recorded.urls.front().toLocalFile();
    EXPECT_TRUE(file.contains(QStringLiteral("/TessalyDragExports/"))) << file.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.png, written.readAll()) << "one screenshot also goes as image/png";
    EXPECT_FALSE(recorded.pixmap.isNull());
    // Dropped into another program: one toast, and the panel may go.
    EXPECT_EQ(droppedOutToasts(), 1);
    EXPECT_EQ(panelHides, 1);
}

TEST_F(FeedDragScreen, TheSelectionGoesOutInFeedOrderUnderUniqueNames)
{
    build(false, { Qt::CopyAction, false });
    QSet<QUuid> named;
    // Collects the two rows that share the name "Shot", so that the export has a clash to resolve.
    for (const Screenshot &s : fixture->model->filtered()) {
        if (s.generatedName == QStringLiteral("Shot"))
            named.insert(s.id());
    }
    ASSERT_EQ(named.size(), 2);
    fixture->model->setMultiSelectedIDs(named);
    fixture->model->recomputeSelectionState();
    ASSERT_TRUE(fixture->model->isMultiSelecting());
    // A QSet has no fixed order, so this may be either of the two rows. The result must not depend
    // on it, since pressing any selected row carries the whole selection.
    const int row = *screen().feedModel()->rowOfScreenshot(*named.begin());
    pressAndMove(row, 12);
    ASSERT_TRUE(waitForDragEnd());
    ASSERT_EQ(recorded.urls.size(), 2);
    // The numbers follow the carried order: the first file keeps the plain name and the second
    // becomes "Shot 2.png".
    EXPECT_EQ(QFileInfo(recorded.urls[0].toLocalFile()).fileName(), QStringLiteral("Shot.png"));
    EXPECT_EQ(QFileInfo(recorded.urls[1].toLocalFile()).fileName(), QStringLiteral("Shot 2.png"));
    // Raw image/png data goes along only with a single screenshot. Several files travel as urls
    // alone.
    EXPECT_TRUE(recorded.png.isEmpty());
    // The press on a selected row did not select it alone: the drag carried the selection.
    EXPECT_TRUE(fixture->model->isMultiSelecting());
}

TEST_F(FeedDragScreen, NothingStartsWithoutTheHeldButtonOnAViewOnlyRowOrOffTheHoveredRow)
{
    build(true, { Qt::CopyAction, false });
    // The button came up while the files were prepared: a click.
    buttonHeld = false;
    pressAndMove(0, 12);
    // The button is asked about after the files are ready, so the test waits for the preparation
    // to end. Checking the counter earlier would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return !screen().dragSource()->isPreparing(); }));
    EXPECT_EQ(recorded.started, 0);
    // Held again, so that the checks below cannot pass merely because the button is up.
    buttonHeld = true;
    // A view-only row carries nothing and passes the pointer on.
    const auto &filtered = fixture->model->filtered();
    const auto viewOnly
        = std::find_if(filtered.begin(), filtered.end(), [](const Screenshot &s) { return s.isShared; });
    ASSERT_NE(viewOnly, filtered.end());
    const int viewOnlyRow = *screen().feedModel()->rowOfScreenshot(viewOnly->id());
    pressAndMove(viewOnlyRow, 12);
    EXPECT_FALSE(screen().dragSource()->isArmed());
    EXPECT_FALSE(screen().dragSource()->isPreparing());
    // A press where the hovered row is not: no drag.
    FeedRows::hoveredFeedRowID = QUuid::createUuid();
    // A bare press without the hover that pressAndMove() begins with. The hovered id is a fresh
    // one that matches no row, so the press must not arm.
    mouse(viewport(), QEvent::MouseButtonPress, centreOf(0), Qt::LeftButton);
    EXPECT_FALSE(screen().dragSource()->isArmed());
    // Lets queued work run first, so a drag started late would still show up in the counters.
    FeedFixture::settle();
    EXPECT_EQ(recorded.started, 0);
    EXPECT_EQ(droppedOutToasts(), 0);
}

TEST_F(FeedDragScreen, ACancelledDragShowsNothing)
{
    // IgnoreAction means that no target took the drop. The drag still runs and reports its end,
    // but neither the toast nor the hiding of the panel may follow.
    build(false, { Qt::IgnoreAction, false });
    pressAndMove(0, 12);
    ASSERT_TRUE(waitForDragEnd());
    EXPECT_EQ(recorded.started, 1);
    EXPECT_EQ(droppedOutToasts(), 0);
    EXPECT_EQ(panelHides, 0);
}

TEST_F(FeedDragScreen, ADropOnOurOwnWindowShowsNothing)
{
    // The same CopyAction as in the successful drop, so the second field alone has to suppress the
    // toast and the hiding of the panel.
    build(false, { Qt::CopyAction, true });
    pressAndMove(0, 12);
    ASSERT_TRUE(waitForDragEnd());
    EXPECT_EQ(recorded.started, 1);
    EXPECT_EQ(droppedOutToasts(), 0);
    EXPECT_EQ(panelHides, 0);
}

TEST_F(FeedDragScreen, AViewOnlyScreenshotIsNeitherCopiedNorSharedNorOffered)
{
    build(true, { Qt::CopyAction, false });
    const auto &filtered = fixture->model->filtered();
    const auto viewOnly
        = std::find_if(filtered.begin(), filtered.end(), [](const Screenshot &s) { return s.isShared; });
    ASSERT_NE(viewOnly, filtered.end());
    // A copy, because filtered is a reference into the model and the calls below change the
    // selection there.
    const Screenshot shot = *viewOnly;
    // Cleared first, so that urls left by an earlier test are not taken for a copy made here.
    QGuiApplication::clipboard()->clear();
    fixture->model->selectSingle(shot);
    screen().copySelection();
    FeedFixture::settle();
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    // The clipboard may hand back no mime data at all, which also counts as nothing copied.
    EXPECT_TRUE(!clipboard || !clipboard->hasUrls());
    ASSERT_FALSE(fixture->toasts.model().items().empty());
    EXPECT_EQ(fixture->toasts.model().items().back().kind,
        ToastKind::failed(QStringLiteral("Shared for viewing only")));
    screen().shareImage(shot);
    EXPECT_FALSE(screen().isPreparingShare());
    // The menu is handed over to the caller, and the unique_ptr deletes it at the end of the test.
    std::unique_ptr<QMenu> menu(screen().makeContextMenu(
        screen().feedModel()->index(*screen().feedModel()->rowOfScreenshot(shot.id()))));
    ASSERT_TRUE(menu);
    for (QAction *action : menu->actions())
        EXPECT_FALSE(action->text().contains(QStringLiteral("Image"))) << action->text().toStdString();
}

TEST(FeedDragPile, ImagesStepFourRightAndDownTheFirstOnTop)
{
    const DragImage red { [] {
                             QImage i(10, 10, QImage::Format_ARGB32);
                             i.fill(Qt::red);
                             return i;
                         }(),
        { 10, 10 } };
    const DragImage blue { [] {
                              QImage i(10, 10, QImage::Format_ARGB32);
                              i.fill(Qt::blue);
                              return i;
                          }(),
        { 10, 10 } };
    // Each image is centred four further right and down than the one before: (0,0), (4,4), (8,8).
    // The placeholder reaches furthest left, to 8 - 64 = -56, and that becomes the pixmap's edge.
    // The first image's centre, the hot spot, therefore lands at 56.
    const auto [pile, hotSpot] = FeedDragSource::pilePixmap({ red, blue, std::nullopt }, 1);
    // Frames at (-5,-5), (-1,-1) and a 128 placeholder around (8,8).
    EXPECT_EQ(hotSpot, QPoint(64 - 8, 64 - 8));
    const QImage image = pile.toImage();
    EXPECT_EQ(image.pixelColor(hotSpot), QColor(Qt::red)) << "the first is on top";
    // Red covers pixels 51 to 60 on both axes and blue 55 to 64. The point at 63 lies outside red
    // and inside blue, while the hot spot at 56 lies in both and shows which one is on top.
    EXPECT_EQ(image.pixelColor(hotSpot + QPoint(7, 7)), QColor(Qt::blue));
}

TEST(FeedScreenHint, TheMultiSelectionHintGoesByItselfAfterFourSecondsAndLetsClicksThrough)
{
    FeedScreenFixture f;
    f.settings->setDesktopMultiSelectionHintShown(false);
    // Hidden first, so that the visibility checked below can only come from the offer.
    f.screen->multiSelectionHint()->hide();
    f.screen->offerMultiSelectionHint(2);
    QWidget *hint = f.screen->multiSelectionHint();
    ASSERT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The clock is moved by hand to either side of the limit: 3999 ms leaves the hint up, and one
    // more makes the full 4000. Settling in between gives a timer that fires too early the chance
    // to show itself.
    f.clock.advance(std::chrono::milliseconds(3999));
    FeedFixture::settle();
    EXPECT_TRUE(hint->isVisible());
    f.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return !hint->isVisible(); }));
}

} // namespace
} // namespace tessaly::test
