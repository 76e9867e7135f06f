/*
 * Drives a complete feed screen with key presses, mouse clicks and direct calls, and checks what
 * the user would see together with what the model, the store and the recording neighbours were
 * told. Tests of the screen build their own FeedScreenFixture, whose clock moves only when told,
 * so pauses such as the one after typing a search are stepped over with advance(). Loading,
 * decoding, saving and exporting finish through the event loop, which is why a test acts first and
 * then waits on a condition before checking. Neighbours passed into the fixture, such as a share
 * picker, a pasteboard or a progress source, are declared before it so that they outlive the
 * screen. The sharing tests add a library with real picture files and a counter of panel holds,
 * which has to balance once a share is over.
 */
#include "FeedScreenTestSupport.h"

#include "tessaly/Feed/ExpandedGroupFrame.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedEditImage.h"
#include "tessaly/Feed/FeedEditorWindow.h"
#include "tessaly/Feed/FeedQuickLook.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedSharePicker.h"
#include "tessaly/Feed/StackCollapseControl.h"
#include "ManualProgressSource.h"
#include "PanelHoldCounter.h"
#include "StoreTrashFakes.h"
#include "tessaly/Feed/UploadProgressStrip.h"
#include "tessaly/App/AppSettings.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/DotGridBackground.h"
#include "tessaly/UIKit/TrashUndoBanner.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

TEST(FeedScreen, ShowsTheLibraryOldestFirstInStacksAndPaintsWithoutImages)
{
    FeedScreenFixture f;
    FeedListModel *model = f.screen->feedModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_TRUE(model->index(row).data(FeedListModel::IsStackRole).toBool()) << row;
        EXPECT_EQ(model->index(row).data(FeedListModel::MemberCountRole).toInt(), perStack);
    }
    // Rows run from old to new, so row 0 is the oldest stack and row stackCount - 1 the newest.
    // Many tests below rely on this when they take the last row for the newest screenshot.
    EXPECT_LT(model->itemAt(0)->coverScreenshot().createdAt, model->itemAt(stackCount - 1)->coverScreenshot().createdAt);
    EXPECT_TRUE(model->index(0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("stack of 3")));
    // The newest end is in view, and cells without thumbnails paint their placeholder.
    ASSERT_TRUE(test::processEventsUntil([&] { return f.view()->indexAt(QPoint(20, f.view()->viewport()->height() - 20)).row() == stackCount - 1; }));
    // grab() paints the widget synchronously, so the delegate draws the cells in view during this
    // call although no image file stands behind them.
    const QImage shot = f.screen->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST(FeedScreen, TypingInTheSearchFieldFiltersAndEscapeClearsIt)
{
    FeedScreenFixture f;
    QLineEdit *search = f.screen->searchField();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("invoice"));
    // The model takes the text with each keystroke, whereas the rows change after the pause. The
    // two are checked apart: the query here, the unchanged row count before the clock moves, the
    // new count after it.
    EXPECT_EQ(f.model->searchQuery(), QStringLiteral("invoice"));
    // Until the pause the feed keeps its previous result.
    FeedFixture::settle();
    EXPECT_EQ(f.screen->feedModel()->rowCount(), stackCount);
    f.clock.advance(700ms);
    // Rounded up, because the matches are counted from the first stack at steps of twenty: 40
    // stacks give 59 / 20 = 2 rows, 41 give 3. The values streamed after the assertion show which
    // stage the filtering had reached if the wait runs out.
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedModel()->rowCount() == (stackCount + 19) / 20; }))
        << f.screen->feedModel()->rowCount() << " filtered " << f.model->filtered().size() << " store "
        << f.store->allLoaded().size() << " query " << f.store->searchQuery().toStdString() << " transitioning "
        << f.model->isQueryTransitioning() << " updating " << f.store->isFilterUpdating();
    // A search shows single screenshots, in the store's order.
    EXPECT_FALSE(f.screen->feedModel()->index(0).data(FeedListModel::IsStackRole).toBool());

    // Escape in the field clears the search and gives the feed the focus.
    f.key(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(f.model->searchQuery().isEmpty());
    // Clearing the query is immediate, but the stacks return once the store has filtered again, so
    // the row count is waited for instead of read.
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedModel()->rowCount() == stackCount; }));
}

TEST(FeedScreen, KeysMoveTheSelectionAndShortcutsStayOutOfTheSearchField)
{
    FeedScreenFixture f;
    QListView *view = f.view();
    f.key(view, Qt::Key_End);
    const QUuid newest = f.screen->feedModel()->itemAt(stackCount - 1)->coverScreenshot().id();
    ASSERT_TRUE(f.model->selectedShot().has_value());
    // Selecting a closed stack means selecting its cover, so the selected id is compared with the
    // cover of the row the key should have reached.
    EXPECT_EQ(f.model->selectedShot()->id(), newest);
    f.key(view, Qt::Key_Up);
    EXPECT_EQ(f.model->selectedShot()->id(), f.screen->feedModel()->itemAt(stackCount - 2)->coverScreenshot().id());
    f.key(view, Qt::Key_Home);
    EXPECT_EQ(f.model->selectedShot()->id(), f.screen->feedModel()->itemAt(0)->coverScreenshot().id());
    f.key(view, Qt::Key_Space);
    EXPECT_EQ(f.previews.size(), 1u);

    // Ctrl+A selects all; Escape leaves the multi-selection.
    f.key(view, Qt::Key_A, Qt::ControlModifier);
    // Screenshots are counted, not rows: the hidden members of closed stacks are selected too.
    // With 3 per stack, 40 rows would give 120 ids. The single selection then rests on the last
    // screenshot of the filtered list.
    EXPECT_EQ(f.model->multiSelectedIDs().size(), stackCount * perStack);
    EXPECT_EQ(f.model->selectedShot()->id(), f.model->filtered().back().id());
    f.key(view, Qt::Key_Escape);
    EXPECT_FALSE(f.model->isMultiSelecting());

    // While the search field has focus the shortcuts do nothing in the feed.
    f.screen->searchField()->setFocus();
    // In a line edit Ctrl+A is the field's own select-all. The feed must leave the key alone here,
    // or editing a search would select the library.
    f.key(f.screen->searchField(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(f.model->isMultiSelecting());
}

// The opened stack's frame as drawn in its row now.
ExpandedGroupFrame shownFrame(FeedScreenFixture &f, int row)
{
    // Worked out afresh from the row's item and its present rectangle, in viewport coordinates. A
    // frame kept across a scroll or a change of layout has old positions, so tests ask again
    // before they click. The row must exist and lie in the list's layout.
    return FeedCellDelegate::expandedFrame(
        *f.screen->feedModel()->itemAt(row), f.view()->visualRect(f.screen->feedModel()->index(row)));
}

TEST(FeedScreen, AStackOpensInPlaceInATallerRowWhoseMembersSelectOnTheirOwn)
{
    FeedScreenFixture f;
    FeedListModel *model = f.screen->feedModel();
    const int row = stackCount - 1;
    const QModelIndex index = model->index(row);
    // Mouse events go to viewport positions, so the row has to be in view before its rectangle is
    // used for a click. The closed height is kept to prove at the end that the row shrinks back to
    // exactly what it was.
    f.view()->scrollTo(index);
    const int closedHeight = f.view()->visualRect(index).height();
    QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.view()->visualRect(index).center());
    ASSERT_EQ(f.screen->expandedClusterID(), model->itemAt(row)->id());
    EXPECT_TRUE(f.previews.empty()); // a stack opens rather than previewing its cover
    EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("opened stack of 3")));

    // The row grows to the frame: the control's strip, three cards, their gaps and margins.
    ExpandedGroupFrame frame = shownFrame(f, row);
    const QRect opened = f.view()->visualRect(index);
    EXPECT_GT(opened.height(), closedHeight);
    // The frame's height is fractional and the row's is whole, so it is rounded up before the
    // margin is added: a frame of 300.2 gives 301 plus the margin. Rounding down would cut off the
    // frame's last line of pixels.
    EXPECT_EQ(opened.height(), int(std::ceil(frame.frame.height())) + FeedCellDelegate::margin);
    StackCollapseControl *control = f.screen->collapseControl();
    ASSERT_TRUE(test::processEventsUntil([&] { return control->isVisible(); }));
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Collapse stack"));
    // toAlignedRect() gives the smallest whole-pixel rectangle that contains the fractional one,
    // so the button covers all of the space the frame sets aside for it.
    EXPECT_EQ(control->geometry(), frame.control.toAlignedRect());

    // A click on a member's card selects that member alone; Ctrl adds another member.
    const std::vector<Screenshot> members = frame.membersInOrder();
    // Stops the test here if a member is lacking, since members[2] is read below without a check.
    ASSERT_EQ(members.size(), size_t(perStack));
    // The first card of the first column is also members[0], the second members[1]. The test thus
    // covers two things: where the cards lie and the order in which the frame lists them.
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, frame.columns[0][0].rect.center().toPoint());
    ASSERT_TRUE(f.model->selectedShot().has_value());
    EXPECT_EQ(f.model->selectedShot()->id(), members[0].id());
    EXPECT_FALSE(f.model->isMultiSelecting());
    EXPECT_TRUE(index.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("(selected)")));
    // Fetched again because the selection has just changed and the next click needs the card's
    // present place.
    frame = shownFrame(f, row);
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, Qt::ControlModifier, frame.columns[0][1].rect.center().toPoint());
    EXPECT_TRUE(f.model->multiSelectedIDs().contains(members[1].id()));
    EXPECT_FALSE(f.model->multiSelectedIDs().contains(members[2].id()));
    EXPECT_EQ(f.screen->expandedClusterID(), model->itemAt(row)->id());

    // A click in the space between two cards closes the stack.
    frame = shownFrame(f, row);
    const QRectF first = frame.columns[0][0].rect;
    // The point lies on the first card's centre line, 14 pixels below its bottom edge. The gap to
    // the next card has to be larger than that; with a smaller one the click would select the
    // second card and leave the stack open.
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, QPoint(int(first.center().x()), int(first.bottom()) + 14));
    EXPECT_FALSE(f.screen->expandedClusterID().has_value());
    EXPECT_EQ(f.view()->visualRect(index).height(), closedHeight);
    EXPECT_FALSE(control->isVisible());
}

TEST(FeedScreen, KeysOpenAStackStepThroughItsMembersAndCloseIt)
{
    FeedScreenFixture f;
    QListView *view = f.view();
    FeedListModel *model = f.screen->feedModel();
    const int row = stackCount - 1;
    f.key(view, Qt::Key_End);
    // Read before the stack opens, to learn at which member the keyboard starts; the cover need
    // not be the first in the frame's order.
    const QUuid cover = f.model->selectedShot()->id();
    f.key(view, Qt::Key_Right);
    ASSERT_EQ(f.screen->expandedClusterID(), model->itemAt(row)->id());

    // Up and Down step through the open stack's members; Home and End leave it alone.
    const std::vector<Screenshot> members = shownFrame(f, row).membersInOrder();
    // Gives perStack when the id is not among the members, because find_if then returns end(). The
    // assertion on `start` turns that into a failure before it can serve as an index.
    const auto position = [&](const QUuid &id) {
        return int(std::find_if(members.begin(), members.end(), [&](const Screenshot &m) { return m.id() == id; })
            - members.begin());
    };
    const int start = position(cover);
    ASSERT_LT(start, perStack);
    f.key(view, Qt::Key_Up);
    // Steps stop at the ends instead of wrapping. With three members, a start at 0 stays at 0 on
    // Up and goes to 1 on Down; a start at 2 goes to 1 and back to 2.
    const int up = std::max(start - 1, 0);
    EXPECT_EQ(f.model->selectedShot()->id(), members[size_t(up)].id());
    f.key(view, Qt::Key_Down);
    EXPECT_EQ(f.model->selectedShot()->id(), members[size_t(std::min(up + 1, perStack - 1))].id());
    const QUuid before = f.model->selectedShot()->id();
    f.key(view, Qt::Key_Home);
    EXPECT_EQ(f.model->selectedShot()->id(), before);
    EXPECT_TRUE(f.screen->expandedClusterID().has_value());

    // Escape closes the open stack (with no multi-selection to leave first); Left does too.
    f.key(view, Qt::Key_Escape);
    EXPECT_FALSE(f.screen->expandedClusterID().has_value());
    f.key(view, Qt::Key_Right);
    EXPECT_TRUE(f.screen->expandedClusterID().has_value());
    f.key(view, Qt::Key_Left);
    EXPECT_FALSE(f.screen->expandedClusterID().has_value());

    // The collapse control is a button reached with the keyboard: Space on it closes the stack
    // and the feed takes the focus back.
    f.key(view, Qt::Key_Right);
    StackCollapseControl *control = f.screen->collapseControl();
    // A hidden widget cannot take the keyboard focus, so the control must have appeared before
    // setFocus(), or the Space below would test nothing about reaching it by keyboard.
    ASSERT_TRUE(test::processEventsUntil([&] { return control->isVisible(); }));
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
    control->setFocus(Qt::TabFocusReason);
    f.key(control, Qt::Key_Space);
    EXPECT_FALSE(f.screen->expandedClusterID().has_value());
    EXPECT_TRUE(view->hasFocus());
}

TEST(FeedScreen, ThePreviewOpensOnItsRowFollowsTheSelectionAndClosesOnASecondOpen)
{
    FeedScreenFixture f;
    QListView *view = f.view();
    FeedListModel *model = f.screen->feedModel();
    f.key(view, Qt::Key_End);
    const QUuid newest = f.model->selectedShot()->id();
    f.key(view, Qt::Key_Space);
    ASSERT_EQ(f.previews, std::vector<QUuid> { newest });
    // The anchor is optional, and it is dereferenced just below.
    ASSERT_TRUE(f.quickLook.anchors.back().has_value());
    // Anchored on the row, in screen coordinates.
    const QRect row = view->visualRect(model->index(stackCount - 1));
    // The list knows the row's rectangle relative to its viewport, while the preview is a window
    // of its own and needs a place on the screen. The corner is converted and the size kept.
    EXPECT_EQ(*f.quickLook.anchors.back(), QRect(view->viewport()->mapToGlobal(row.topLeft()), row.size()));
    EXPECT_EQ(f.model->previewShot()->id(), newest);

    // While shown, moving the selection takes the preview along, as does its own navigation.
    f.key(view, Qt::Key_Up);
    const QUuid above = model->itemAt(stackCount - 2)->coverScreenshot().id();
    EXPECT_EQ(f.previews.back(), above);
    // A step of 1 goes towards the newer end: the selection stood one row above the last, and the
    // step brings it back there. The screen moves the selection and the shown screenshot together.
    f.quickLook.actions.navigate(1);
    EXPECT_EQ(f.model->selectedShot()->id(), newest);
    EXPECT_EQ(f.previews.back(), newest);

    // The same screenshot opened again closes the preview, as the program.
    f.key(view, Qt::Key_Space);
    EXPECT_FALSE(f.quickLook.shown);
    // Closes asked for by the feed are counted apart from those made by the user, since the two
    // reach the feed by different ways: here the feed acts itself, further down userCloses() makes
    // it learn of the close through its hook.
    EXPECT_EQ(f.quickLook.programCloses, 1);
    EXPECT_FALSE(f.model->previewShot().has_value());
    // Closed, moving the selection does not open it.
    const size_t opened = f.previews.size();
    f.key(view, Qt::Key_Up);
    EXPECT_EQ(f.previews.size(), opened);

    // A close by the user runs the hook, and the feed forgets its preview.
    f.key(view, Qt::Key_Space);
    ASSERT_TRUE(f.model->previewShot().has_value());
    f.quickLook.userCloses();
    EXPECT_FALSE(f.model->previewShot().has_value());

    // Typing a search closes a shown preview.
    f.key(view, Qt::Key_Space);
    ASSERT_TRUE(f.quickLook.shown);
    f.screen->searchField()->setFocus();
    // One letter is enough, and the clock is not moved: the preview closes on the typing itself,
    // not when the filtered result arrives.
    QTest::keyClicks(f.screen->searchField(), QStringLiteral("x"));
    EXPECT_FALSE(f.quickLook.shown);
    EXPECT_FALSE(f.model->previewShot().has_value());
}

TEST(FeedScreen, EscapeClosesAShownPreviewAndOnlyThenReachesThePanel)
{
    FeedScreenFixture f;
    QListView *view = f.view();
    // What the feed leaves goes up to the window, where the panel's own Escape would hide it.
    struct ReachesTheWindow : QObject {
        int escapes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                ++escapes;
            // Returning false lets the event continue, so the filter counts without changing who
            // handles the key.
            return false;
        }
    } window;
    f.screen->window()->installEventFilter(&window);
    // Compares the count around a single key press: unchanged means that the feed accepted the
    // key. With a preview open that is expected; with nothing left to close the count must rise by
    // one.
    const auto escapeTakenByTheFeed = [&] {
        const int before = window.escapes;
        f.key(view, Qt::Key_Escape);
        return window.escapes == before;
    };
    f.key(view, Qt::Key_End);
    f.key(view, Qt::Key_Space);
    ASSERT_TRUE(f.quickLook.shown);
    const int closes = f.quickLook.programCloses;
    // The first Escape closes the preview and goes no further: the panel would hide on it.
    EXPECT_TRUE(escapeTakenByTheFeed());
    EXPECT_FALSE(f.quickLook.shown);
    EXPECT_EQ(f.quickLook.programCloses, closes + 1);
    EXPECT_FALSE(f.model->previewShot().has_value());
    EXPECT_TRUE(view->hasFocus());
    // With nothing of the feed's left to close, Escape is the panel's.
    EXPECT_FALSE(escapeTakenByTheFeed());
}

// The size is the picture's mark, as all of them have the same colour: later checks compare the
// editor's base with it to learn which file was opened. The format follows from the name's suffix.
// A failed save is reported, but the path is returned all the same.
QString writeImage(const QTemporaryDir &dir, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// The order of choice is walked from the top by taking away one candidate at a time: the
// background file, the original, the high thumbnail, the thumbnail, and at last nothing. The two
// thumbnails are the ones marked as a preview.
TEST(FeedEditImage, TheBackgroundFileBesideTheOriginalWinsAThumbnailStandsInWithoutOne)
{
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("shot.png"));
    // The name is derived by putting "bg" before the suffix, without a look at the disk; neither
    // file exists yet at this line.
    EXPECT_EQ(FeedEditImage::backgroundSibling(original), dir.filePath(QStringLiteral("shot.bg.png")));
    Screenshot s(QUuid::createUuid());
    s.thumbnailPath = dir.filePath(QStringLiteral("thumb.png"));
    s.originalPath = original;
    EXPECT_EQ(FeedEditImage::choose(s).path, original); // the original file's presence is the decode's to find
    EXPECT_FALSE(FeedEditImage::choose(s).isPreview);
    // Nothing in the screenshot changes here, just the folder. That the choice changes with it
    // shows that choose() looks for the background file on disk at each call.
    writeImage(dir, QStringLiteral("shot.bg.png"), QSize(4, 4));
    EXPECT_EQ(FeedEditImage::choose(s).path, dir.filePath(QStringLiteral("shot.bg.png")));
    // The background file is still there, but its name is derived from the original's path. Once
    // that path is gone it cannot be found, and the choice falls to the thumbnails.
    s.originalPath.reset();
    s.hiThumbPath = dir.filePath(QStringLiteral("hi.png"));
    EXPECT_EQ(FeedEditImage::choose(s).path, s.hiThumbPath);
    EXPECT_TRUE(FeedEditImage::choose(s).isPreview);
    s.hiThumbPath.reset();
    EXPECT_EQ(FeedEditImage::choose(s).path, s.thumbnailPath);
    s.thumbnailPath.reset();
    EXPECT_FALSE(FeedEditImage::choose(s).path.has_value());
}

TEST(FeedScreen, EditingOpensTheChosenImageAndAsksBeforeEditingAThumbnail)
{
    FeedScreenFixture f;
    QTemporaryDir dir;
    // A copy whose paths are changed for this test. It is passed straight to the screen, so the
    // library's own row never learns of the temporary files.
    Screenshot shot = f.model->filtered().back();
    shot.originalPath = writeImage(dir, QStringLiteral("original.png"), QSize(40, 30));
    // Three sizes tell the candidates apart: 20x10 for the background file, 40x30 for the original
    // and, later, 8x6 for the thumbnail.
    writeImage(dir, QStringLiteral("original.bg.png"), QSize(20, 10));

    // From the preview: the preview closes as the program, and the feed forgets it.
    f.key(f.view(), Qt::Key_End);
    f.key(f.view(), Qt::Key_Space);
    ASSERT_TRUE(f.quickLook.shown);
    f.quickLook.actions.edit(shot);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.editor.opened.size() == 1; }));
    EXPECT_EQ(f.editor.bases.back(), QSize(20, 10)); // the edited-background file
    EXPECT_EQ(f.quickLook.programCloses, 1);
    EXPECT_FALSE(f.model->previewShot().has_value());

    // With the background file out of the way the same screenshot has to open on its original,
    // which shows that the choice is made anew for each edit.
    QFile::remove(dir.filePath(QStringLiteral("original.bg.png")));
    f.screen->editShot(shot, false);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.editor.opened.size() == 2; }));
    EXPECT_EQ(f.editor.bases.back(), QSize(40, 30));

    // Only a thumbnail: the user is asked first, and the editor opens on "Edit Preview".
    Screenshot thumbOnly = shot;
    thumbOnly.originalPath.reset();
    thumbOnly.thumbnailPath = writeImage(dir, QStringLiteral("thumb.png"), QSize(8, 6));
    f.screen->editShot(thumbOnly, false);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.screen->gridAlert().has_value(); }));
    EXPECT_EQ(f.screen->gridAlert()->title, QStringLiteral("Original Not Available"));
    EXPECT_EQ(f.screen->gridAlert()->actionTitle, QStringLiteral("Edit Preview"));
    EXPECT_EQ(f.editor.opened.size(), 2u);
    // Runs what the alert's button would run. The editor is open when the call returns, as the
    // picture has been read before the question was asked, so no wait follows.
    f.screen->gridAlert()->action();
    EXPECT_EQ(f.editor.bases.back(), QSize(8, 6));

    struct Case {
        std::optional<QString> original;
        const char *message;
    };
    // Two ways to have no image: no path at all, and a path whose file is gone. The first fails
    // when choosing, the second when reading the file, and the messages keep them apart.
    for (const Case &c : { Case { std::nullopt, "The image file could not be found." },
             Case { dir.filePath(QStringLiteral("gone.png")), "The image could not be opened." } }) {
        Screenshot broken = shot;
        broken.originalPath = c.original;
        broken.thumbnailPath.reset();
        f.screen->editShot(broken, false);
        // Waits for the message and not just for an alert, because the alert of the step before
        // may still be set and would end the wait too early.
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return f.screen->gridAlert() && f.screen->gridAlert()->message == QLatin1String(c.message); }));
        EXPECT_EQ(f.screen->gridAlert()->title, QStringLiteral("Couldn't Open Image"));
    }
    EXPECT_EQ(f.editor.opened.size(), 3u);

    // From a row, a screenshot shared with the user to view only is not opened.
    Screenshot viewOnly = shot;
    viewOnly.isShared = true;
    viewOnly.sharedCanEdit = false;
    f.screen->editShot(viewOnly, false);
    // Nothing is expected to happen, so there is no condition to wait for. Events are given time
    // to run instead; an editor opened late would then show in the count.
    FeedFixture::settle();
    EXPECT_EQ(f.editor.opened.size(), 3u);
}

TEST(FeedScreen, AnEditedSaveToastsAndRevealsThePanelUnchangedStrokesCloseQuietlyACropResizesTheRow)
{
    FeedScreenFixture f;
    QTemporaryDir dir;
    Screenshot shot = f.model->filtered().back();
    shot.originalPath = writeImage(dir, QStringLiteral("original.png"), QSize(40, 30));
    f.screen->editShot(shot, false);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.editor.opened.size() == 1; }));
    int finished = 0;
    int abandoned = 0;
    // Plays the editor's part at the end of a save: it counts the call and reports back through
    // onSaveFinished, on which the screen brings the panel back. Without that report the count of
    // reveals would stay at 0.
    const std::function<void()> finish = [&] {
        ++finished;
        f.editor.callbacks.onSaveFinished();
    };
    const std::function<void()> abandon = [&] { ++abandoned; };

    // The strokes it had (none): closes without saving or a toast.
    f.editor.callbacks.onSave({}, false, std::nullopt, abandon, finish);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(f.panelReveals, 1);
    EXPECT_TRUE(f.toasts.model().items().empty());

    const Stroke pen(QUuid::createUuid(), { { 0.05, 0.1, 1 }, { 0.15, 0.12, 1 } }, CodableColor { 1, 0, 0, 1 }, 3,
        Stroke::Tool::pen);
    f.editor.callbacks.onSave({ pen }, false, std::nullopt, abandon, finish);
    // A changed drawing is written in the background, so finish comes later than the call. The
    // toast belongs to this path alone, which is why exactly one is expected after two saves.
    ASSERT_TRUE(test::processEventsUntil([&] { return finished == 2; }));
    ASSERT_EQ(f.toasts.model().items().size(), 1u);
    EXPECT_EQ(f.toasts.model().items().back().kind, ToastKind::saved());
    EXPECT_EQ(f.panelReveals, 2);
    EXPECT_EQ(abandoned, 0);

    // A baked crop writes the new size at once, and the feed's row follows it.
    f.editor.callbacks.onCropBaked(1000, 2000);
    ASSERT_TRUE(runUntilAdvancing(f, [&] {
        const auto &feed = f.model->filtered();
        // Looked up by id instead of by position, because the store may deliver a new list while
        // the change goes through.
        return std::any_of(feed.begin(), feed.end(),
            [&](const Screenshot &s) { return s.id() == shot.id() && s.width == 1000 && s.height == 2000; });
    }));
}

TEST(FeedScreen, AnOpenStackClosesWhenASearchTurnsStackingOff)
{
    FeedScreenFixture f;
    // Opened by its id, not by its row: the id is what the screen remembers, and the test is about
    // what happens to it when the rows are rebuilt as single screenshots.
    f.screen->expandStack(f.screen->feedModel()->itemAt(0)->id());
    ASSERT_TRUE(f.screen->expandedClusterID().has_value());
    f.screen->searchField()->setFocus();
    QTest::keyClicks(f.screen->searchField(), QStringLiteral("invoice"));
    f.clock.advance(700ms);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedModel()->rowCount() == (stackCount + 19) / 20; }));
    EXPECT_FALSE(f.screen->expandedClusterID().has_value());
    EXPECT_FALSE(f.screen->collapseControl()->isVisible());
}

TEST(FeedScreen, DeleteAsksThenTrashesTheSelectedStacksAndUndoBringsThemBack)
{
    FeedScreenFixture f;
    const int total = stackCount * perStack;
    // Ctrl on a closed stack takes in all its members. Two stacks of three make the 6 that the
    // dialog, the size of the feed and the banner have to agree on.
    f.clickRow(stackCount - 1, Qt::ControlModifier);
    f.clickRow(stackCount - 2, Qt::ControlModifier);
    EXPECT_EQ(f.model->allSelectedIDs().size(), 2 * perStack); // two whole stacks
    f.key(f.view(), Qt::Key_Delete);
    // The cast gives null when no dialog is up or when it is of another type, so the assertion
    // after it covers both. Nothing has been moved to the Trash until the destructive button is
    // clicked.
    auto *dialog = qobject_cast<ConfirmationDialog *>(f.screen->trashConfirmation());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Move 6 screenshots to Trash?"));
    dialog->destructiveButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return f.model->filtered().size() == size_t(total - 6); }));
    EXPECT_TRUE(f.screen->undoBanner()->isPresented());
    EXPECT_EQ(f.screen->undoBanner()->message(), QStringLiteral("Moved 6 screenshots to Trash"));
    EXPECT_TRUE(f.model->multiSelectedIDs().isEmpty());

    f.screen->undoBanner()->undoButton()->click();
    // The feed can show the last restore before the undo has finished its own book-keeping.
    ASSERT_TRUE(runUntilAdvancing(f, [&] {
        // Both conditions are needed: the feed's size shows that the rows are back, the empty
        // batch that the undo itself has finished. Ending the test on the first alone could tear
        // down the screen while the undo is still at work.
        return f.model->filtered().size() == size_t(total) && f.screen->lastBatchTrashedIDs().isEmpty();
    }));
}

// One screenshot moved to the Trash from the panel, by the Delete key or by a row's "Move to
// Trash", asks first, then shows the banner in the panel (not a toast), whose Undo brings it back.
TEST(FeedScreen, OneScreenshotTrashedFromThePanelShowsTheBannerWhoseUndoBringsItBack)
{
    for (const bool byKey : { true, false }) {
        SCOPED_TRACE(byKey ? "Delete key" : "row menu");
        // Four screenshots an hour apart: four rows of one screenshot each.
        std::vector<Screenshot> library;
        // Creation times run from 08:00 for n = 0 to 11:00 for n = 3. At an hour's distance the
        // screenshots are not stacked, so a row stands for one screenshot.
        for (int n = 0; n < 4; ++n) {
            Screenshot s = windowRow(700 + n);
            s.createdAt = utc("2025-04-01 08:00:00.000").addSecs(3600 * n);
            library.push_back(s);
        }
        FeedScreenFixture f({}, library, 4);
        // Made anew in each pass, so that the counts of exactly one further down speak of this
        // pass and not of both.
        AnalyticsCapture analytics;
        const QModelIndex newest = f.screen->feedModel()->index(0);
        const QUuid id = f.screen->feedModel()->itemAt(0)->coverScreenshot().id();
        if (byKey) {
            f.clickRow(0);
            f.key(f.view(), Qt::Key_Delete);
        } else {
            // The caller owns the menu. The pointer lives to the end of this branch, which is long
            // enough, as trigger() has opened the confirmation by then.
            std::unique_ptr<QMenu> menu(f.screen->makeContextMenu(newest));
            QAction *trash = nullptr;
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Move to Trash"))
                    trash = action;
            ASSERT_NE(trash, nullptr);
            trash->trigger();
        }
        auto *dialog = qobject_cast<ConfirmationDialog *>(f.screen->trashConfirmation());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Move to Trash?"));
        dialog->destructiveButton()->click();
        ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == 3u; }));
        ASSERT_TRUE(f.screen->undoBanner()->isPresented());
        EXPECT_EQ(f.screen->undoBanner()->message(), QStringLiteral("Moved 1 screenshot to Trash"));
        // Undo restores the ids of the last batch, so the set has to hold this screenshot and no
        // other.
        EXPECT_EQ(f.screen->lastBatchTrashedIDs(), QSet<QUuid> { id });
        EXPECT_TRUE(f.toasts.model().items().empty());
        const auto trashed = analytics.events(QStringLiteral("screenshot_trashed"));
        ASSERT_EQ(trashed.size(), 1);
        EXPECT_EQ(trashed[0].value(QStringLiteral("count")), QStringLiteral("1"));
        EXPECT_EQ(trashed[0].value(QStringLiteral("bulk")), QStringLiteral("false"));

        f.screen->undoBanner()->undoButton()->click();
        // The banner goes away with the click, whereas the restore takes its time; the first is
        // checked at once and the second waited for.
        EXPECT_FALSE(f.screen->undoBanner()->isPresented());
        ASSERT_TRUE(runUntilAdvancing(f, [&] {
            return f.model->filtered().size() == 4u && f.screen->lastBatchTrashedIDs().isEmpty();
        }));
        const auto restored = analytics.events(QStringLiteral("screenshot_restored"));
        ASSERT_EQ(restored.size(), 1);
        EXPECT_EQ(restored[0].value(QStringLiteral("count")), QStringLiteral("1"));
    }
}

TEST(FeedScreen, ThePreviewsTrashShowsAToastWhoseUndoBringsTheScreenshotBack)
{
    FeedScreenFixture f;
    AnalyticsCapture analytics;
    const int total = stackCount * perStack;
    f.key(f.view(), Qt::Key_End);
    f.key(f.view(), Qt::Key_Space);
    ASSERT_TRUE(f.quickLook.shown);
    ASSERT_TRUE(f.quickLook.actions.trash);
    // Copied before trashing, because the trash action can change or empty the previewed
    // screenshot while the id is still needed afterwards.
    const Screenshot shown = *f.model->previewShot();
    f.quickLook.actions.trash(shown);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.toasts.model().items().size() == 1; }));
    // Also a copy, so the handler can be called later even if the list of toasts has changed in
    // the meantime.
    const auto toast = f.toasts.model().items().back();
    EXPECT_EQ(toast.kind, ToastKind::trashed(1));
    ASSERT_TRUE(toast.action.has_value());
    EXPECT_EQ(toast.action->title, QStringLiteral("Undo"));
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == size_t(total - 1); }));
    // Either nothing is selected or something else is: a selection left on the trashed screenshot
    // would let the next key act on a row that is gone.
    EXPECT_FALSE(f.model->selectedShot() && f.model->selectedShot()->id() == shown.id());
    EXPECT_EQ(analytics.events(QStringLiteral("screenshot_trashed")).size(), 1);

    toast.action->handler();
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == size_t(total); }));
    EXPECT_EQ(analytics.events(QStringLiteral("screenshot_restored")).size(), 1);
}

TEST(FeedScreen, SourceFilterNarrowsTheFeed)
{
    FeedScreenFixture f;
    QComboBox *source = f.screen->sourceFilter();
    EXPECT_EQ(source->count(), 4);
    source->setCurrentIndex(3); // Imported: nothing of ours
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user. The signal is emitted by hand so that the screen reacts as it would to a click.
    Q_EMIT source->activated(3);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedModel()->rowCount() == 0; }));
    EXPECT_EQ(f.model->activeFilter(), ScreenshotOrigin::imported);
}

// Records what the feed asked to share and answers with the first destination.
class RecordingSharePicker : public FeedSharePicker {
public:
    void present(QStringList files, QWidget *, QRect, Qt::Edge edge, Finished finished) override
    {
        presented.push_back(files);
        towards = edge;
        // Read before finished() runs, since that call makes the screen release its hold. Read
        // afterwards, the number would no longer tell whether the panel was held while the picker
        // was up.
        heldWhileShown = holds.held();
        // Answers inside present() itself, so the screen has to cope with a picker that ends
        // before the call that opened it has returned.
        finished(DesktopSharePicker::copyService());
    }
    std::vector<QStringList> presented;
    Qt::Edge towards = Qt::TopEdge;
    // Its hold() is what tests give the fixture as holdPanel, so the picker counts on the same
    // counter that the screen raises and lowers.
    PanelHoldCounter holds;
    int heldWhileShown = 0;
};

// A library of two screenshots whose newest has its picture file where the store resolves it,
// and a share export that writes below a temporary runtime folder.
class ShareableLibrary {
public:
    ShareableLibrary()
        : m_runtimeDir(qgetenv("XDG_RUNTIME_DIR"))
    {
        // The variable belongs to the whole process, so the library is built before the screen
        // that exports, and the destructor puts the former value back for the tests that follow.
        // The old value is read in the initialiser, before this line replaces it.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        for (int n = 1; n <= 2; ++n) {
            Screenshot s = windowRow(n);
            // n = 1 falls on 2 March and n = 2 on 3 March, a day apart, so the two make two rows,
            // and the second is the newest.
            s.createdAt = utc("2025-03-01 08:00:00.000").addDays(n);
            s.thumbnailPath = runtime.filePath(QStringLiteral("%1.png").arg(n));
            rows.push_back(s);
        }
    }
    ~ShareableLibrary() { qputenv("XDG_RUNTIME_DIR", m_runtimeDir); }

    // The newest screenshot of the feed, with its picture written.
    static Screenshot newestWithPicture(FeedScreenFixture &f)
    {
        const Screenshot shot = f.model->filtered().back();
        EXPECT_TRUE(shot.thumbnailPath);
        // Taken from the fixture's model and not from `rows`, as the path can differ once the
        // store has resolved it. The folder may not exist there yet, and saving would fail without
        // it.
        QDir().mkpath(QFileInfo(*shot.thumbnailPath).path());
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(*shot.thumbnailPath, "PNG"));
        return shot;
    }

    QTemporaryDir runtime;
    std::vector<Screenshot> rows;

private:
    QByteArray m_runtimeDir;
};

using ManualProgress = ManualProgressSource;

TEST(FeedScreen, EmptyLibraryShowsItsStateAndAKnownMissingCloudShowsThatState)
{
    FeedScreenFixture f({}, {}, 0);
    // No cloud configured: the store's answer is "no account", yet the library is on this
    // computer only, and an empty one simply has no screenshots yet.
    EXPECT_EQ(f.store->iCloudAvailable(), false);
    // Missing, unknown and available all lead to the same state, because the fixture has no cloud
    // configured. The availability matters once there is one, which the static function is asked
    // about below.
    for (const std::optional<bool> available :
        { std::optional<bool>(false), std::optional<bool>(), std::optional<bool>(true) }) {
        f.store->setICloudAvailable(available);
        EXPECT_EQ(f.screen->feedArea(), FeedArea::noScreenshots);
        EXPECT_FALSE(f.screen->stateCard()->isHidden());
        EXPECT_EQ(f.screen->stateCard()->accessibleName(), QStringLiteral("No Screenshots Yet"));
    }
    // With a cloud configured, an account known to be missing has its own state.
    EXPECT_EQ(FeedScreen::feedAreaFor(true, true, true, false, false), FeedArea::noCloud);
    // An unknown account is treated like a present one: the state for a missing cloud needs a
    // definite false, so it does not show while the answer is still outstanding.
    EXPECT_EQ(FeedScreen::feedAreaFor(true, true, true, std::nullopt, false), FeedArea::noScreenshots);
    EXPECT_EQ(FeedScreen::feedAreaFor(true, true, true, true, false), FeedArea::noScreenshots);
}

TEST(FeedScreen, AFilterThatHidesEverythingIsNotAnEmptyLibrary)
{
    FeedScreenFixture f;
    EXPECT_EQ(f.screen->feedArea(), FeedArea::feed);
    f.screen->chooseScope(ScreenshotOrigin::imported);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedModel()->rowCount() == 0; }));
    EXPECT_EQ(f.screen->feedArea(), FeedArea::noResults);
    EXPECT_EQ(f.screen->stateCard()->accessibleName(), QStringLiteral("No Results"));
    // No scope means all origins. The way back is tested too, since the card has to give its place
    // to the list again.
    f.screen->chooseScope(std::nullopt);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedArea() == FeedArea::feed; }));
}

TEST(FeedScreen, TheFeedLiesOnTheDotTextureWhichLeavesTheRowsTheirClicks)
{
    FeedScreenFixture f;
    DotGridBackground *dots = f.screen->feedBackdrop();
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->strength(), DotGridBackground::Strength::prominent);
    EXPECT_FALSE(dots->fadesAtEdges());
    EXPECT_TRUE(dots->isAncestorOf(f.view()));
    EXPECT_TRUE(dots->isAncestorOf(f.screen->stateCard()));
    // A click on a row reaches the row: the widget under it is the list's, and it selects.
    const int row = stackCount - 1;
    const QModelIndex index = f.screen->feedModel()->index(row);
    f.view()->scrollTo(index);
    // childAt() wants a point in the screen's coordinates while the row's centre is given in the
    // viewport's, hence the mapping.
    const QPoint centre = f.view()->viewport()->mapTo(f.screen.get(), f.view()->visualRect(index).center());
    // Finds the child widget on top at that point. A backdrop or a state card lying over the list
    // would be found in place of the viewport, and would also get the click.
    QWidget *under = f.screen->childAt(centre);
    ASSERT_NE(under, nullptr);
    EXPECT_TRUE(under == f.view()->viewport() || f.view()->viewport()->isAncestorOf(under));
    f.clickRow(row);
    ASSERT_TRUE(f.model->selectedShot());
    EXPECT_EQ(f.model->selectedShot()->id(), f.screen->feedModel()->itemAt(row)->coverScreenshot().id());

    // Where no card lies (nothing found), the dots show: a dot's pixel differs from the ground
    // beside it.
    f.screen->chooseScope(ScreenshotOrigin::imported);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedArea() == FeedArea::noResults; }));
    const QImage shot = dots->grab().toImage();
    const DotGridBackground::Grid grid = DotGridBackground::layout(dots->width(), dots->height(), 28, false);
    ASSERT_FALSE(grid.dots.empty());
    // Dot positions are in logical pixels, the grabbed image in device pixels. At a ratio of 2 a
    // dot at (14, 14) is found at pixel (28, 28).
    const QPointF first = grid.dots.front().centre * shot.devicePixelRatio();
    const QPoint dot = first.toPoint();
    // Half of the 28 given to layout() away from the dot, scaled in the same way: at a ratio of 2
    // that is 28 device pixels to the right, where the plain ground is expected.
    const QPoint ground = (first + QPointF(14, 0) * shot.devicePixelRatio()).toPoint();
    EXPECT_NE(shot.pixel(dot), shot.pixel(ground));
}

TEST(FeedScreen, ASearchThatFindsNothingShowsTheNoResultsCardNotABlankFeed)
{
    FeedScreenFixture f;
    // Date words with nothing in their range read like any word that matches nothing.
    for (const QString &text : { QStringLiteral("yesterday"), QStringLiteral("last week"), QStringLiteral("qqzx") }) {
        SCOPED_TRACE(text.toStdString());
        QLineEdit *search = f.screen->searchField();
        search->setFocus();
        // Typing adds to what the field holds. The Escape at the end of each pass empties it, so
        // the next text is searched for by itself.
        QTest::keyClicks(search, text);
        f.clock.advance(700ms);
        ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedArea() == FeedArea::noResults; }))
            << f.model->filtered().size();
        EXPECT_EQ(f.screen->feedModel()->rowCount(), 0);
        EXPECT_TRUE(f.screen->stateCard()->isVisible());
        // Over the empty list, which keeps the keyboard the feed takes.
        EXPECT_EQ(f.screen->stateCard()->geometry(), f.view()->geometry());
        EXPECT_EQ(f.screen->stateCard()->accessibleName(), QStringLiteral("No Results"));
        const QList<QLabel *> labels = f.screen->stateCard()->findChildren<QLabel *>();
        // The labels are searched at any depth and by content, so the card's layout and the rest
        // of its wording can change as long as a visible label quotes the typed text in curly
        // marks.
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
            return label->isVisible() && label->text().contains(QStringLiteral("\u201c%1\u201d").arg(text));
        }));
        // The card is drawn: not one flat colour over the area.
        const QImage card = f.screen->stateCard()->grab().toImage();
        // Compares the middle of the card with a point near its corner. Two equal colours there
        // would mean that the card was shown but nothing was drawn on it.
        EXPECT_NE(card.pixel(card.width() / 2, card.height() / 2), card.pixel(2, 2));
        // Escape clears the search and the feed comes back.
        f.key(search, Qt::Key_Escape);
        EXPECT_TRUE(f.view()->hasFocus());
        ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedArea() == FeedArea::feed; }));
        EXPECT_FALSE(f.screen->stateCard()->isVisible());
    }
}

TEST(FeedScreen, TheMultiSelectionHintIsOfferedOnceForMoreThanOneScreenshot)
{
    FeedScreenFixture f;
    // Puts the setting and the widget in a known state first, as building the fixture may already
    // have touched them.
    f.settings->setDesktopMultiSelectionHintShown(false);
    f.screen->multiSelectionHint()->hide();
    f.screen->offerMultiSelectionHint(1);
    EXPECT_TRUE(f.screen->multiSelectionHint()->isHidden());
    // An offer for one screenshot must not use up the single showing; the setting changes when the
    // hint is really shown.
    EXPECT_FALSE(f.settings->desktopMultiSelectionHintShown());
    f.screen->offerMultiSelectionHint(2);
    EXPECT_FALSE(f.screen->multiSelectionHint()->isHidden());
    EXPECT_TRUE(f.settings->desktopMultiSelectionHintShown());
    f.screen->multiSelectionHint()->hide();
    // The panel being revealed again must not bring the hint back after it was shown and hidden
    // once.
    f.notifications.post(QStringLiteral("tessaly.panelDidReveal"));
    EXPECT_TRUE(f.screen->multiSelectionHint()->isHidden());
}

TEST(FeedScreen, HandOffSelectsTheScreenshotAndOpensItsPreviewWhenAsked)
{
    FeedScreenFixture f;
    const Screenshot target = f.model->filtered()[10];
    // Posted the way another part of the program would do it, with the id and the wish for a
    // preview as separate values. The screenshot is in the feed, so it is selected before post()
    // returns.
    f.notifications.post(QStringLiteral("tessaly.handoffScreenshot"),
        { { QStringLiteral("screenshotID"), QVariant::fromValue(target.id()) }, { QStringLiteral("openPreview"), false } });
    ASSERT_TRUE(f.model->selectedShot());
    EXPECT_EQ(f.model->selectedShot()->id(), target.id());
    EXPECT_TRUE(f.previews.empty());
    const Screenshot other = f.model->filtered()[20];
    f.notifications.post(QStringLiteral("tessaly.handoffScreenshot"),
        { { QStringLiteral("screenshotID"), QVariant::fromValue(other.id()) }, { QStringLiteral("openPreview"), true } });
    EXPECT_EQ(f.previews, std::vector<QUuid> { other.id() });
    EXPECT_FALSE(f.screen->pendingHandoff());
    // One not in the feed waits.
    const QUuid missing = QUuid::createUuid();
    // The id is in no row, so the whole request is kept, including its wish for a preview, to be
    // met if the screenshot turns up.
    f.screen->handOff({ missing, true });
    EXPECT_EQ(f.screen->pendingHandoff(), (FeedHandoffRequest { missing, true }));
}

TEST(FeedScreen, ImageShareThatCannotBePreparedAlertsAndReleasesItsHold)
{
    RecordingSharePicker picker;
    FeedScreenFixture f([&](FeedScreenNeighbours &n) {
        n.sharePicker = &picker;
        // Both go in through the neighbours, so the counter sees the holds of the preparation and
        // of the alert alike. The picker has to stay unused here, as there is no file to offer.
        n.holdPanel = picker.holds.hold();
    });
    const Screenshot shot = f.model->filtered().front(); // no image files behind the rows
    f.screen->shareImage(shot);
    // A missing file fails on the pool at once, so the export may be over before shareImage()
    // returns: what counts is how it ends.
    ASSERT_TRUE(test::processEventsUntil([&] { return !f.screen->isPreparingShare() && f.screen->gridAlert(); }));
    ASSERT_TRUE(f.screen->gridAlert());
    EXPECT_EQ(f.screen->gridAlert()->title, QStringLiteral("Couldn't Share"));
    EXPECT_EQ(f.screen->gridAlert()->message, QStringLiteral("The screenshot could not be prepared for sharing."));
    // The preparation's unit, given back once; the alert holds the panel on its own.
    EXPECT_EQ(picker.holds.raised, 2);
    EXPECT_EQ(picker.holds.lowered, 1);
    EXPECT_TRUE(picker.presented.empty());
}

TEST(FeedScreen, ImageShareOffersThePreparedFileAwayFromThePanelEdge)
{
    RecordingSharePicker picker;
    ShareableLibrary library;
    FeedScreenFixture f(
        [&](FeedScreenNeighbours &n) {
            n.sharePicker = &picker;
            n.holdPanel = picker.holds.hold();
        },
        library.rows, 2);
    const Screenshot shot = ShareableLibrary::newestWithPicture(f);
    // The picker opens away from the edge the panel sits on: a panel on the right gives
    // Qt::LeftEdge. The edge is set before sharing so that it is the one in force when the picker
    // is presented.
    f.settings->setPanelEdge(PanelEdge::right);
    f.screen->shareImage(shot);
    // Also ends on an alert, so that a failed export shows its message in the next line instead of
    // running out the wait.
    ASSERT_TRUE(test::processEventsUntil([&] { return !picker.presented.empty() || f.screen->gridAlert(); }));
    ASSERT_FALSE(f.screen->gridAlert()) << f.screen->gridAlert()->message.toStdString();
    ASSERT_EQ(picker.presented.front().size(), 1);
    EXPECT_TRUE(QFileInfo(picker.presented.front().front()).isFile());
    EXPECT_TRUE(picker.presented.front().front().startsWith(library.runtime.path()));
    EXPECT_EQ(picker.towards, Qt::LeftEdge);
    EXPECT_EQ(picker.heldWhileShown, 1); // the picker's own hold; the preparation's was given back
    // One hold for preparing the file and one for the picker, each given back. At the time the
    // picker was up, one of the two had already been lowered, which leaves the 1 checked above.
    EXPECT_EQ(picker.holds.raised, 2);
    EXPECT_EQ(picker.holds.lowered, 2);
}

// The desktop's picker holds the panel once while its menu is up and gives the hold back exactly
// once, however the menu ends.
struct PickerEnding {
    const char *label;
    // Ends the menu on screen; `share` shares the screenshot again.
    std::function<void(QMenu *menu, const std::function<void()> &share)> end;
};

QMenu *shownPicker(QWidget &screen)
{
    // Menus that were closed can remain children of the screen for a while, so the name alone is
    // not enough; the hidden ones are passed over. Null means that no picker is up.
    for (QMenu *menu : screen.findChildren<QMenu *>()) {
        if (menu->accessibleName() == QStringLiteral("Share") && menu->isVisible())
            return menu;
    }
    return nullptr;
}

QAction *choice(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        // The full title has to match. Null comes back when the menu has no such entry.
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

class PickerEndingTest : public ::testing::TestWithParam<PickerEnding> { };

TEST_P(PickerEndingTest, HoldsThePanelOnceAndGivesItBackOnce)
{
    ShareableLibrary library;
    PanelHoldCounter holds;
    FeedScreenFixture f([&](FeedScreenNeighbours &n) { n.holdPanel = holds.hold(); }, library.rows, 2);
    const Screenshot shot = ShareableLibrary::newestWithPicture(f);
    int shares = 0;
    // The assertion inside leaves this lambda, not the test, so the callers look for the menu
    // again afterwards. Each call adds one preparation and one picker, which is why the totals are
    // counted in pairs.
    const auto share = [&] {
        ++shares;
        f.screen->shareImage(shot);
        // Up once the file is prepared; the preparation's unit is given back by then.
        ASSERT_TRUE(test::processEventsUntil([&] { return shownPicker(*f.screen) && !f.screen->isPreparingShare(); }));
    };
    share();
    QMenu *menu = shownPicker(*f.screen);
    ASSERT_TRUE(menu);
    EXPECT_EQ(holds.held(), 1);

    GetParam().end(menu, share);
    ASSERT_TRUE(test::processEventsUntil([&] { return holds.held() == 0; })) << holds.held();
    // Nothing arrives late: a second release would show here.
    QCoreApplication::processEvents();
    // One share raises two holds. The ending that shares again while the first menu is open comes
    // to 2 * 2 = 4, and as many must be given back, neither fewer nor more.
    EXPECT_EQ(holds.raised, 2 * shares);
    EXPECT_EQ(holds.lowered, 2 * shares);
}

// The labels become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(FeedScreen, PickerEndingTest,
    ::testing::Values(
        PickerEnding { "chosen",
            [](QMenu *menu, const auto &) {
                // Triggering an action from code leaves the menu open, so it is closed by hand.
                // The choice and the close both reach the screen, and still a single hold may be
                // released.
                choice(menu, DesktopSharePicker::copyService().title)->trigger();
                menu->close();
            } },
        PickerEnding { "dismissed", [](QMenu *menu, const auto &) { menu->close(); } },
        PickerEnding { "failed",
            [](QMenu *menu, const auto &) {
                // No mail program on the path: the e-mail cannot start.
                const QByteArray path = qgetenv("PATH");
                // The search path is emptied just around the trigger and then put back, because it
                // holds for the whole process and later tests start programs too.
                qputenv("PATH", "");
                choice(menu, DesktopSharePicker::emailService().title)->trigger();
                qputenv("PATH", path);
                menu->close();
            } },
        PickerEnding { "destroyed", [](QMenu *menu, const auto &) { delete menu; } },
        PickerEnding { "replaced",
            [](QMenu *menu, const std::function<void()> &share) {
                // Turns null if the screen destroys the old menu on the second share, where a
                // plain pointer would dangle. The parent is fetched before sharing for the same
                // reason.
                QPointer<QMenu> older(menu);
                QWidget *screen = menu->parentWidget();
                share();
                EXPECT_TRUE(!older || !older->isVisible());
                QMenu *newer = shownPicker(*screen);
                ASSERT_TRUE(newer && newer != older);
                newer->close();
            } }),
    [](const ::testing::TestParamInfo<PickerEnding> &info) { return std::string(info.param.label); });

TEST(FeedScreen, CtrlCCopiesTheOneSelectedScreenshotAsItLooksOrSaysWhyNot)
{
    struct Case {
        const char *name;
        bool unreadable;
        bool copied;
    };
    for (const Case &c : { Case { "a picture", false, true }, Case { "unreadable annotations", true, false } }) {
        SCOPED_TRACE(c.name);
        ShareableLibrary library;
        FakePasteboard pasteboard;
        FeedScreenFixture f([&](FeedScreenNeighbours &n) { n.pasteboard = &pasteboard; }, library.rows, 2);
        Screenshot shot = ShareableLibrary::newestWithPicture(f);
        shot.annotationsUnreadable = c.unreadable;
        // The changed flag is on this copy, and the copy is what becomes the selection; the
        // library's row still has readable annotations.
        f.model->selectSingle(shot);
        const size_t toastsBefore = f.toasts.model().items().size();
        f.view()->setFocus();
        QTest::keyClick(f.view(), Qt::Key_C, Qt::ControlModifier);
        ASSERT_TRUE(processEventsUntil([&] { return f.toasts.model().items().size() > toastsBefore; }));
        EXPECT_EQ(f.toasts.model().items().back().kind,
            c.copied ? ToastKind::copied() : ToastKind::failed(QStringLiteral("Couldn't copy image")));
        // A refused copy must leave the pasteboard as it was, so not even an empty write is
        // allowed.
        EXPECT_EQ(pasteboard.writes, c.copied ? 1 : 0);
        if (!c.copied)
            continue;
        // The picture as PNG data and as a file named after the screenshot.
        ASSERT_TRUE(pasteboard.current);
        QImage image;
        EXPECT_TRUE(image.loadFromData(pasteboard.current->data(QStringLiteral("image/png")), "PNG"));
        EXPECT_EQ(image.size(), QSize(40, 30));
        ASSERT_EQ(pasteboard.current->urls().size(), 1);
        // completeBaseName() removes just the last suffix, so a display name with dots in it is
        // kept whole: "a.b.png" gives "a.b".
        EXPECT_EQ(QFileInfo(pasteboard.current->urls().front().toLocalFile()).completeBaseName(), shot.displayName());
    }
}

TEST(FeedScreen, MarkingPrivateToastsTheNewState)
{
    FeedScreenFixture f;
    const Screenshot shot = f.model->filtered().back();
    f.screen->rowActions().markPrivate(shot.id(), true);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.toasts.model().items().size() == 1; }));
    EXPECT_EQ(f.toasts.model().items().back().kind, ToastKind::markedPrivate());
    f.screen->rowActions().markPrivate(shot.id(), false);
    // Toasts add up in the model, so the second state is recognised by a count of 2 and then read
    // from the back.
    ASSERT_TRUE(test::processEventsUntil([&] { return f.toasts.model().items().size() == 2; }));
    EXPECT_EQ(f.toasts.model().items().back().kind, ToastKind::unmarkedPrivate());
}

TEST(FeedScreen, TheProgressStripShowsRunningWorkAndHoldsItsCompletionBeforeHiding)
{
    ManualProgress progress;
    FeedScreenFixture f([&](FeedScreenNeighbours &n) { n.progress = &progress; });
    UploadProgressStrip *strip = f.screen->progressStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isHidden());
    UploadProgressReadings importing;
    importing.isImporting = true;
    importing.importScanned = 12;
    importing.importPlanned = 40;
    progress.set(importing);
    // Running work does not show at once. The strip appears after the clock has moved by 400 ms,
    // and the test checks both sides of that delay.
    EXPECT_TRUE(strip->isHidden());
    f.clock.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->phaseLabel()->text(), QStringLiteral("Importing 12 of 40"));
    EXPECT_TRUE(strip->accessibleDescription().startsWith(QStringLiteral("Importing, ")));
    // Empty readings mean that nothing is running any more. The strip changes its text at once but
    // stays up for its closing message, and is gone when another 1500 ms have passed on the clock.
    progress.set({});
    EXPECT_EQ(strip->phaseLabel()->text(), QStringLiteral("All caught up"));
    f.clock.advance(std::chrono::milliseconds(1500));
    EXPECT_TRUE(strip->isHidden());
}

TEST(FeedScreen, AnAlertWithAnActionOffersItAndCancelAndANewAlertReplacesTheOld)
{
    FeedScreenFixture f;
    int runs = 0;
    // Presented and then replaced without an event in between; the box found afterwards has to be
    // the second one.
    f.screen->presentAlert({ QUuid::createUuid(), QStringLiteral("First"), QStringLiteral("m"), std::nullopt, {} });
    f.screen->presentAlert({ QUuid::createUuid(), QStringLiteral("Can't Edit"), QStringLiteral("m"),
        QStringLiteral("Edit Preview"), [&] { ++runs; } });
    QMessageBox *box = f.screen->shownAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Can't Edit"));
    QStringList buttons;
    for (QAbstractButton *button : box->buttons())
        buttons << button->text();
    // QMessageBox arranges its buttons after the platform's style, so the titles are sorted before
    // they are compared.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList { QStringLiteral("Cancel"), QStringLiteral("Edit Preview") }));
    for (QAbstractButton *button : box->buttons())
        if (button->text() == QStringLiteral("Edit Preview"))
            button->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return !f.screen->gridAlert(); }));
    EXPECT_EQ(runs, 1);
    // Without an action only "OK" is offered.
    f.screen->presentAlert({ QUuid::createUuid(), QStringLiteral("T"), QStringLiteral("m"), QStringLiteral("Act"), {} });
    ASSERT_EQ(f.screen->shownAlert()->buttons().size(), 1);
    EXPECT_EQ(f.screen->shownAlert()->buttons().front()->text(), QStringLiteral("OK"));
}

TEST(FeedScreen, ContextMenuOffersTheRowsActions)
{
    FeedScreenFixture f;
    const QModelIndex index = f.screen->feedModel()->index(stackCount - 1);
    std::unique_ptr<QMenu> menu(f.screen->makeContextMenu(index));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    // The order counts as well as the wording: a new or moved entry in the row's menu has to be
    // entered here. Separators are left out, so they can be placed freely.
    EXPECT_EQ(titles, (QStringList { QStringLiteral("Quick Look"), QStringLiteral("Edit"), QStringLiteral("Copy Image"), QStringLiteral("Share Image…"),
                          QStringLiteral("Mark Private"), QStringLiteral("Move to Trash") }));
}

} // namespace
} // namespace tessaly::test
