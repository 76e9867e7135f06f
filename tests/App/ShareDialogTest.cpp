// The share dialog and its presenter offscreen: keyboard and accessible names, the saves it
// makes, the link-copied rule, the panel hold, where it opens and how its link reads, and the
// "Couldn't Share" texts.

#include "tessaly/Feed/ShareDialog.h"
#include "Platform/Cloud/ContainerShares.h"
#include "Sharing/ShareLink.h"
#include "Sharing/ShareManager.h"
#include "tessaly/Feed/SharePresenter.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/WindowPlacement.h"
#include "tests/App/PanelHoldCounter.h"
#include "tests/App/ToastWatcher.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Drives the real dialog and presenter with services that record instead of reaching a cloud: a
// Presented hands over callbacks that fill its own counters and lists, and a test clicks controls
// and compares those records. Saves are coroutines, so tests run the event loop through waitFor()
// until the model is idle or activeCount() drops. The fixture resets the clipboard before a test
// and closes leftover dialogs after it, while panelHolds lives as long as the process, so tests
// compare it with a reading taken at their start. Failure texts and placement are checked by
// calling their functions directly.
const QString kToken = QStringLiteral("AbCdEfGhIjKlMnOpQrSt_-");

// The panel's hold as every presentation of this file takes it.
test::PanelHoldCounter panelHolds;

// The owner is the only participant. The model leaves the owner out of people(), which is why one
// invitation later gives a count of 1 and removing that person gives an empty list.
CloudShare sampleShare()
{
    CloudShare share;
    share.shareID = CloudRecordID { QStringLiteral("share-1"),
        CloudZoneID { QStringLiteral("Screenshots"), QStringLiteral("alice") } };
    // The root record reuses the zone of the share, so shareID has to be filled in first.
    share.rootRecordID
        = CloudRecordID { QStringLiteral("00000000-0000-4000-8000-000000000001"), share.shareID.zoneID };
    share.title = QStringLiteral("Tessaly Screenshot");
    share.ownerName = QStringLiteral("alice");
    share.participants.push_back(ContainerShares::ownerParticipant(QStringLiteral("alice")));
    share.url = ContainerShares::shareUrl(kToken);
    return share;
}

// A presentation whose cloud saves what it is given (or refuses), and what came back of it.
struct Presented {
    // Holds refused saves too, because a share is recorded before the refusal is looked at.
    std::vector<CloudShare> saves;
    // Unset means that saves succeed. It is read at the moment of the save, so it may be set at
    // any time before the click that causes one.
    std::optional<CloudErrorCode> refuseSaves;
    int stops = 0;
    int successes = 0;
    std::vector<std::exception_ptr> failures;
    // Set by present(), and still null when presenting throws. Tests stop using it once its
    // presentation has ended.
    ShareDialog *dialog = nullptr;

    SharePresenter::Presentation presentation(CloudShare share = sampleShare())
    {
        SharePresenter::Presentation p;
        p.share = std::move(share);
        // A successful save returns the share exactly as it was sent, so what the model shows
        // afterwards is what the dialog asked for. A refusal is a returned error, not a thrown
        // one; the presenter turns it into the exception that onFailure receives.
        p.services.saveShare = [this](CloudShare next) -> QCoro::Task<CloudResult<CloudShare>> {
            saves.push_back(next);
            if (refuseSaves)
                co_return CloudError::make(*refuseSaves);
            co_return next;
        };
        p.services.stopSharing = [this]() -> QCoro::Task<> {
            ++stops;
            co_return;
        };
        // Writes to the application's clipboard because the presenter's copied rule looks there. A
        // callback that only counted calls would make a copied link look like a cancel.
        p.services.copyToClipboard
            = [](QUrl link) { QGuiApplication::clipboard()->setText(link.toString()); };
        p.onSuccess = [this] { ++successes; };
        p.onFailure = [this](std::exception_ptr error) { failures.push_back(error); };
        p.holdPanel = panelHolds.hold();
        // Read when the presentation is built, so a test has to set the anchor before it calls
        // present().
        p.anchor = anchor;
        return p;
    }
    void present(CloudShare share = sampleShare())
    {
        dialog = SharePresenter::present(presentation(std::move(share)));
    }
    std::optional<QRect> anchor;
};

// Toasts shown since the test began, by title.
class ShareDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A link left on the clipboard by an earlier test must not be there when a dialog of this
        // one opens.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        watcher = std::make_unique<test::ToastWatcher>();
    }
    void TearDown() override
    {
        // The watcher goes before the dialogs are closed, so a toast caused by that closing is not
        // recorded.
        watcher.reset();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<ShareDialog *>(widget))
                widget->close();
        }
        // Lets work posted by the closing run now instead of in the middle of the next test.
        QCoreApplication::processEvents();
    }
    // Returns false if the condition never comes true. Callers wrap it in ASSERT_TRUE because the
    // lines after it read results that would not be there yet.
    static bool waitFor(const std::function<bool()> &condition)
    {
        return test::processEventsUntil(condition, 10'000);
    }

    QStringList toasts() const { return watcher->shown; }

    std::unique_ptr<test::ToastWatcher> watcher;
};

TEST_F(ShareDialogTest, EveryControlHasANameAndTheKeyboardReachesIt)
{
    Presented p;
    p.present();
    ShareDialog &d = *p.dialog;
    // The order of this list is the expected Tab order, since the second loop compares neighbours.
    // A new control belongs at its place in reading order, not at the end.
    const std::vector<QWidget *> controls { d.personField(), d.permissionChoice(), d.inviteButton(),
        d.peopleList(), d.readOnlyButton(), d.readWriteButton(), d.removeButton(), d.publicLinkBox(),
        d.linkField(), d.copyLinkButton(), d.stopSharingButton(), d.doneButton() };
    for (QWidget *control : controls) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->accessibleName().toStdString();
    }
    // Tab goes from each control to the next one in reading order (inner parts of a control skipped).
    for (size_t i = 0; i + 1 < controls.size(); ++i) {
        // Qt's focus chain is a ring that also holds widgets Tab skips and the inner widgets of a
        // control. The walk passes over both and stops when it is back at its start, so a control
        // with no successor fails the comparison below instead of looping forever.
        QWidget *next = controls[i]->nextInFocusChain();
        while (next && next != controls[i]
            && (!(next->focusPolicy() & Qt::TabFocus) || controls[i]->isAncestorOf(next)))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, controls[i + 1]) << "after " << controls[i]->accessibleName().toStdString();
    }
    EXPECT_EQ(d.linkField()->text(), QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/") + kToken);
}

TEST_F(ShareDialogTest, InvitingByKeyboardSavesThePersonWithTheChosenAccess)
{
    Presented p;
    p.present();
    ShareDialog &d = *p.dialog;
    d.personField()->setFocus();
    QTest::keyClicks(d.personField(), QStringLiteral("bob"));
    d.permissionChoice()->setCurrentIndex(1); // can edit
    QTest::keyClick(d.personField(), Qt::Key_Return);
    // Both conditions are needed: the save is recorded when it begins, but people() is settled
    // only once the model is no longer busy.
    ASSERT_TRUE(waitFor([&] { return p.saves.size() == 1 && !d.model().isBusy(); }));
    ASSERT_EQ(d.model().people().size(), 1u);
    EXPECT_EQ(d.model().people().front().userName, QStringLiteral("bob"));
    EXPECT_EQ(d.model().people().front().permission, CloudSharePermission::readWrite);
    EXPECT_EQ(d.peopleList()->count(), 1);

    // The access and remove buttons act on the selected row, so a row is selected before either is
    // used.
    d.peopleList()->setCurrentRow(0);
    d.readOnlyButton()->click();
    ASSERT_TRUE(waitFor([&] { return p.saves.size() == 2 && !d.model().isBusy(); }));
    EXPECT_EQ(d.model().people().front().permission, CloudSharePermission::readOnly);

    d.publicLinkBox()->click();
    ASSERT_TRUE(waitFor([&] { return p.saves.size() == 3 && !d.model().isBusy(); }));
    // Ticking the box gives holders of the link read access only, whatever access individual
    // people have.
    EXPECT_EQ(p.saves.back().publicPermission, CloudSharePermission::readOnly);
    EXPECT_TRUE(d.publicLinkBox()->isChecked());

    d.peopleList()->setCurrentRow(0);
    d.removeButton()->click();
    ASSERT_TRUE(waitFor([&] { return p.saves.size() == 4 && !d.model().isBusy(); }));
    EXPECT_TRUE(d.model().people().empty());

    // A name no account can have is not sent.
    d.personField()->setText(QStringLiteral("bo\u0007b"));
    d.inviteButton()->click();
    EXPECT_FALSE(d.problemLabel()->text().isEmpty());
    // A blank name is refused just like the one with a control character: the count below is still
    // the 4 saves made above (invite, access change, public link, removal).
    d.personField()->setText(QStringLiteral("   "));
    d.inviteButton()->click();
    EXPECT_EQ(p.saves.size(), 4u);
    EXPECT_FALSE(d.problemLabel()->text().isEmpty());
}

TEST_F(ShareDialogTest, ClosingUnsharedIsACancelUnlessTheLinkWasCopied)
{
    const int holdsBefore = panelHolds.held();
    {
        Presented p;
        p.present();
        // Presenting takes one hold on the panel, and ending the presentation gives it back,
        // whichever way the dialog is closed.
        EXPECT_EQ(panelHolds.held(), holdsBefore + 1);
        p.dialog->doneButton()->click();
        ASSERT_TRUE(waitFor([] { return SharePresenter::activeCount() == 0; }));
        // A cancel is silent: neither callback runs and no toast appears, so the caller hears
        // nothing.
        EXPECT_EQ(p.successes, 0);
        EXPECT_TRUE(p.failures.empty());
        EXPECT_TRUE(toasts().isEmpty());
        EXPECT_EQ(panelHolds.held(), holdsBefore);
    }
    {
        Presented p;
        p.present();
        p.dialog->copyLinkButton()->click();
        p.dialog->reject(); // Escape
        ASSERT_TRUE(waitFor([] { return SharePresenter::activeCount() == 0; }));
        EXPECT_EQ(p.successes, 0); // the copied toast instead
        // Comparing the whole list also catches a second toast. A copied link is confirmed once,
        // by this toast and not by onSuccess.
        EXPECT_EQ(toasts(), QStringList { ToastKind::copied().title() });
        EXPECT_EQ(panelHolds.held(), holdsBefore);
    }
}

TEST_F(ShareDialogTest, AClipboardThatDidNotChangeNeverCountsAsCopied)
{
    const QUrl link = ShareLink::fromShareURL(sampleShare().url);
    QGuiApplication::clipboard()->setText(link.toString());
    // Taken after the link is already on the clipboard, as when a dialog opens over an earlier
    // copy. Two things must then hold: the count has moved on from this value and the text equals
    // the link. So the unchanged clipboard fails on the count, "other" fails on the text, and
    // setting the link again passes both.
    const quint64 now = SharePresenter::clipboardChangeCount();
    EXPECT_FALSE(SharePresenter::linkWasCopied(link, now));
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    EXPECT_FALSE(SharePresenter::linkWasCopied(link, now));
    QGuiApplication::clipboard()->setText(link.toString());
    EXPECT_TRUE(SharePresenter::linkWasCopied(link, now));
    // An empty link never counts as copied, even though the clipboard has changed since the
    // reading.
    EXPECT_FALSE(SharePresenter::linkWasCopied(QUrl(), now));
}

TEST_F(ShareDialogTest, ADialogClosedAfterSharingSucceedsAndANewerOneTakesTheHold)
{
    const int holdsBefore = panelHolds.held();
    Presented first;
    first.present();
    Presented second;
    second.present();
    // The second dialog takes over the hold instead of adding one: two dialogs are open, yet the
    // count is up by 1, not 2.
    EXPECT_EQ(panelHolds.held(), holdsBefore + 1);
    first.dialog->publicLinkBox()->click();
    ASSERT_TRUE(waitFor([&] { return first.saves.size() == 1 && !first.dialog->model().isBusy(); }));
    first.dialog->doneButton()->click();
    ASSERT_TRUE(waitFor([] { return SharePresenter::activeCount() == 1; }));
    // Turning on the public link made the share really shared, so closing with Done is now a
    // success and not a cancel.
    EXPECT_EQ(first.successes, 1);
    EXPECT_EQ(panelHolds.held(), holdsBefore + 1); // still the second one's
    second.dialog->doneButton()->click();
    ASSERT_TRUE(waitFor([] { return SharePresenter::activeCount() == 0; }));
    EXPECT_EQ(panelHolds.held(), holdsBefore);
}

TEST_F(ShareDialogTest, ARefusedSaveEndsWithTheFailureAndStopEndsWithNothing)
{
    Presented refused;
    refused.refuseSaves = CloudErrorCode::quotaExceeded;
    refused.present();
    refused.dialog->publicLinkBox()->click();
    // Nobody presses Done here: the refused save alone delivers the failure and ends the
    // presentation.
    ASSERT_TRUE(waitFor([&] { return !refused.failures.empty(); }));
    EXPECT_EQ(SharePresenter::couldNotShareMessage(refused.failures.front()),
        QStringLiteral("Your cloud storage is full. Free up space and try again."));
    ASSERT_TRUE(waitFor([] { return SharePresenter::activeCount() == 0; }));

    Presented stopped;
    stopped.present();
    stopped.dialog->stopSharingButton()->click();
    ASSERT_TRUE(waitFor([] { return SharePresenter::activeCount() == 0; }));
    // Stopping calls its service once and then ends without either callback, so it reads as
    // neither a success nor a failure.
    EXPECT_EQ(stopped.stops, 1);
    EXPECT_EQ(stopped.successes, 0);
    EXPECT_TRUE(stopped.failures.empty());
}

TEST_F(ShareDialogTest, AShareWithoutALinkOfOursIsNotPresented)
{
    const int holdsBefore = panelHolds.held();
    CloudShare share = sampleShare();
    // The token is the same as in the sample, so the refusal comes from the rest of the address.
    share.url = QUrl(QStringLiteral("https://example.com/share/") + kToken);
    Presented p;
    try {
        p.present(share);
        // Without this line a present() that did not throw would reach the counts below as if
        // nothing were amiss.
        ADD_FAILURE() << "presented";
    } catch (const ShareManager::ShareError &error) {
        EXPECT_EQ(error.kind, ShareManager::ShareError::Kind::noShareURL);
    }
    EXPECT_EQ(SharePresenter::activeCount(), 0);
    // The refusal leaves no hold behind, so the panel is not kept up for a dialog that never
    // opened.
    EXPECT_EQ(panelHolds.held(), holdsBefore);
}

TEST_F(ShareDialogTest, EveryFailureReadsAsItsClassSays)
{
    using Kind = ShareManager::ShareError::Kind;
    const auto share = [](Kind kind) { return std::make_exception_ptr(ShareManager::ShareError(kind)); };
    const auto cloud = [](CloudErrorCode code) {
        return std::make_exception_ptr(ShareManager::CloudFailure(CloudError::make(code)));
    };
    const QString retry = QStringLiteral("Sharing failed. Check your connection to the cloud and try again.");
    const QString signIn = QStringLiteral("Set up cloud sync in Settings to share screenshots.");
    const QString unavailable = QStringLiteral("The cloud is temporarily unavailable. Try again shortly.");
    // Errors with the same remedy share a text, such as a missing setup and a missing sign-in. The
    // retry text is also the fallback for exceptions that do not come from sharing at all, as the
    // runtime_error row shows.
    const std::vector<std::pair<std::exception_ptr, QString>> cases {
        { share(Kind::recordNotInCloud),
            QStringLiteral("This screenshot is still uploading to the cloud. Try again once it has synced.") },
        { share(Kind::notConfigured), signIn },
        { share(Kind::noShareURL), retry },
        { share(Kind::compositeUnavailable),
            QStringLiteral(
                "This screenshot's edits couldn't be applied to the image, so it wasn't shared. Reopen it "
                "in the editor and try again.") },
        { share(Kind::screenshotMissing), QStringLiteral("This screenshot is no longer available.") },
        { cloud(CloudErrorCode::notAuthenticated), signIn },
        { cloud(CloudErrorCode::networkUnavailable),
            QStringLiteral("No internet connection. Check your network and try again.") },
        { cloud(CloudErrorCode::networkFailure),
            QStringLiteral("Couldn't reach the cloud to share. If a VPN or a content filter is on, turn it off "
                           "and try again.") },
        { cloud(CloudErrorCode::requestRateLimited), unavailable },
        { cloud(CloudErrorCode::zoneBusy), unavailable },
        { cloud(CloudErrorCode::accountTemporarilyUnavailable), unavailable },
        { cloud(CloudErrorCode::permissionFailure),
            QStringLiteral("Your cloud account doesn't allow Tessaly to share. Check the account's permissions.") },
        { cloud(CloudErrorCode::invalidArguments),
            QStringLiteral("Sharing couldn't be set up for this screenshot. Try again.") },
        { cloud(CloudErrorCode::quotaExceeded),
            QStringLiteral("Your cloud storage is full. Free up space and try again.") },
        { cloud(CloudErrorCode::userDeletedZone),
            QStringLiteral("Cloud sync is still setting up. Try again in a moment.") },
        { cloud(CloudErrorCode::partialFailure), retry },
        { std::make_exception_ptr(std::runtime_error("disk")), retry },
    };
    for (const auto &[error, message] : cases)
        EXPECT_EQ(SharePresenter::couldNotShareMessage(error).toStdString(), message.toStdString());
}

TEST_F(ShareDialogTest, ADialogWhoseWindowIsDestroyedGivesThePanelBackOnce)
{
    // Raises and lowers are counted apart because held() shows only the balance, and giving the
    // hold back twice should be visible as a second lowering.
    const int raisedBefore = panelHolds.raised;
    const int loweredBefore = panelHolds.lowered;
    auto *owner = new QWidget;
    Presented p;
    SharePresenter::Presentation presentation = p.presentation();
    presentation.parent = owner;
    p.dialog = SharePresenter::present(std::move(presentation));
    EXPECT_EQ(panelHolds.raised, raisedBefore + 1);
    // Qt deletes child widgets with their parent, so the dialog goes without Done or Escape. The
    // count is read at once, with no event loop in between: the cleanup happens during the
    // destruction itself.
    delete owner;
    EXPECT_EQ(SharePresenter::activeCount(), 0);
    EXPECT_EQ(panelHolds.raised, raisedBefore + 1);
    EXPECT_EQ(panelHolds.lowered, loweredBefore + 1);
}

// Where a window stands beside a row: the side away from the screen edge the row is near, level
// with the row, never beyond the screen's available area.
TEST(WindowPlacementBeside, StandsBesideTheAnchorAndStaysOnItsScreen)
{
    const QRect area(0, 0, 1000, 800);
    const QSize size(300, 200);
    struct Case {
        const char *label;
        QRect anchor;
        QPoint expected;
    };
    // The first row spans y 300 to 359, so its centre is 329 and a window 200 high starts at 229.
    // To its right x is 280; for the right panel it is 720 - 300 = 420. Centring at the top would
    // give 19 - 100 = -81, raised to 0, and at the bottom 709, lowered to 800 - 200 = 600. In the
    // last row x would be 900, but 1000 - 300 = 700 is the limit: staying on screen wins over
    // clearing the row.
    const std::vector<Case> cases {
        { "row of a left panel: to its right, level with it", QRect(0, 300, 280, 60), QPoint(280, 229) },
        { "row of a right panel: to its left", QRect(720, 300, 280, 60), QPoint(420, 229) },
        { "row at the top: kept below the top", QRect(0, 0, 280, 40), QPoint(280, 0) },
        { "row at the bottom: kept above the bottom", QRect(0, 780, 280, 60), QPoint(280, 600) },
        { "row near the far edge: pulled back on screen", QRect(0, 300, 900, 60), QPoint(700, 229) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowPlacement::beside(c.anchor, size, area), c.expected) << c.label;
    // A window larger than the area starts at its corner.
    EXPECT_EQ(WindowPlacement::beside(QRect(0, 300, 280, 60), QSize(1200, 900), area), QPoint(0, 0));
    // A row inside the panel window is widened to the panel, so that the window clears it.
    EXPECT_EQ(WindowPlacement::clearOf(QRect(16, 300, 200, 60), QRect(0, 0, 240, 800)), QRect(0, 300, 240, 60));
    // A row outside the panel comes back unchanged.
    EXPECT_EQ(WindowPlacement::clearOf(QRect(400, 300, 200, 60), QRect(0, 0, 240, 800)), QRect(400, 300, 200, 60));
}

TEST_F(ShareDialogTest, OpensBesideTheRowItWasAskedFromAndShowsTheLinkFromItsStart)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    // A row at the left edge, a quarter of the screen wide, leaves the room for the dialog on its
    // right.
    const QRect row(area.left(), area.top() + area.height() / 3, area.width() / 4, 60);
    Presented p;
    p.anchor = row;
    p.present();
    const QRect placed = p.dialog->geometry();
    // QRect::right() is the last column inside the rectangle, so the first free one is right() +
    // 1: a row from 0 with width 200 has right() 199.
    EXPECT_GE(placed.left(), row.right() + 1) << "beside the row, not over it";
    EXPECT_TRUE(area.contains(placed)) << "on the row's screen";
    EXPECT_LE(placed.top(), row.center().y());
    EXPECT_GE(placed.bottom(), row.center().y()) << "level with the row";

    // The field shows where the link leads, from its start, also after the model changed.
    QLineEdit *field = p.dialog->linkField();
    // QLineEdit::setText() leaves the cursor at the end, which scrolls a long link to its tail, so
    // the cursor has to go back to 0 whenever the text is set.
    EXPECT_EQ(field->cursorPosition(), 0);
    p.dialog->publicLinkBox()->click();
    ASSERT_TRUE(waitFor([&] { return p.saves.size() == 1 && !p.dialog->model().isBusy(); }));
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/") + kToken);
}

} // namespace
} // namespace tessaly
