/*
 * Drives the seal and restore confirmations through their real dialogs and counts the callbacks
 * each answer causes. A test sets a pending request, which opens a dialog, then `answer` clicks,
 * presses Escape or closes it and lets the event loop settle. Afterwards the request must be
 * cleared and its callbacks run no more often than expected. A seal request replaced before it is
 * answered counts as cancelled.
 */
#include "tessaly/UIKit/RestoreOriginalConfirmation.h"
#include "tessaly/UIKit/SealConfirmation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Several passes are made so that events posted while handling one pass are handled as well.
void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// How the user answers the dialog on screen.
enum class Answer { destructive, cancel, escape, close };

// Gives one answer and settles the event loop. The asserts leave only this helper, not the calling
// test. The dialog may be gone once it returns, so callers ask for it again instead of keeping the
// pointer.
void answer(ConfirmationDialog *dialog, Answer how)
{
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    switch (how) {
    case Answer::destructive:
        dialog->destructiveButton()->click();
        break;
    case Answer::cancel:
        dialog->cancelButton()->click();
        break;
    case Answer::escape: {
        // The key press is sent straight to the dialog, so the result does not depend on which
        // window has the focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
        break;
    }
    case Answer::close:
        dialog->close();
        break;
    }
    drain();
}

// One way of answering and the callback counts it must produce. For example, `{ close, true, 0, 1
// }` closes the window of a request that has a cancel callback and expects one cancel and no
// confirm.
struct SealCase {
    Answer how;
    bool withCancel;
    int confirms;
    int cancels;
};

class SealConfirmationTest : public ::testing::TestWithParam<SealCase> {};

TEST_P(SealConfirmationTest, EachRequestIsAnsweredExactlyOnce)
{
    const SealCase c = GetParam();
    SealConfirmation seal;
    int confirms = 0, cancels = 0;
    PendingSealConfirmation request;
    request.kind = SealConfirmationKind::save;
    request.onConfirm = [&] { ++confirms; };
    // Without this the callback stays empty, and dismissing the dialog must cope with that.
    if (c.withCancel)
        request.onCancel = [&] { ++cancels; };
    seal.setPending(request);
    ASSERT_NE(seal.dialog(), nullptr);
    EXPECT_EQ(seal.dialog()->titleLabel()->text(), QStringLiteral("Seal This Edit?"));
    EXPECT_EQ(seal.dialog()->destructiveButton()->text(), QStringLiteral("Save and Seal"));
    EXPECT_TRUE(seal.dialog()->isModal());
    answer(seal.dialog(), c.how);
    EXPECT_EQ(confirms, c.confirms);
    EXPECT_EQ(cancels, c.cancels);
    EXPECT_FALSE(seal.pending().has_value());
    EXPECT_EQ(seal.dialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, SealConfirmationTest,
    ::testing::Values(SealCase { Answer::destructive, true, 1, 0 }, SealCase { Answer::cancel, true, 0, 1 },
        SealCase { Answer::escape, true, 0, 1 }, SealCase { Answer::close, true, 0, 1 },
        // A share request has no cancel: Escape only clears the binding.
        SealCase { Answer::escape, false, 0, 0 }));

TEST(SealConfirmationMessages, ByKindAndParticipant)
{
    // The flag changes the wording for a save only; a share reads the same either way.
    EXPECT_TRUE(SealConfirmation::message(SealConfirmationKind::save, true).endsWith(QStringLiteral("the original can't be recovered.")));
    EXPECT_TRUE(SealConfirmation::message(SealConfirmationKind::save, false).endsWith(QStringLiteral("for your own copy later.")));
    EXPECT_EQ(SealConfirmation::message(SealConfirmationKind::share, true),
        SealConfirmation::message(SealConfirmationKind::share, false));
    EXPECT_EQ(SealConfirmation::title(SealConfirmationKind::share), QStringLiteral("Seal This Screenshot?"));
}

TEST(SealConfirmationReplaced, TheOldRequestIsCancelledAndTheNewOneStays)
{
    SealConfirmation seal;
    int oldCancels = 0, newCancels = 0;
    PendingSealConfirmation first;
    first.onCancel = [&] { ++oldCancels; };
    PendingSealConfirmation second;
    second.kind = SealConfirmationKind::share;
    second.onCancel = [&] { ++newCancels; };
    seal.setPending(first);
    // The first request is still unanswered here, so replacing it has to run its cancel callback
    // once.
    seal.setPending(second);
    // Anything the old dialog's closing leaves in the event queue is handled before the counts are
    // read; it must not cancel the new request.
    drain();
    EXPECT_EQ(oldCancels, 1);
    EXPECT_EQ(newCancels, 0);
    ASSERT_TRUE(seal.pending().has_value());
    EXPECT_EQ(seal.pending()->id, second.id);
    ASSERT_NE(seal.dialog(), nullptr);
    EXPECT_EQ(seal.dialog()->titleLabel()->text(), QStringLiteral("Seal This Screenshot?"));
}

class RestoreConfirmationTest : public ::testing::TestWithParam<Answer> {};

TEST_P(RestoreConfirmationTest, OnlyTheDestructiveButtonRestoresOnce)
{
    RestoreOriginalConfirmation restore;
    int restores = 0;
    bool clearedBeforeConfirm = false;
    PendingRestoreOriginal request;
    request.isSharedEitherWay = true;
    request.onConfirm = [&] {
        ++restores;
        // Read inside the callback, this shows that the request is cleared before the confirm
        // runs, so a callback could set a new request without having it wiped afterwards.
        clearedBeforeConfirm = !restore.pending().has_value();
    };
    restore.setPending(request);
    ASSERT_NE(restore.dialog(), nullptr);
    EXPECT_EQ(restore.dialog()->messageLabel()->text(), RestoreOriginalConfirmation::message(true));
    EXPECT_EQ(restore.dialog()->messageLabel()->textFormat(), Qt::PlainText);
    answer(restore.dialog(), GetParam());
    const bool destructive = GetParam() == Answer::destructive;
    EXPECT_EQ(restores, destructive ? 1 : 0);
    // The flag stays false when the callback never runs, so it must be true for the destructive
    // answer and false for the other three.
    EXPECT_EQ(clearedBeforeConfirm, destructive);
    EXPECT_FALSE(restore.pending().has_value());
}

INSTANTIATE_TEST_SUITE_P(Answers, RestoreConfirmationTest,
    ::testing::Values(Answer::destructive, Answer::cancel, Answer::escape, Answer::close));

} // namespace
} // namespace tessaly
