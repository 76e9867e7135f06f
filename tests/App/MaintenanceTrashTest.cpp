// The Trash window over a real library store: the outcome of each operation (banner, toast,
// analytics, selection), the days left as the calendar counts them, and the rows' pictures.

#include "StoreTrashFakes.h"

#include "Core/ManualClock.h"
#include "tessaly/Maintenance/MaintenanceRowThumbnail.h"
#include "tessaly/Maintenance/TrashRow.h"
#include "tessaly/Maintenance/TrashView.h"
#include "tessaly/Maintenance/TrashViewModel.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeZone>

namespace tessaly::test {
namespace {

// The banner's second line when the deletion hook records nothing. The tests compare it whole, so
// any change of wording has to be made here too.
const QString handOffStep
    = QStringLiteral("The deletion couldn't be recorded for your cloud library, so nothing was "
                     "removed. Everything is still in Trash \u2014 try again in a moment.");
// The second line when the database itself refuses a write, as failRestoreOf brings about.
const QString libraryStep = QStringLiteral("Tessaly couldn't access its library. Try again in a moment.");

// The tests drive the model directly and judge it by four things: its failure, its selection, the
// toasts collected here and the analytics events. The deletion hook and a database trigger stand
// in for the two kinds of failure.
class MaintenanceTrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // inTrash() reads the list that this observation publishes, so without it trashed() would
        // wait in vain.
        f.store->startTrashObservation();
        // Toasts are collected by title in the order shown, which lets a test check both their
        // wording and their number.
        vm = std::make_unique<TrashViewModel>(
            *f.store, [this](const ToastKind &kind) { toasts << kind.title(); });
    }

    // Screenshots n .. n+count-1 in the library and in the Trash, as the store publishes them.
    QSet<QUuid> trashed(int first, int count)
    {
        QSet<QUuid> ids;
        for (int n = first; n < first + count; ++n) {
            const Screenshot shot = sampleScreenshot(n);
            f.insert(shot);
            // A non-fatal check, because the fatal kind can be used only in functions that return
            // nothing.
            EXPECT_TRUE(wait(f.store->trash(shot.id(), QStringLiteral("test"), false)));
            ids.insert(shot.id());
        }
        // Asks whether the Trash contains the new ids, not whether it equals them: earlier ones
        // may still be there, as when a test trashes one screenshot and then three more.
        EXPECT_TRUE(processEventsUntil([&] { return inTrash().contains(ids); }));
        return ids;
    }
    // Reads the published list and not the database, so it can lag behind a write. Tests poll it
    // where the change is still on its way.
    QSet<QUuid> inTrash() const
    {
        QSet<QUuid> ids;
        for (const Screenshot &shot : f.store->trashedScreenshots())
            ids.insert(shot.id());
        return ids;
    }
    // Makes writes of the Trash flag fail for these screenshots only.
    void failRestoreOf(const QSet<QUuid> &ids)
    {
        QStringList quoted;
        for (const QUuid &id : ids)
            quoted << QStringLiteral("'%1'").arg(uuidText(id));
        const QString list = quoted.join(QLatin1Char(','));
        // The trigger aborts the update of trashedAt for the listed ids and lets the others
        // through, so one batch can partly fail. It has a fixed name and must be dropped before it
        // can be made again.
        f.write([list](SqlConnection &c) {
            c.execute(
                QStringLiteral("CREATE TEMP TRIGGER failingRestore BEFORE UPDATE OF trashedAt ON screenshot "
                               "WHEN OLD.id IN (%1) BEGIN SELECT RAISE(ABORT, 'simulated failure'); END")
                    .arg(list));
        });
    }
    void handOffRecordsNothing()
    {
        // The hook completes normally but reports 0 ids recorded, which the deletion has to treat
        // as a failed hand-off.
        f.store->hooks.onDeletedBatch = [](std::vector<QUuid>) -> QCoro::Task<int64_t> { co_return 0; };
    }
    QList<QMap<QString, QString>> restoredEvents()
    {
        // Returns every event since the test began, so a test with several batches has to cut off
        // the earlier ones.
        return analytics.events(QStringLiteral("screenshot_restored"));
    }

    AnalyticsCapture analytics;
    StoreFixture f;
    std::unique_ptr<TrashViewModel> vm;
    QStringList toasts;
};

TEST_F(MaintenanceTrash, RestoreBatchesReportCountsBucketsAndTheFirstFailure)
{
    // An empty toast means that none may appear, and a title without a value means that no failure
    // may remain.
    struct Case {
        const char *name;
        int count;
        int failing;
        const char *bucket; // empty: no event
        const char *bulk;
        QString toast;
        std::optional<QString> title;
    };
    // The counts 1, 6 and 21 are each the first of a bucket. With five screenshots and two
    // failing, three are restored: the event falls in "2-5", the toast says 3 and the banner says
    // 2.
    const std::vector<Case> cases {
        { "one", 1, 0, "1", "false", QStringLiteral("Restored"), std::nullopt },
        { "one failing", 1, 1, "", "", QString(), QStringLiteral("Couldn't restore screenshot") },
        { "five, two failing", 5, 2, "2-5", "true", QStringLiteral("Restored 3"),
            QStringLiteral("Couldn't restore 2 screenshots") },
        { "six", 6, 0, "6-20", "true", QStringLiteral("Restored 6"), std::nullopt },
        { "twenty-one", 21, 0, "21+", "true", QStringLiteral("Restored 21"), std::nullopt },
    };
    int next = 1;
    // Each case takes fresh numbers: 1, 2, 3 to 7, 8 to 13 and 14 to 34. No screenshot is inserted
    // twice.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QUuid> ids = trashed(next, c.count);
        next += c.count;
        QSet<QUuid> failing;
        // A set has no fixed order, so which ids fail is left open. The expectations depend only
        // on how many do.
        for (const QUuid &id : ids) {
            if (failing.size() < c.failing)
                failing.insert(id);
        }
        if (!failing.isEmpty())
            failRestoreOf(failing);
        vm->setSelection(ids);
        // Checked before the batch, so that an empty selection afterwards can only come from the
        // restore.
        ASSERT_EQ(vm->selection(), ids);
        toasts.clear();
        // Events pile up over the cases, and this marks where the present case begins.
        const auto eventsBefore = restoredEvents().size();

        wait(vm->restoreScreenshots(ids));

        // Keeps only the events after the mark. In the case of six the two earlier ones, from
        // "one" and from "five, two failing", are cut off.
        const auto events = restoredEvents().mid(eventsBefore);
        if (QLatin1String(c.bucket).isEmpty()) {
            EXPECT_TRUE(events.isEmpty());
        } else {
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events[0].value(QStringLiteral("count")), QLatin1String(c.bucket));
            EXPECT_EQ(events[0].value(QStringLiteral("bulk")), QLatin1String(c.bulk));
        }
        EXPECT_EQ(toasts, c.toast.isEmpty() ? QStringList() : QStringList { c.toast });
        // Fatal, because the title is read from the failure next. It also checks that a successful
        // case clears the failure the case before it left.
        ASSERT_EQ(vm->failure().has_value(), c.title.has_value());
        if (c.title) {
            EXPECT_EQ(vm->failure()->title, *c.title);
            EXPECT_EQ(vm->failure()->nextStep, libraryStep);
        }
        // Every id of the batch leaves the selection, the failed ones too; the failed ones stay
        // in the Trash.
        EXPECT_TRUE(vm->selection().isEmpty());
        EXPECT_TRUE(processEventsUntil([&] { return inTrash() == failing; }));
        // Dropped here because the next failing case creates a trigger of the same name.
        if (!failing.isEmpty())
            f.write([](SqlConnection &c) { c.execute(QStringLiteral("DROP TRIGGER failingRestore")); });
        // Removes the failed screenshots that stayed behind. Otherwise the next case would find
        // more in the Trash than its own failing ones.
        wait(f.store->emptyTrash());
        ASSERT_TRUE(processEventsUntil([&] { return inTrash().isEmpty(); }));
    }
}

TEST_F(MaintenanceTrash, AScreenshotThatAlreadyLeftTheTrashIsNotCountedAsRestored)
{
    const QSet<QUuid> ids = trashed(1, 2);
    const QUuid elsewhere = *ids.begin();
    // Restored behind the model's back, while the batch below still names it. It stands for a
    // screenshot brought back from another place.
    ASSERT_TRUE(wait(f.store->restoreFromTrash(elsewhere, QStringLiteral("undo"), false)));

    wait(vm->restoreScreenshots(ids));

    // Two ids go in but one is really restored, so toast, count and bulk all take the form for a
    // single screenshot.
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Restored") });
    const auto events = restoredEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("count")), QStringLiteral("1"));
    EXPECT_EQ(events[0].value(QStringLiteral("bulk")), QStringLiteral("false"));
    EXPECT_FALSE(vm->failure().has_value());
}

TEST_F(MaintenanceTrash, PermanentDeletionsKeepEverythingWhenTheHandOffFails)
{
    // One screenshot, hand-off not recorded: the singular title with the hand-off step, no
    // toast, still in the Trash, out of the selection.
    const QSet<QUuid> one = trashed(1, 1);
    vm->setSelection(one);
    // Set after the screenshot is in the Trash. From here on every permanent deletion fails until
    // the hook is replaced further down.
    handOffRecordsNothing();
    wait(vm->deleteScreenshots(one));
    ASSERT_TRUE(vm->failure().has_value());
    EXPECT_EQ(vm->failure()->title, QStringLiteral("Couldn't delete screenshot"));
    EXPECT_EQ(vm->failure()->nextStep, handOffStep);
    EXPECT_TRUE(toasts.isEmpty());
    // Read without waiting: the failed deletion should have left nothing to publish.
    EXPECT_EQ(inTrash(), one);
    EXPECT_TRUE(vm->selection().isEmpty());

    // Every deletion of a batch fails: the plural title with their number, no toast.
    const QSet<QUuid> three = trashed(2, 3);
    wait(vm->deleteScreenshots(three));
    ASSERT_TRUE(vm->failure().has_value());
    EXPECT_EQ(vm->failure()->title, QStringLiteral("Couldn't delete 3 screenshots"));
    EXPECT_TRUE(toasts.isEmpty());
    // The one from before and the three of this batch: 1 + 3 = 4.
    EXPECT_EQ(inTrash().size(), 4);

    // Emptying fails the same way and says so; nothing is removed.
    wait(vm->performEmptyTrash());
    ASSERT_TRUE(vm->failure().has_value());
    EXPECT_EQ(vm->failure()->title, QStringLiteral("Couldn't empty trash"));
    EXPECT_EQ(vm->failure()->nextStep, handOffStep);
    EXPECT_EQ(inTrash().size(), 4);

    // Once the hand-off records them, deleting two shows the toast and clears the banner, and
    // emptying removes the rest without a toast.
    f.store->hooks.onDeletedBatch
        = [](std::vector<QUuid> ids) -> QCoro::Task<int64_t> { co_return int64_t(ids.size()); };
    wait(vm->deleteScreenshots(one));
    EXPECT_FALSE(vm->failure().has_value());
    // The failed deletions above added no toast, so this is the first in the list and the only
    // one.
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Deleted") });
    vm->setShowEmptyTrashConfirm(true);
    vm->setSelection(three);
    // Makes sure there is a selection to lose, or the check that it ends empty would prove
    // nothing.
    ASSERT_EQ(vm->selection().size(), 3);
    toasts.clear();
    wait(vm->performEmptyTrash());
    EXPECT_FALSE(vm->failure().has_value());
    EXPECT_TRUE(toasts.isEmpty());
    // The selection drops what left the Trash, whoever removed it.
    ASSERT_TRUE(processEventsUntil([&] { return inTrash().isEmpty(); }));
    EXPECT_TRUE(vm->selection().isEmpty());
}

TEST_F(MaintenanceTrash, EmptyBatchesChangeNothing)
{
    // Something has to be in the Trash and selected, so that a batch wrongly read as "everything"
    // would show.
    trashed(1, 1);
    vm->setSelection(inTrash());
    wait(vm->deleteScreenshots({}));
    wait(vm->restoreScreenshots({}));
    EXPECT_FALSE(vm->failure().has_value());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(restoredEvents().isEmpty());
    // A batch takes its own ids out of the selection, and an empty one has none to take.
    EXPECT_EQ(vm->selection().size(), 1);
}

TEST_F(MaintenanceTrash, TheExpiryPurgeOnShowingRemovesOldScreenshotsAndLeavesTheBannerAlone)
{
    const Screenshot old = sampleScreenshot(1), recent = sampleScreenshot(2);
    f.insert(old);
    f.insert(recent);
    // 31 days is past the 30 days of retention and 2 days is well within it. The times are
    // measured from the fixture's clock, which the view is given as well.
    trashAt(f, old, f.clock.now().addDays(-31));
    trashAt(f, recent, f.clock.now().addDays(-2));
    handOffRecordsNothing();
    // Leaves a failure in this model and both screenshots in the Trash, since nothing could be
    // handed off.
    wait(vm->performEmptyTrash());
    ASSERT_TRUE(vm->failure().has_value());
    f.store->hooks.onDeletedBatch
        = [](std::vector<QUuid> ids) -> QCoro::Task<int64_t> { co_return int64_t(ids.size()); };

    // The hook has to work again before this view is shown, because showing it starts the purge,
    // and that needs the hand-off too.
    TrashView view(*f.store, { &f.clock, QTimeZone::utc(), nullptr, [](const ToastKind &) {} });
    view.show();
    // Equality with the recent one alone shows both halves: the old screenshot is gone and the
    // recent one was spared.
    ASSERT_TRUE(processEventsUntil([&] { return inTrash() == QSet<QUuid> { recent.id() }; }));
    ASSERT_TRUE(view.viewModel().failure().has_value() == false); // its own model starts clean
    EXPECT_NE(view.row(recent.id()), nullptr);
    EXPECT_EQ(view.row(old.id()), nullptr);
}

// A part of a day left counts as a day: nothing reads "0 days" while it is still in the Trash.
TEST(MaintenanceTrashDays, DaysLeftCountAPartDayWholeAndNeverGoNegative)
{
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), utc);
    struct Case {
        const char *name;
        qint64 trashedSecondsAgo;
        int days;
    };
    // A started day is rounded up. After one second 29 days, 23:59:59 remain, which reads 30;
    // after exactly 24 hours 29 whole days remain; after 29 days and an hour the last 23 hours
    // read 1. Past the expiry the figure stays at 0.
    const std::vector<Case> cases {
        { "a moment ago", 1, 30 },
        { "a minute ago", 60, 30 },
        { "24 hours ago", 86'400, 29 },
        { "a day and a minute ago", 86'460, 29 },
        { "72 hours ago", 3 * 86'400, 27 },
        { "29 days and 1 hour ago", 29 * 86'400 + 3'600, 1 },
        { "30 days ago, the expiry itself", 30 * 86'400, 0 },
        { "31 days ago", 31 * 86'400, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrashRow::daysRemaining(now.addSecs(-c.trashedSecondsAgo), now, utc), c.days) << c.name;
    // Without a recorded time the full retention is shown.
    EXPECT_EQ(TrashRow::daysRemaining(std::nullopt, now, utc), 30);
    EXPECT_EQ(TrashRow::daysRemaining(now, now, utc), 30);
    // Trashed while the clock ran 400 days ahead: the full retention from now, not 430 days.
    EXPECT_EQ(TrashRow::daysRemaining(now.addDays(400), now, utc), 30);
}

TEST(MaintenanceTrashDays, ADaylightSavingChangeCountsAsTheCalendarDoes)
{
    // Berlin leaves summer time on 25 October 2026: that local day has 25 hours.
    const QTimeZone berlin("Europe/Berlin");
    // Needs the system's time zone data. Without them the figures below would mean nothing, so the
    // test stops here.
    ASSERT_TRUE(berlin.isValid());
    // Noon in summer time. The 30 days of 86,400 seconds end on 19 November at 11:00 winter time,
    // an hour earlier on the clock than they began.
    const QDateTime trashed(QDate(2026, 10, 20), QTime(12, 0), berlin);
    // A day later, 29 local days on lands at 12:00 while the 30 days of 86,400 s end at 11:00:
    // 28 whole days and 23 hours. 23 hours after that, exactly 28 calendar days are left.
    EXPECT_EQ(TrashRow::daysRemaining(trashed, trashed.addSecs(86'400), berlin), 29);
    EXPECT_EQ(TrashRow::daysRemaining(trashed, trashed.addSecs(86'400 + 23 * 3'600), berlin), 28);
    // In UTC the same moments are 29 whole days apart.
    EXPECT_EQ(TrashRow::daysRemaining(trashed, trashed.addSecs(86'400), QTimeZone::utc()), 29);
    // Entering summer time (29 March 2026, a day of 23 hours) gives the hour back: 29 days and
    // an hour.
    const QDateTime spring(QDate(2026, 3, 20), QTime(12, 0), berlin);
    // The 30 days end on 19 April at 13:00 summer time. From 21 March at 12:00 that is 29 calendar
    // days and one hour, rounded up to 30.
    EXPECT_EQ(TrashRow::daysRemaining(spring, spring.addSecs(86'400), berlin), 30);
    // This moment is 18 April at 13:30 summer time, so 23 and a half hours are left, which count
    // as one day.
    EXPECT_EQ(TrashRow::daysRemaining(spring, spring.addSecs(29 * 86'400 + 1'800), berlin), 1);
    // Trashed just before that change: never more than the retention's 30.
    const QDateTime eve(QDate(2026, 3, 28), QTime(12, 0), berlin);
    // The 30 days end on 27 April at 13:00. From 12:00:01 on 28 March that is 30 calendar days and
    // nearly an hour, which rounding up alone would turn into 31.
    EXPECT_EQ(TrashRow::daysRemaining(eve, eve.addSecs(1), berlin), 30);
}

// Adds the real view to the same store. The view has its own model, apart from the base's vm, and
// both add to the same list of toasts. These tests reach the model through view->viewModel().
class MaintenanceTrashWindow : public MaintenanceTrash {
protected:
    void SetUp() override
    {
        // The base goes first: the view is built on a store whose Trash is already being observed.
        MaintenanceTrash::SetUp();
        view = std::make_unique<TrashView>(*f.store,
            MaintenanceViewEnvironment { &f.clock, QTimeZone::utc(), nullptr,
                [this](const ToastKind &kind) { toasts << kind.title(); } });
        view->resize(440, 500);
        view->show();
    }
    // Waits until the list shows exactly these ids. Finding every row isn't enough, so the count
    // is compared as well and a leftover row keeps the wait going.
    bool listed(const QSet<QUuid> &ids)
    {
        return processEventsUntil([&] {
            for (const QUuid &id : ids) {
                if (!view->row(id))
                    return false;
            }
            return view->list()->count() == ids.size();
        });
    }
    // Sent straight to the list and handled before the call returns, so what a key opens or
    // selects can be checked at once.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(view->list(), &press);
    }
    std::unique_ptr<TrashView> view;
};

TEST_F(MaintenanceTrashWindow, HeaderButtonsFollowTheSelectionAndTheTrash)
{
    // An empty Trash offers nothing to empty, so the button is hidden and the empty state takes
    // its place.
    EXPECT_FALSE(view->emptyTrashButton()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    const QSet<QUuid> ids = trashed(1, 3);
    ASSERT_TRUE(listed(ids));
    EXPECT_TRUE(view->emptyTrashButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->restoreSelectionButton()->isVisibleTo(view.get()));

    view->list()->setFocus();
    // All three rows are selected, and from here the buttons, the menu and the Delete key speak of
    // three.
    key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(view->viewModel().selection(), ids);
    EXPECT_TRUE(view->restoreSelectionButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->restoreSelectionButton()->text(), QStringLiteral("Restore 3"));
    EXPECT_EQ(view->deleteSelectionButton()->text(), QStringLiteral("Delete 3 Forever"));
    // The menu of a row that is part of the selection acts on the whole selection and not on that
    // row alone.
    EXPECT_EQ(view->contextMenuTexts(*ids.begin()),
        (QStringList { QStringLiteral("Restore 3"), QStringLiteral("Delete 3 Forever") }));

    // Delete with a selection asks first; Cancel deletes nothing.
    key(Qt::Key_Delete);
    ASSERT_NE(view->openConfirmation(), nullptr);
    EXPECT_EQ(
        view->openConfirmation()->titleLabel()->text(), QStringLiteral("Permanently delete 3 screenshots?"));
    EXPECT_EQ(view->openConfirmation()->messageLabel()->text(), QStringLiteral("This cannot be undone."));
    view->openConfirmation()->cancelButton()->click();
    EXPECT_FALSE(view->viewModel().showDeleteConfirm());
    // The dialog was cancelled, so nothing may have left the Trash.
    EXPECT_EQ(inTrash(), ids);

    // A row's own Delete asks about that row alone, and its confirmation deletes it.
    const QUuid first = *ids.begin();
    // The row is still one of three selected ones. Its button must ignore that, which the singular
    // title shows.
    view->row(first)->deleteButton()->click();
    ASSERT_NE(view->openConfirmation(), nullptr);
    EXPECT_EQ(view->openConfirmation()->titleLabel()->text(),
        QStringLiteral("Permanently delete this screenshot?"));
    view->openConfirmation()->destructiveButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return !inTrash().contains(first); }));
    QSet<QUuid> rest = ids;
    rest.remove(first);
    ASSERT_TRUE(listed(rest));
    // The deleted row drops out of the selection and the other two stay selected, so the Return
    // key below restores two.
    EXPECT_EQ(view->viewModel().selection(), rest);

    // Return restores the selection.
    key(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return inTrash().isEmpty(); }));
    EXPECT_TRUE(processEventsUntil([&] { return view->emptyState()->isVisibleTo(view.get()); }));
    // The toast comes once the whole batch is done.
    ASSERT_TRUE(processEventsUntil([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts, (QStringList { QStringLiteral("Deleted"), QStringLiteral("Restored 2") }));
}

TEST_F(MaintenanceTrashWindow, AFailedRestoreShowsTheBannerUntilTheNextOperationSucceeds)
{
    const QSet<QUuid> ids = trashed(1, 2);
    ASSERT_TRUE(listed(ids));
    // The trigger is in place before the click, so both restores fail and the banner counts 2.
    failRestoreOf(ids);
    view->viewModel().setSelection(ids);
    view->restoreSelectionButton()->click();
    // The restore runs on after the click has returned, so the banner has to be waited for.
    ASSERT_TRUE(processEventsUntil([&] { return view->failureTitle()->isVisibleTo(view.get()); }));
    EXPECT_EQ(view->failureTitle()->text(), QStringLiteral("Couldn't restore 2 screenshots"));
    EXPECT_EQ(view->failureNextStep()->text(), libraryStep);

    // Takes the cause of the failure away, but the banner stays until another operation succeeds.
    f.write([](SqlConnection &c) { c.execute(QStringLiteral("DROP TRIGGER failingRestore")); });
    // Neither screenshot could be restored, so the question still counts two.
    view->emptyTrashButton()->click();
    ASSERT_NE(view->openConfirmation(), nullptr);
    EXPECT_EQ(
        view->openConfirmation()->titleLabel()->text(), QStringLiteral("Permanently delete 2 screenshots?"));
    view->openConfirmation()->destructiveButton()->click();
    // A different kind of operation clears the banner too: it was a restore that failed and an
    // emptying that succeeds.
    ASSERT_TRUE(processEventsUntil([&] { return !view->failureTitle()->isVisibleTo(view.get()); }));
    EXPECT_TRUE(processEventsUntil([&] { return inTrash().isEmpty(); }));
}

// "Empty Trash" asks with the number in the Trash, in its singular form for one.
TEST_F(MaintenanceTrashWindow, EmptyTrashAsksWithTheCountInTheRightNumber)
{
    QSet<QUuid> ids = trashed(1, 1);
    for (const auto &[count, title] : { std::pair { 1, "Permanently delete 1 screenshot?" },
             std::pair { 2, "Permanently delete 2 screenshots?" } }) {
        // The second pass adds screenshot 2 to the first, which is still in the Trash because that
        // pass was cancelled.
        if (count == 2)
            ids += trashed(2, 1);
        ASSERT_TRUE(listed(ids));
        view->emptyTrashButton()->click();
        ASSERT_NE(view->openConfirmation(), nullptr);
        EXPECT_EQ(view->openConfirmation()->titleLabel()->text(), QLatin1String(title));
        // Cancelling closes the question and keeps the Trash as it was, so the next pass starts
        // from a known count.
        view->openConfirmation()->cancelButton()->click();
        EXPECT_EQ(inTrash(), ids);
    }
}

TEST_F(MaintenanceTrashWindow, RowsSayTheDaysLeftAndNeverShowABlockedPicture)
{
    Screenshot phone = sampleScreenshot(1);
    phone.source = Screenshot::Source::iphone;
    Screenshot unreadable = sampleScreenshot(2);
    // The file doesn't exist and the annotations can't be read. The second fact must decide what
    // the row shows.
    unreadable.thumbnailPath = QStringLiteral("/nonexistent/thumb.png");
    unreadable.annotationsUnreadable = true;
    f.insert(phone);
    f.insert(unreadable);
    // Three days of the 30 have passed, which leaves the 27 that the row's name and label show.
    trashAt(f, phone, f.clock.now().addSecs(-3 * 86'400));
    trashAt(f, unreadable, f.clock.now());
    ASSERT_TRUE(listed({ phone.id(), unreadable.id() }));
    TrashRow *row = view->row(phone.id());
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Phone screenshot, deletes in 27 days"));
    EXPECT_EQ(row->daysLabel()->text(), QStringLiteral("Deletes in 27 days"));
    EXPECT_EQ(row->deleteButton()->accessibleName(), QStringLiteral("Delete Forever"));
    EXPECT_EQ(row->deleteButton()->text(), QStringLiteral("Delete"));
    EXPECT_EQ(row->thumbnail()->look(), MaintenanceRowThumbnail::Look::placeholder);
    // The placeholder is a well with the photo symbol in its middle, not an empty well.
    installIconThemeFallback();
    const QImage placeholder = row->thumbnail()->grab().toImage();
    // A point at the left edge, halfway down, gives the well's own colour, clear of the symbol.
    const QRgb well = placeholder.pixel(1, placeholder.height() / 2);
    int symbolPixels = 0;
    // Only the middle third in both directions is counted, so the well's border and corners don't
    // pass for a symbol. In a picture 60 pixels high the rows would be 20 to 39.
    for (int y = placeholder.height() / 3; y < 2 * placeholder.height() / 3; ++y) {
        for (int x = placeholder.width() / 3; x < 2 * placeholder.width() / 3; ++x)
            symbolPixels += placeholder.pixel(x, y) != well;
    }
    // A few differing pixels aren't enough; an empty well would give 0.
    EXPECT_GT(symbolPixels, 10);
    const TrashRow *blocked = view->row(unreadable.id());
    // Makes sure the flag came through the database to the row, so the look checked next is judged
    // on a screenshot that really is blocked.
    ASSERT_TRUE(blocked->thumbnail()->screenshot().annotationsUnreadable);
    EXPECT_EQ(blocked->thumbnail()->look(), MaintenanceRowThumbnail::Look::unavailableCover);
}

} // namespace
} // namespace tessaly::test
