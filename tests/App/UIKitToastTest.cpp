/*
 * Drives the toast HUD, its model and cards, and the trash undo banner on a ManualClock, so that
 * timeouts and animation frames follow from advance() calls. A shown toast becomes an item in the
 * model and a card in the panel's stack. When its time ends or a swipe dismisses it, the item goes
 * at once while the card still fades and the panel stays up a little longer, which is why the
 * tests check these separately. Mouse events carry their own timestamps, apart from that clock.
 */
#include "Core/ManualClock.h"
#include "tessaly/UIKit/ActionConfirmationPresenter.h"
#include "tessaly/UIKit/CopiedToastCard.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastHUDCard.h"
#include "tessaly/UIKit/ToastHUDPanel.h"
#include "tessaly/UIKit/ToastHUDStack.h"
#include "tessaly/UIKit/TrashUndoBanner.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

// Titles and symbols of the kinds, counts below 2 reading as the singular.
struct TitleCase {
    ToastKind kind;
    const char *title;
    SymbolIcon symbol;
};

TEST(UIKitToastKind, TitlesAndSymbols)
{
    // The number is dropped for counts of 1, 0 and even -3, but imported() prints its counts as
    // they are, zero included. Text given to failed() comes back unescaped, so showing it as plain
    // text is left to the label.
    const TitleCase cases[] = {
        { ToastKind::trashed(2), "Moved 2 to Trash", SymbolIcon::trash },
        { ToastKind::trashed(1), "Moved to Trash", SymbolIcon::trash },
        { ToastKind::trashed(0), "Moved to Trash", SymbolIcon::trash },
        { ToastKind::deleted(-3), "Deleted", SymbolIcon::trash },
        { ToastKind::deleted(5), "Deleted 5", SymbolIcon::trash },
        { ToastKind::restored(3), "Restored 3", SymbolIcon::checkmark },
        { ToastKind::imported(0, 12), "Imported 0 new \u00B7 12 scanned", SymbolIcon::checkmark },
        { ToastKind::restoredOriginal(true), "Restored in Tessaly", SymbolIcon::checkmark },
        { ToastKind::restoredOriginal(false), "Restored", SymbolIcon::checkmark },
        { ToastKind::markedPrivate(), "Marked as Private", SymbolIcon::privateContent },
        // Copying puts the image on this desktop's clipboard; no other machine is involved.
        { ToastKind::copied(), "Copied to Clipboard", SymbolIcon::checkmark },
        // No photo library on this desktop: the toast names no other program.
        { ToastKind::keptInTessalyOnly(),
            "Kept in Tessaly only \u2014 the copy outside Tessaly couldn't be updated",
            SymbolIcon::errorBadge },
        { ToastKind::failed(QStringLiteral("<b>Disk</b> & full")), "<b>Disk</b> & full",
            SymbolIcon::errorBadge },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.kind.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(c.kind.symbol(), c.symbol) << c.title;
    }
    EXPECT_TRUE(ToastKind::restoreFailed().isFailure());
    EXPECT_FALSE(ToastKind::saved().isFailure());
    EXPECT_EQ(ToastKind::imported(1, 2), ToastKind::imported(1, 2));
    EXPECT_NE(ToastKind::imported(1, 2), ToastKind::imported(2, 1));
    // Actions compare by title and ignore the handler: a lambda and a null handler under the same
    // title are equal.
    EXPECT_EQ(
        (ToastAction { QStringLiteral("Undo"), [] {} }), (ToastAction { QStringLiteral("Undo"), nullptr }));
}

TEST(UIKitToastCard, ShowsLibraryTextAsPlainTextAndOneButtonPerAction)
{
    CopiedToastCard plain(ToastKind::failed(QStringLiteral("<i>x</i>")));
    // By default a QLabel guesses the format and would render this text as an italic x, so the
    // format must be set explicitly.
    EXPECT_EQ(plain.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain.titleLabel()->text(), QStringLiteral("<i>x</i>"));
    EXPECT_EQ(plain.actionButton(), nullptr);
    EXPECT_TRUE(plain.findChildren<QPushButton *>().isEmpty());
    EXPECT_GE(plain.minimumSize().width(), 110);
    EXPECT_GE(plain.minimumSize().height(), 90);

    int undone = 0;
    CopiedToastCard withAction(
        ToastKind::trashed(2), ToastAction { QStringLiteral("Undo"), [&] { ++undone; } });
    EXPECT_EQ(withAction.findChildren<QPushButton *>().size(), 1);
    ASSERT_NE(withAction.actionButton(), nullptr);
    EXPECT_EQ(withAction.actionButton()->accessibleName(), QStringLiteral("Undo"));
    withAction.actionButton()->click();
    EXPECT_EQ(undone, 1);
}

class ToastHUDTest : public ::testing::Test {
protected:
    // Declared before the HUD, which is built on it. Members are destroyed in reverse order, so
    // the clock outlives the HUD.
    ManualClock clock;
    // With false the HUD shows its toasts in a panel; the tests that pass true find panel() null.
    ToastHUD hud { clock, false };

    // Lets the stack's last change run to its end.
    void settle() { clock.advance(std::chrono::milliseconds(AppMotion::toastChange.settlingMs())); }
    // Dereferences the panel, so a toast must have been shown first.
    ToastHUDStack *stack() { return hud.panel()->stack(); }

    // Titles follow the order of cards(), oldest first, so the newest toast comes last.
    QStringList cardTitles()
    {
        QStringList titles;
        for (ToastHUDCard *card : hud.panel()->stack()->cards())
            titles << card->card()->titleLabel()->text();
        return titles;
    }
};

TEST_F(ToastHUDTest, FourToastsLeaveThreeCardsNewestInFront)
{
    hud.show(ToastKind::copied());
    hud.show(ToastKind::trashed(2));
    hud.show(ToastKind::imported(0, 12));
    hud.show(ToastKind::saved());
    ASSERT_NE(hud.panel(), nullptr);
    // The fourth toast pushes out the oldest, "Copied to Clipboard", without any time passing.
    EXPECT_EQ(hud.model().items().size(), 3u);
    // Sizes and positions below are those at rest, so the motion has to end before they are read.
    settle();
    EXPECT_EQ(cardTitles(),
        QStringList({ QStringLiteral("Moved 2 to Trash"), QStringLiteral("Imported 0 new \u00B7 12 scanned"),
            QStringLiteral("Saved") }));
    const auto cards = hud.panel()->stack()->cards();
    // Newest at full size and lowest; each older one smaller and higher.
    EXPECT_GT(cards[2]->geometry().bottom(), cards[1]->geometry().bottom());
    EXPECT_GT(cards[1]->geometry().bottom(), cards[0]->geometry().bottom());
    for (int depth = 0; depth < 3; ++depth) {
        // The list runs oldest to newest while depth counts from the front: depth 0 is cards[2]
        // and depth 2 is cards[0].
        const ToastHUDCard *card = cards[2 - depth];
        // The preferred size is capped to the panel before scaling, so an overlong text can't
        // widen a card beyond it.
        const QSize full = card->sizeHint().boundedTo(ToastHUDPanel::contentSize);
        EXPECT_EQ(card->width(), qRound(full.width() * ToastHUDStack::scaleForDepth(depth))) << depth;
        // The front card's bottom is the panel's last row, height - 1. Offsets for cards further
        // back are negative, so depth 1 ends 8 px higher.
        EXPECT_EQ(card->geometry().bottom(),
            ToastHUDPanel::contentSize.height() - 1 + ToastHUDStack::offsetForDepth(depth))
            << depth;
    }
    EXPECT_EQ(hud.panel()->size(), ToastHUDPanel::contentSize);
}

TEST_F(ToastHUDTest, CardsLeaveAfterTheirTimeAndThePanelHidesAfterTheSettleDelay)
{
    hud.show(ToastKind::copied());
    ASSERT_TRUE(hud.panel()->isVisible());
    // Tests both sides of the limit: the toast is still there at 1599 ms and gone at 1600 ms.
    clock.advance(1599ms);
    EXPECT_EQ(hud.model().items().size(), 1u);
    clock.advance(1ms);
    EXPECT_TRUE(hud.model().items().empty());
    EXPECT_TRUE(hud.panel()->isVisible());
    // The panel outlasts the last item by 220 ms and so hides 1820 ms after the toast was shown.
    clock.advance(219ms);
    EXPECT_TRUE(hud.panel()->isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(hud.panel()->isVisible());
}

TEST_F(ToastHUDTest, AToastWithinTheSettleDelayKeepsThePanelUp)
{
    hud.show(ToastKind::copied());
    clock.advance(1600ms);
    clock.advance(100ms);
    hud.show(ToastKind::saved());
    // The first toast's hiding was due at 1820 ms and the clock now reads 1900 ms, so the toast
    // shown at 1700 ms must have called it off.
    clock.advance(200ms);
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_EQ(hud.model().items().size(), 1u);
}

TEST_F(ToastHUDTest, ADroppedCardTakesItsTimerWithIt)
{
    hud.show(ToastKind::copied());
    clock.advance(1000ms);
    for (int i = 0; i < 3; ++i)
        hud.show(ToastKind::saved());
    // The first card left at once; the three newer ones keep their own 1.6 s.
    clock.advance(1000ms);
    // At 2000 ms the first card's own limit of 1600 ms is past, yet its timer has taken none of
    // the newer items. Those were shown at 1000 ms and go at 2600 ms.
    EXPECT_EQ(hud.model().items().size(), 3u);
    clock.advance(600ms);
    EXPECT_TRUE(hud.model().items().empty());
}

TEST_F(ToastHUDTest, ASwipeDismissesByItsPredictedEndASlowDragSpringsBack)
{
    hud.show(ToastKind::copied());
    ToastHUDCard *card = hud.panel()->stack()->cards().constFirst();
    card->finishDrag(QPointF(50, 0), QPointF(0, 0));
    EXPECT_EQ(hud.model().items().size(), 1u);
    EXPECT_EQ(card->dragOffset(), QPoint());
    // This drag is shorter than the one before but has a large second argument, and it dismisses:
    // the distance covered doesn't decide alone.
    card->finishDrag(QPointF(30, 0), QPointF(400, 0));
    EXPECT_TRUE(hud.model().items().empty());
}

namespace {
// Delivers one left-button event synchronously. The same point serves as local and global position
// although the card moves under the pointer, so the tests rely on differences between points. On
// release the set of pressed buttons is empty, as in a real event.
void mouse(QWidget *widget, QEvent::Type type, QPointF global, quint64 timestamp)
{
    QMouseEvent event(type, global, global, Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // The clock stands still between the events of a drag, so these milliseconds alone tell a
    // flick from a pause.
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(widget, &event);
}
} // namespace

TEST_F(ToastHUDTest, ACardLetGoShortOfTheSwipeSpringsBackFrameByFrame)
{
    hud.show(ToastKind::copied());
    ToastHUDCard *card = hud.panel()->stack()->cards().constFirst();
    // Ends the entry motion, so that home is the resting place and not a frame on the way.
    settle();
    const QRect home = card->geometry();
    mouse(card, QEvent::MouseButtonPress, { 10, 10 }, 1000);
    mouse(card, QEvent::MouseMove, { 40, 10 }, 1010);
    mouse(card, QEvent::MouseMove, { 50, 10 }, 1020);
    // Held still before letting go: no momentum, so it returns.
    mouse(card, QEvent::MouseButtonRelease, { 50, 10 }, 1500);
    ASSERT_TRUE(card->isReturning());
    // The pointer went from 10 to 50, and the return starts from that offset of 40 without a jump.
    EXPECT_EQ(card->dragOffset(), QPoint(40, 0));

    // Each frame closer, never past its place (the return spring is critically damped).
    QList<int> path;
    // The limit of 200 frames makes a return that doesn't end fail the test instead of hanging it.
    while (card->isReturning() && path.size() < 200) {
        clock.advance(ToastHUDCard::returnFrame);
        path << card->dragOffset().x();
        // Drawn where its offset says, on its own row.
        EXPECT_EQ(card->geometry(), home.translated(card->dragOffset()));
    }
    ASSERT_GE(path.size(), 5);
    EXPECT_GT(path.constFirst(), 0);
    // Offsets are whole pixels, so slow frames near the end may repeat a value. A path that
    // doesn't rise and ends at 0 can't have gone negative.
    for (int i = 1; i < path.size(); ++i)
        EXPECT_LE(path[i], path[i - 1]);
    EXPECT_EQ(card->dragOffset(), QPoint());
    EXPECT_EQ(card->geometry(), home);
    // Allows two frames beyond the settling time, since the end falls on a whole frame.
    EXPECT_LE(path.size() * ToastHUDCard::returnFrame.count(),
        AppMotion::toastReturn.settlingMs() + 2 * ToastHUDCard::returnFrame.count());
    EXPECT_EQ(hud.model().items().size(), 1u);
}

TEST_F(ToastHUDTest, ACardCaughtWhileReturningIsDraggedOnFromWhereItIs)
{
    hud.show(ToastKind::copied());
    ToastHUDCard *card = hud.panel()->stack()->cards().constFirst();
    mouse(card, QEvent::MouseButtonPress, { 0, 0 }, 1000);
    mouse(card, QEvent::MouseMove, { 40, 0 }, 1010);
    mouse(card, QEvent::MouseButtonRelease, { 40, 0 }, 1500);
    // Three frames in, the card is somewhere between 40 and 0, as the asserts below require for
    // the catch to mean anything.
    clock.advance(3 * ToastHUDCard::returnFrame);
    const int caughtAt = card->dragOffset().x();
    ASSERT_GT(caughtAt, 0);
    ASSERT_LT(caughtAt, 40);
    mouse(card, QEvent::MouseButtonPress, { 100, 0 }, 2000);
    EXPECT_FALSE(card->isReturning());
    mouse(card, QEvent::MouseMove, { 103, 0 }, 2010);
    // The new press at 100 is the reference point and its movement adds to the caught offset: a
    // card caught at 25 would now be at 28, not at 3 or 103.
    EXPECT_EQ(card->dragOffset().x(), caughtAt + 3);
    // Let go without a swipe: back again, to its place.
    mouse(card, QEvent::MouseButtonRelease, { 103, 0 }, 2500);
    clock.advance(std::chrono::milliseconds(AppMotion::toastReturn.settlingMs() + 50));
    EXPECT_EQ(card->dragOffset(), QPoint());
}

TEST_F(ToastHUDTest, AQuickFlickDismissesAndTheCardFadesOutFromWhereItWasLetGo)
{
    hud.show(ToastKind::copied());
    settle();
    ToastHUDCard *card = stack()->cards().constFirst();
    const QRect home = card->geometry();
    // 40 px in 20 ms: 2000 px/s, whose predicted end lies far beyond the swipe distance.
    mouse(card, QEvent::MouseButtonPress, { 0, 0 }, 1000);
    mouse(card, QEvent::MouseMove, { 20, 0 }, 1010);
    mouse(card, QEvent::MouseMove, { 40, 0 }, 1020);
    EXPECT_EQ(card->geometry().topLeft(), home.topLeft() + QPoint(40, 0));
    // The same 40 px as in the slow case, but released 10 ms after the last move instead of 480
    // ms, so the speed still counts.
    mouse(card, QEvent::MouseButtonRelease, { 40, 0 }, 1030);
    EXPECT_TRUE(hud.model().items().empty());
    // The item has left the model, but the stack keeps the card object until its fade ends, so the
    // pointer stays usable meanwhile.
    ASSERT_EQ(stack()->leavingCards(), QList<ToastHUDCard *>({ card }));
    // A card on its way out takes no more clicks or drags.
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Shrinks about its centre towards 88 % and fades, where it was let go.
    QList<qreal> opacities;
    while (stack()->isMoving()) {
        clock.advance(ToastHUDCard::returnFrame);
        // Asked again after advancing, because the last frame ends the motion and the card is then
        // no longer among the leaving ones.
        if (stack()->isMoving()) {
            opacities << stack()->opacityOf(card);
            // Shrinking changes the width between odd and even, which can shift the integer centre
            // by a pixel.
            EXPECT_NEAR(card->geometry().center().x(), home.center().x() + 40, 1);
        }
    }
    ASSERT_GE(opacities.size(), 5);
    for (int i = 1; i < opacities.size(); ++i)
        EXPECT_LE(opacities[i], opacities[i - 1]);
    // The last frame seen is nearly transparent, so the card doesn't vanish abruptly.
    EXPECT_LT(opacities.constLast(), 0.05);
    EXPECT_TRUE(stack()->leavingCards().isEmpty());
}

TEST_F(ToastHUDTest, ANewToastGrowsInAndTheOlderCardMovesBackOnTheToastSpring)
{
    hud.show(ToastKind::copied());
    settle();
    ToastHUDCard *older = stack()->cards().constFirst();
    const QRect olderHome = older->geometry();
    hud.show(ToastKind::saved());
    ToastHUDCard *newer = stack()->cards().constLast();
    ASSERT_NE(newer, older);
    const QSize full = newer->sizeHint().boundedTo(ToastHUDPanel::contentSize);

    // At the start: the new card at 88 % and transparent, the older one still where it was.
    EXPECT_EQ(stack()->opacityOf(newer), 0.0);
    EXPECT_NEAR(newer->width(), full.width() * ToastHUDStack::transitionScale, 1);
    // Showing a toast moves nothing by itself; the older card starts from its old place when the
    // clock advances.
    EXPECT_EQ(older->geometry(), olderHome);

    QList<int> newerWidths, olderBottoms;
    while (stack()->isMoving()) {
        clock.advance(ToastHUDCard::returnFrame);
        newerWidths << newer->width();
        olderBottoms << older->geometry().bottom();
    }
    ASSERT_GE(newerWidths.size(), 5);
    for (int i = 1; i < newerWidths.size(); ++i) {
        // Widths that don't shrink on the way up rule out an overshoot past the full size. Bottoms
        // fall because y grows downwards, so the older card moves up.
        EXPECT_GE(newerWidths[i], newerWidths[i - 1]);
        EXPECT_LE(olderBottoms[i], olderBottoms[i - 1]);
    }
    // At rest: the new card in front at full size, the older one 8 px up at 94 %.
    EXPECT_EQ(stack()->opacityOf(newer), 1.0);
    EXPECT_EQ(newer->width(), full.width());
    EXPECT_EQ(older->geometry().bottom(), olderHome.bottom() + ToastHUDStack::offsetForDepth(1));
    EXPECT_EQ(older->width(), qRound(olderHome.width() * ToastHUDStack::scaleForDepth(1)));
}

TEST_F(ToastHUDTest, EachToastIsAnnouncedAsAnAlertNamedByItsText)
{
    QList<ToastHUDCard *> announced;
    QObject::connect(&hud, &ToastHUD::announced, [&](ToastHUDCard *card) { announced << card; });
    hud.show(ToastKind::trashed(2));
    // An identical second toast isn't merged with the first: it gets its own card and its own
    // announcement.
    hud.show(ToastKind::trashed(2));
    ASSERT_EQ(announced, stack()->cards());
    QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(announced.constLast());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), QStringLiteral("Moved 2 to Trash"));
}

TEST(ToastHUDModelTest, DismissingAnUnknownIdStillReports)
{
    ToastHUDModel model;
    int changes = 0, empties = 0;
    model.onItemsChanged = [&] { ++changes; };
    model.onEmpty = [&] { ++empties; };
    const QUuid first = model.show(ToastKind::saved());
    const QUuid second = model.show(ToastKind::saved());
    EXPECT_NE(first, second);
    model.dismiss(QUuid::createUuid());
    EXPECT_EQ(model.items().size(), 2u);
    // Two shows and one dismissal with an unknown id: the change callback runs even when no item
    // was removed.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(empties, 0);
    model.dismiss(first);
    model.dismiss(second);
    model.dismiss(second);
    // The first call comes when the last item goes, the second when dismissing from an already
    // empty model. A handler must therefore cope with being told more than once.
    EXPECT_EQ(empties, 2);
}

// Log lines of the "toast" category while the test runs.
QStringList g_toastLog;
// A message handler is a plain function pointer and can't capture, hence the global list. The
// QByteArray makes the category compare by content; comparing two char pointers would compare
// addresses.
void captureToastLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (QByteArray(context.category) == "halvrn7.tessaly.toast")
        g_toastLog << QStringLiteral("%1 %2").arg(int(type)).arg(message);
}

TEST(ToastHUDTestHost, AFailedToastIsLoggedWithTheCallersPlaceOthersAreNot)
{
    ManualClock clock;
    ToastHUD hud(clock, true);
    // The list is global and could still hold lines from an earlier run in the same process.
    g_toastLog.clear();
    const auto previous = qInstallMessageHandler(captureToastLog);
    hud.show(ToastKind::saved());
    // This kind counts as a failure by isFailure(), yet it leaves no line in the expected log.
    hud.show(ToastKind::restoreFailed());
    hud.show(ToastKind::failed(ToastKind::copyFailedMessage()), std::nullopt, QStringLiteral("Feed.cpp"), 42);
    // Put back before the check. An ASSERT between the two installs could return early and leave
    // this handler in place for later tests.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_toastLog,
        QStringList({ QStringLiteral("%1 Action Failed toast from Feed.cpp:42").arg(int(QtCriticalMsg)) }));
}

TEST(ToastHUDTestHost, RecordsToastsWithoutAWindow)
{
    ManualClock clock;
    ToastHUD hud(clock, true);
    ActionConfirmationPresenter presenter(hud);
    presenter.confirm(ToastKind::saved());
    // The toast goes into the model without a panel being made, so code that only confirms actions
    // can be tested by its items.
    EXPECT_EQ(hud.panel(), nullptr);
    ASSERT_EQ(hud.model().items().size(), 1u);
    EXPECT_EQ(hud.model().items().front().kind, ToastKind::saved());
}

class TrashUndoBannerTest : public ::testing::Test {
protected:
    ManualClock clock;
    int undone = 0;
    // Declared last, so it is destroyed before the counter and the clock that it uses.
    TrashUndoBanner banner { clock, QStringLiteral("Moved 2 to Trash"), [this] { ++undone; } };
};

TEST_F(TrashUndoBannerTest, GoesAwayAfterFourSecondsWithoutUndoFadingOut)
{
    QList<bool> flags;
    QObject::connect(&banner, &TrashUndoBanner::presentedChanged, [&](bool on) { flags << on; });
    banner.setPresented(true);
    EXPECT_TRUE(banner.isVisible());
    clock.advance(2000ms);
    // A new message doesn't restart the four seconds: 2000 + 1999 + 1 ms still ends them.
    banner.setMessage(QStringLiteral("Moved 3 to Trash"));
    EXPECT_EQ(banner.message(), QStringLiteral("Moved 3 to Trash"));
    clock.advance(1999ms);
    EXPECT_TRUE(banner.isPresented());
    clock.advance(1ms);
    // The flag turns off at once; the banner fades for a quarter of a second, quickly at first.
    EXPECT_FALSE(banner.isPresented());
    EXPECT_TRUE(banner.isVisible());
    // The three steps of 64, 128 and 58 ms add up to the 250 ms of the fade, with the banner gone
    // exactly at the end.
    clock.advance(64ms);
    const qreal early = banner.opacity();
    EXPECT_LT(early, 0.8);
    clock.advance(128ms);
    EXPECT_LT(banner.opacity(), early);
    EXPECT_TRUE(banner.isVisible());
    clock.advance(58ms);
    EXPECT_FALSE(banner.isVisible());
    // One signal for turning on and one for turning off; neither the new message nor the end of
    // the fade adds another.
    EXPECT_EQ(flags, QList<bool>({ true, false }));
    EXPECT_EQ(undone, 0);
}

TEST_F(TrashUndoBannerTest, UndoClosesAndUndoesOnce)
{
    banner.setPresented(true);
    banner.undoButton()->click();
    EXPECT_FALSE(banner.isPresented());
    EXPECT_EQ(undone, 1);
    // A second click while it fades does nothing.
    banner.undoButton()->click();
    EXPECT_EQ(undone, 1);
    // After an undo the fade takes 200 ms, shorter than the 250 ms after a timeout.
    clock.advance(199ms);
    EXPECT_TRUE(banner.isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(banner.isVisible());
    // Runs well past the four seconds, so a timeout left over from the presentation would show up
    // here.
    clock.advance(5000ms);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(banner.undoButton()->accessibleName(), QStringLiteral("Undo"));
}

TEST_F(TrashUndoBannerTest, ShownAgainWhileFadingIsWhole)
{
    banner.setPresented(true);
    banner.setPresented(false);
    clock.advance(100ms);
    banner.setPresented(true);
    // Full opacity returns at once, without fading in from where the fade-out stood.
    EXPECT_EQ(banner.opacity(), 1.0);
    // Long enough for the interrupted fade to have finished, so a fade that was still running
    // would have hidden the banner by now.
    clock.advance(1000ms);
    EXPECT_TRUE(banner.isVisible());
    EXPECT_TRUE(banner.isPresented());
}

} // namespace
} // namespace tessaly
