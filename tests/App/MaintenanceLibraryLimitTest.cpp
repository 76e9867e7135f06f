// The library limit as the running program offers it, through its own composition root over a
// real library of 250 live screenshots: the Settings window's slider, the sheet that explains a
// lower limit, the destructive question, the trim of the oldest screenshots (rows and files),
// every way of backing out, a trim that fails, and the question the store raises on its own for
// a limit it finds unconfirmed, in its host window.

#include "FileStoreTestSupport.h"
#include "TrayRootSupport.h"

#include "Sync/SyncActivityReporter.h"
#include "tessaly/Maintenance/LibraryCapConfirmationHostWindow.h"
#include "tessaly/Maintenance/LibraryCapExplainerView.h"
#include "tessaly/Maintenance/LibraryCapFailureAlert.h"
#include "tessaly/Maintenance/LibraryCapSettingsContent.h"
#include "tessaly/Maintenance/LibraryCapTexts.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// With this many screenshots a limit of 200 leaves an excess of 50. The expected headlines, titles
// and messages spell out 250 and 50 as text, so this number can't change without them.
constexpr int libraryCount = 250;

// Looks once, without waiting, and counts only visible top-level widgets: a window that is hidden
// but still alive gives null, just as one that was never made.
QWidget *window(const char *name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Waits for the window to appear and gives null if it doesn't, so callers check before they use
// it. The cast is part of the condition: a visible window with the right name but another type
// counts as not there yet.
template<class T>
T *shown(const char *name)
{
    T *found = nullptr;
    // The condition stores what it finds, so the pointer returned is the very one that ended the
    // wait and not the result of a second lookup.
    if (!waitUntil([&] { return (found = qobject_cast<T *>(window(name))) != nullptr; }))
        return nullptr;
    return found;
}

// Hidden is enough; the object may live on. This is also true at once for a window that never came
// up, so a test that wants to prove closing has to see the window with shown() first.
bool gone(const char *name)
{
    return waitUntil([&] { return window(name) == nullptr; });
}

// The store's question on screen in the host window, once it is there.
ConfirmationDialog *question(QWidget *host)
{
    // Stays null if the wait runs out, which is why the result of waitUntil can be ignored here.
    ConfirmationDialog *shownQuestion = nullptr;
    waitUntil([&] {
        // The dialog is looked up among the host's descendants and not by window name. Dialogs
        // left over from an earlier question may still be children, so only a visible one counts.
        for (ConfirmationDialog *dialog : host->findChildren<ConfirmationDialog *>())
            if (dialog->isVisible())
                return (shownQuestion = dialog) != nullptr;
        return false;
    });
    return shownQuestion;
}

// The counterpart of question(): it holds when the host has no dialog left or only hidden ones.
bool noQuestion(QWidget *host)
{
    return waitUntil([&] {
        for (ConfirmationDialog *dialog : host->findChildren<ConfirmationDialog *>())
            if (dialog->isVisible())
                return false;
        return true;
    });
}

// Brings an id into the form hasFiles looks for in file names. QUuid writes lower case, hence the
// explicit toUpper. Text that is no UUID would become the null UUID and not an empty string.
QString upperID(const QString &id)
{
    return QUuid(id).toString(QUuid::WithoutBraces).toUpper();
}

// The library as the test made it, oldest first, and what is left of it on disk.
class Library {
public:
    // Only a reference is kept, so the root has to outlive the library; the tests declare the root
    // first, which makes it go last.
    explicit Library(TrayRoot &root)
        : m_root(root)
    {
    }

    // Goes through the running program's delegate, so the root must have been launched before this
    // is called.
    ScreenshotStore &store() const { return *m_root.tray->delegate()->store; }

    // Distinct small captures, one minute apart, so that "oldest" is unambiguous.
    void fill(int count)
    {
        const QDateTime first(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
        // Each ingest is finished before the next begins. The last capture, i = 249, is 249
        // minutes after the first and so dated 13:09 UTC.
        for (int i = 0; i < count; ++i) {
            IngestedScreenshot input;
            input.localId = QStringLiteral("limit-%1").arg(i);
            input.createdAt = first.addSecs(60 * i);
            input.imageData = pngBytes(48, 32, 1000 + i);
            input.width = 48;
            input.height = 32;
            // A failed ASSERT leaves only fill(), not the test that called it; a short library
            // then shows in the counts the test checks afterwards.
            ASSERT_EQ(wait(FileStore::shared().ingest(input, Screenshot::Source::macos, store())),
                FileStore::IngestOutcome::inserted);
        }
        // Lets the file store finish what the ingests left running, so that the trims and the
        // checks for files start from a settled library.
        wait(FileStore::shared().waitForBackgroundWork());
    }

    // Ids of the rows in the database, oldest first.
    QStringList ids() const
    {
        // Asks the database itself and not the store, so the tests compare the rows that really
        // exist and not what the store holds in memory.
        auto read = m_root.tray->services()->database()->dbWriter().read([](SqlConnection &db) {
            QStringList ids;
            // The order by creation time is what lets the tests split the list by position: the
            // first 50 ids are the oldest, mid(50) is the rest.
            auto statement
                = db.query(QStringLiteral("SELECT \"id\" FROM \"screenshot\" ORDER BY \"createdAt\""));
            while (statement.step())
                ids << statement.value(0).toText();
            return ids;
        });
        return wait(read);
    }

    // Whether any of the screenshot's files (original, thumbnails) is still on disk.
    bool hasFiles(const QString &id) const
    {
        // Matching on the id alone covers the original and the thumbnails whatever else their
        // names contain. One match is enough for true, so false means that neither folder holds a
        // file of this screenshot.
        const QString marker = upperID(id);
        for (const QString &folder :
            { FileStore::shared().originalsURL(), FileStore::shared().thumbsURL() }) {
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                if (name.contains(marker))
                    return true;
        }
        return false;
    }

    // Deletions of rows fail from now on, as on a database that refuses writes.
    void refuseRowDeletions()
    {
        // A temporary trigger belongs to the SQLite connection that created it, so it is made
        // through the writer, whose deletions it has to stop. ABORT undoes the failing statement
        // and reports an error to its caller. The trigger goes when that connection closes, so
        // nothing has to be removed afterwards.
        wait(m_root.tray->services()->database()->dbWriter().write([](SqlConnection &db) {
            db.execute(
                QStringLiteral("CREATE TEMP TRIGGER refuseDeletes BEFORE DELETE ON main.\"screenshot\" "
                               "BEGIN SELECT RAISE(ABORT, 'deletes refused'); END"));
        }));
    }

private:
    TrayRoot &m_root;
};

// Takes the program's own way into the settings, so the section is the one the composition root
// wired up. It belongs to the Settings window; null means that the window or the section didn't
// come up.
LibraryCapSettingsContent *openLibraryLimit(TrayRoot &root)
{
    root.tray->delegate()->openSettings();
    QWidget *settings = shown<QWidget>("tessalySettingsWindow");
    if (!settings)
        return nullptr;
    return settings->findChild<LibraryCapSettingsContent *>();
}

// The slider at 200 as the keyboard puts it there, the sheet that explains it, then its
// "Continue": the destructive question that follows.
ConfirmationDialog *askForTwoHundred(LibraryCapSettingsContent &section)
{
    // Home moves a slider to its minimum, which this section reports as 200. The expectation can't
    // be an ASSERT, because this function returns a value; callers notice a failure by the null
    // they get.
    QTest::keyClick(section.slider(), Qt::Key_Home);
    EXPECT_EQ(section.importCapCount(), 200);
    auto *explainer = shown<LibraryCapExplainerView>(LibraryCapExplainerView::objectName);
    if (!explainer)
        return nullptr;
    explainer->continueButton()->click();
    return shown<ConfirmationDialog>("tessalyLibraryCapConfirmation");
}

} // namespace

TEST(MaintenanceLibraryLimit, TheSliderAtTwoHundredExplainsAsksAndThenTheFiftyOldestGo)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    Library library(root);
    library.fill(libraryCount);
    // The reference for everything after the trim: the first 50 ids must lose rows and files, the
    // other 200 must keep both.
    const QStringList before = library.ids();
    ASSERT_EQ(before.size(), libraryCount);

    LibraryCapSettingsContent *section = openLibraryLimit(root);
    ASSERT_NE(section, nullptr) << "the Settings window holds the library limit";
    EXPECT_EQ(section->importCapCount(), 1000) << "the slider starts on the limit in force";
    EXPECT_EQ(section->slider()->accessibleName(), QStringLiteral("Library limit"));

    // 200 is below the 250 live screenshots, so the key press opens the sheet and applies nothing
    // yet.
    QTest::keyClick(section->slider(), Qt::Key_Home);
    auto *explainer = shown<LibraryCapExplainerView>(LibraryCapExplainerView::objectName);
    ASSERT_NE(explainer, nullptr) << "a limit below the live count is explained first";
    EXPECT_TRUE(explainer->headlineLabel()->text().startsWith(
        QStringLiteral("Lowering your library limit to 200 removes the oldest 50 of your 250 screenshots")))
        << explainer->headlineLabel()->text().toStdString();
    EXPECT_EQ(library.ids().size(), libraryCount) << "nothing goes before the user confirms";

    explainer->continueButton()->click();
    auto *alert = shown<ConfirmationDialog>("tessalyLibraryCapConfirmation");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(gone(LibraryCapExplainerView::objectName)) << "the sheet gives way to the question";
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("Delete 50 Screenshots?"));
    EXPECT_TRUE(alert->messageLabel()->text().startsWith(
        QStringLiteral("Your library has 250 screenshots. A limit of 200 removes the 50 oldest")));
    EXPECT_EQ(alert->destructiveButton()->text(), QStringLiteral("Delete 50 Screenshots"));
    EXPECT_TRUE(alert->cancelButton()->isDefault()) << "Return never deletes";
    EXPECT_EQ(library.ids().size(), libraryCount);

    alert->destructiveButton()->click();
    // Both conditions are needed: the rows can be down to 200 while the store is still cleaning,
    // and the file checks below must not run before it is done.
    ASSERT_TRUE(
        waitUntil([&] { return library.ids().size() == 200 && !library.store().isCleaningLibrary(); }));
    EXPECT_EQ(library.ids(), before.mid(50)) << "exactly the 50 oldest went";
    for (const QString &id : before.mid(0, 50))
        EXPECT_FALSE(library.hasFiles(id)) << "files of " << id.toStdString() << " stayed";
    for (const QString &id : before.mid(50))
        EXPECT_TRUE(library.hasFiles(id)) << "files of kept " << id.toStdString() << " went";
    EXPECT_EQ(AppSettings::shared().libraryCap(), 200);
    EXPECT_TRUE(AppSettings::shared().libraryCapConfirmed());
    EXPECT_EQ(section->importCapCount(), 200);
    // Looks at the present moment only. Waiting with gone() would also accept an alert that came
    // up and went away again.
    EXPECT_EQ(window(LibraryCapFailureAlert::objectName), nullptr);
}

// The cases share one library and one section, so the state each leaves behind is the start of the
// next. The slider must be back on 1000, or the next Home key would change nothing and no sheet
// would open.
TEST(MaintenanceLibraryLimit, EveryWayOfBackingOutPutsTheSliderBackAndDeletesNothing)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    Library library(root);
    library.fill(libraryCount);
    LibraryCapSettingsContent *section = openLibraryLimit(root);
    ASSERT_NE(section, nullptr);

    struct Case {
        const char *name;
        // Returns nothing, because the wrappers below use ASSERT_NE. A failed ASSERT ends only
        // that one step; the loop goes on with its checks.
        std::function<void(LibraryCapSettingsContent &)> backOut;
    };
    // Opens the sheet and lets the action back out of it. The action is captured by value, since
    // the function object passed in is a temporary that is gone by the time the loop runs the
    // case.
    const auto inExplainer = [](const std::function<void(LibraryCapExplainerView &)> &act) {
        return [act](LibraryCapSettingsContent &section) {
            QTest::keyClick(section.slider(), Qt::Key_Home);
            auto *explainer = shown<LibraryCapExplainerView>(LibraryCapExplainerView::objectName);
            ASSERT_NE(explainer, nullptr);
            act(*explainer);
        };
    };
    // The same for the second step: askForTwoHundred has already gone through "Continue", so these
    // actions back out of the destructive question and not of the sheet.
    const auto inAlert = [](const std::function<void(ConfirmationDialog &)> &act) {
        return [act](LibraryCapSettingsContent &section) {
            ConfirmationDialog *alert = askForTwoHundred(section);
            ASSERT_NE(alert, nullptr);
            act(*alert);
        };
    };
    const Case cases[] = {
        { "Cancel in the sheet",
            inExplainer([](LibraryCapExplainerView &sheet) { sheet.cancelButton()->click(); }) },
        { "Escape in the sheet",
            inExplainer([](LibraryCapExplainerView &sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }) },
        { "Cancel in the question",
            inAlert([](ConfirmationDialog &alert) { alert.cancelButton()->click(); }) },
        { "Escape in the question",
            inAlert([](ConfirmationDialog &alert) { QTest::keyClick(&alert, Qt::Key_Escape); }) },
    };
    for (const Case &c : cases) {
        c.backOut(*section);
        EXPECT_TRUE(gone(LibraryCapExplainerView::objectName)) << c.name;
        EXPECT_TRUE(gone("tessalyLibraryCapConfirmation")) << c.name;
        EXPECT_EQ(section->importCapCount(), 1000) << c.name;
        // Neither step may leave a request behind: a limit still pending or being confirmed would
        // mean that the way out was only half taken.
        EXPECT_FALSE(section->pendingLibraryCap() || section->confirmingLibraryCap()) << c.name;
        // The slider stood on 200 for a while, but that value must not have reached the store.
        EXPECT_EQ(library.store().libraryCap(), 1000) << c.name;
        EXPECT_EQ(library.ids().size(), libraryCount) << c.name;
    }
}

TEST(MaintenanceLibraryLimit, TheTopStopIsUnlimitedAndAppliesOnReleaseWithoutAsking)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    Library library(root);
    library.fill(libraryCount);
    LibraryCapSettingsContent *section = openLibraryLimit(root);
    ASSERT_NE(section, nullptr);
    // isVisibleTo asks whether the label would show if the section did, so the answer depends on
    // the label's own state and not on the window around it.
    EXPECT_TRUE(section->estimateLabel()->isVisibleTo(section));

    QTest::keyClick(section->slider(), Qt::Key_End);
    EXPECT_EQ(section->slider()->toolTip(), QStringLiteral("Library limit: Unlimited"));
    EXPECT_FALSE(section->estimateLabel()->isVisibleTo(section));
    // 22 is the length of the expected opening, so the two have to change together.
    EXPECT_EQ(section->descriptionLabel()->text().left(22), QStringLiteral("Keeps every screenshot"));
    // The limit is applied asynchronously; the confirmed flag marks the end of that, and only then
    // are the limits read. No limit is an empty optional, not 0 or some large number.
    ASSERT_TRUE(waitUntil([] { return AppSettings::shared().libraryCapConfirmed(); }));
    EXPECT_EQ(AppSettings::shared().libraryCap(), std::nullopt);
    EXPECT_EQ(library.store().libraryCap(), std::nullopt);
    EXPECT_EQ(window(LibraryCapExplainerView::objectName), nullptr) << "no limit needs no confirmation";

    // One stop below is a real limit (4,900), above the live count: applied at once as well.
    QTest::keyClick(section->slider(), Qt::Key_Left);
    EXPECT_EQ(section->importCapCount(), 4900);
    // An empty optional doesn't equal 4900, so this can't pass while the store is still on
    // unlimited.
    EXPECT_TRUE(waitUntil([&] { return library.store().libraryCap() == 4900; }));
    EXPECT_EQ(window(LibraryCapExplainerView::objectName), nullptr);
    EXPECT_EQ(library.ids().size(), libraryCount);
}

TEST(MaintenanceLibraryLimit, AFailedTrimShowsActionFailedAndKeepsTheConfirmedLimit)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    Library library(root);
    library.fill(libraryCount);
    LibraryCapSettingsContent *section = openLibraryLimit(root);
    ASSERT_NE(section, nullptr);
    // Comes after the filling and before the question, so the trim is the step that meets the
    // refusal.
    library.refuseRowDeletions();

    ConfirmationDialog *alert = askForTwoHundred(*section);
    ASSERT_NE(alert, nullptr);
    alert->destructiveButton()->click();
    auto *failure = shown<QMessageBox>(LibraryCapFailureAlert::objectName);
    ASSERT_NE(failure, nullptr) << "the failed trim is told, not passed over";
    EXPECT_EQ(failure->text(), QStringLiteral("Action Failed"));
    EXPECT_EQ(failure->informativeText(), QStringLiteral("Couldn't delete 50 screenshots"));
    // The count of failures is the whole excess, 250 - 200 = 50, and matches the number in the
    // alert's text.
    EXPECT_EQ(section->cleanupFailureCount(), 50);
    EXPECT_EQ(library.ids().size(), libraryCount) << "nothing was deleted";
    // Confirming the limit and trimming to it are separate results: the library stays at 250 while
    // the limit is already 200.
    EXPECT_EQ(AppSettings::shared().libraryCap(), 200) << "the confirmed limit stays in force";
    EXPECT_EQ(section->importCapCount(), 200);

    // With exactly one button, first() below can only be the one that dismisses the alert.
    ASSERT_EQ(failure->buttons().size(), 1);
    failure->buttons().first()->click();
    EXPECT_TRUE(gone(LibraryCapFailureAlert::objectName));
    // Dismissing the alert clears the count altogether: it is empty afterwards, not 0.
    EXPECT_EQ(section->cleanupFailureCount(), std::nullopt);
}

namespace {

// Another instance of the program, sharing this one's settings, writes a limit of 200 that
// nobody confirmed; this one hears of it as it hears of any change another instance made to the
// shared limit, and applies it.
void anotherInstanceWritesAnUnconfirmedLimit(ScreenshotStore &store)
{
    // A second settings object on the same file plays the other instance. It is declared before
    // the AppSettings built on it, so it is destroyed after it.
    QSettings other(AppSettings::shared().defaults().fileName(), QSettings::IniFormat);
    AppSettings otherInstance(other);
    otherInstance.setLibraryCap(200);
    // Set after the limit, so that the pair ends up unconfirmed whatever setting the limit does to
    // the flag.
    otherInstance.setLibraryCapConfirmed(false);
    // Both values have to be in the file before the store is told to apply the shared limit.
    other.sync();
    wait(store.applyRemoteLibraryLimit());
}

} // namespace

TEST(MaintenanceLibraryLimit, AnUnconfirmedLimitFromAnotherInstanceAsksInTheHostWindowAndDecliningRestores)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    Library library(root);
    library.fill(libraryCount);
    // The Settings window is not opened in this test, so the store's question can't appear there
    // and has to come up in the host window.
    anotherInstanceWritesAnUnconfirmedLimit(library.store());

    QWidget *host = shown<QWidget>(LibraryCapConfirmationHostWindow::objectName);
    ASSERT_NE(host, nullptr) << "the store's question comes up with no window of the program open";
    // testFlags requires all the flags given, not just one of them.
    EXPECT_TRUE(host->windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_EQ(host->size(), LibraryCapConfirmationHostWindow::contentSize);
    ConfirmationDialog *asked = question(host);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->titleLabel()->text(), QStringLiteral("Delete 50 Screenshots?"));
    // Compares the whole text, built from the live count 250, the limit 200 and the excess 50, so
    // even one added sentence would fail.
    EXPECT_EQ(asked->messageLabel()->text(), LibraryCapTexts::confirmationMessage(250, 200, 50))
        << "nothing is appended to the store's question";
    EXPECT_TRUE(asked->cancelButton()->isDefault());

    asked->cancelButton()->click();
    // The answer clears the store's pending request, and the host window follows that; hence the
    // two separate waits.
    EXPECT_TRUE(waitUntil([&] { return !library.store().pendingLibraryCapConfirmation(); }));
    EXPECT_TRUE(gone(LibraryCapConfirmationHostWindow::objectName)) << "the host goes with the question";
    EXPECT_EQ(library.ids().size(), libraryCount) << "declining deletes nothing";
    EXPECT_EQ(library.store().libraryCap(), 200);
    EXPECT_FALSE(library.store().libraryCapConfirmed()) << "the limit in force before stays as it was";
    // The store remembers which limit was declined, and the ingest below relies on it: with 251
    // screenshots the library is still over 200.
    EXPECT_EQ(library.store().dismissedUnconfirmedLibraryCap(), 200) << "and is not asked about again";

    // A new screenshot runs the enforcement again: the declined limit raises nothing.
    const QDateTime later(QDate(2026, 4, 1), QTime(9, 0), QTimeZone::utc());
    // Dated after everything fill() made, and its image number lies outside the 1000 to 1249 used
    // there, so it is a new screenshot and not a duplicate.
    IngestedScreenshot input;
    input.localId = QStringLiteral("limit-later");
    input.createdAt = later;
    input.imageData = pngBytes(48, 32, 9999);
    input.width = 48;
    input.height = 32;
    ASSERT_EQ(wait(FileStore::shared().ingest(input, Screenshot::Source::macos, library.store())),
        FileStore::IngestOutcome::inserted);
    EXPECT_FALSE(library.store().pendingLibraryCapConfirmation());
    EXPECT_EQ(window(LibraryCapConfirmationHostWindow::objectName), nullptr);
}

TEST(MaintenanceLibraryLimit, DeleteInTheHostWindowTrimsAndTheOldLimitNeverComesBack)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    Library library(root);
    library.fill(libraryCount);
    anotherInstanceWritesAnUnconfirmedLimit(library.store());
    // Read while the question is still open. An unconfirmed limit deletes nothing, so these are
    // all 250 ids.
    const QStringList before = library.ids();

    QWidget *host = shown<QWidget>(LibraryCapConfirmationHostWindow::objectName);
    ASSERT_NE(host, nullptr);
    ConfirmationDialog *asked = question(host);
    ASSERT_NE(asked, nullptr);
    // Every value the limit pair takes from the answer on: the limit the user declined to keep
    // unconfirmed must never be written back, not even for a moment.
    QSignalSpy confirmedValues(&AppSettings::shared(), &AppSettings::libraryCapConfirmedChanged);
    // A spy records only what is emitted after its creation, so both have to exist before "Delete"
    // is clicked.
    QSignalSpy capValues(&AppSettings::shared(), &AppSettings::libraryCapChanged);

    // A limit commit is still under way when "Delete" is chosen: the confirmation waits for it
    // and takes over, and nothing declines the question meanwhile.
    QCoro::Task<ScreenshotStore::LibraryCapCommitDecision> committing = library.store().commitLibraryCap(300);
    // The commit of 300 has begun, as a QCoro task runs up to its first suspension when called,
    // but it is not waited for until after the click. That makes the two overlap.
    asked->destructiveButton()->click();
    // The overtaken commit has to say so in its result; 300 must not get through as the limit.
    EXPECT_EQ(wait(committing), ScreenshotStore::LibraryCapCommitDecision::superseded());
    ASSERT_TRUE(
        waitUntil([&] { return library.ids().size() == 200 && !library.store().isCleaningLibrary(); }));
    EXPECT_TRUE(gone(LibraryCapConfirmationHostWindow::objectName));
    EXPECT_EQ(library.ids(), before.mid(50));
    for (const QString &id : before.mid(0, 50))
        EXPECT_FALSE(library.hasFiles(id));
    // One change, from unconfirmed to confirmed. Falling back to unconfirmed for a moment would
    // add more entries, even if the final value were right.
    ASSERT_EQ(confirmedValues.size(), 1);
    EXPECT_TRUE(confirmedValues.first().first().toBool());
    // The limit was 200 before the answer and is 200 after it, so a single entry here would mean
    // that 300 or an older limit was written in between.
    EXPECT_TRUE(capValues.isEmpty()) << "the limit itself never changed";
    EXPECT_TRUE(AppSettings::shared().libraryCapConfirmed());
    EXPECT_EQ(window(LibraryCapFailureAlert::objectName), nullptr);
}

// No library is filled: the request is set on the store by hand, so the dialog's numbers come from
// the request alone.
TEST(MaintenanceLibraryLimit, TheHostWindowFollowsTheStoresQuestionAndIsReused)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    ScreenshotStore *store = root.tray->delegate()->store;
    EXPECT_EQ(window(LibraryCapConfirmationHostWindow::objectName), nullptr)
        << "nothing is asked before the store asks";

    // The first number is the limit, the second the live count: 600 - 500 gives the 100 in the
    // title.
    store->setPendingLibraryCapConfirmation(ScreenshotStore::PendingLibraryCapConfirmation { 500, 600 });
    QWidget *host = shown<QWidget>(LibraryCapConfirmationHostWindow::objectName);
    ASSERT_NE(host, nullptr);
    ConfirmationDialog *asked = question(host);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->titleLabel()->text(), QStringLiteral("Delete 100 Screenshots?"));

    store->setPendingLibraryCapConfirmation(std::nullopt);
    EXPECT_TRUE(gone(LibraryCapConfirmationHostWindow::objectName)) << "withdrawn by the store: hidden";
    // The host is used after it was hidden, which works because it is kept and not destroyed.
    EXPECT_TRUE(noQuestion(host));

    // A request the count does not exceed asks about 0, never a negative number.
    store->setPendingLibraryCapConfirmation(ScreenshotStore::PendingLibraryCapConfirmation { 300, 250 });
    // Comparing pointers shows that the window is reused. The numbers give 250 - 300 = -50, which
    // the title has to show as 0.
    EXPECT_EQ(shown<QWidget>(LibraryCapConfirmationHostWindow::objectName), host)
        << "the same window comes back";
    // Looked up afresh, since the host may stay the same while the dialog inside it is a new one.
    asked = question(host);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->titleLabel()->text(), QStringLiteral("Delete 0 Screenshots?"));

    // Escape declines, as "Cancel" does.
    QTest::keyClick(asked, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !store->pendingLibraryCapConfirmation(); }));
    EXPECT_TRUE(gone(LibraryCapConfirmationHostWindow::objectName));
}

// Needs neither the program nor a library: the view gets fixed values and a callback that says
// whether an import runs.
TEST(MaintenanceLibraryLimit, TheExplainerStatesTheNumbersAndOnlyReportsTheChoice)
{
    struct Case {
        // In the cases below these are the limit, the live count, the excess and whether the count
        // may still grow.
        LibraryCapExplainerView::Values values;
        bool importing;
        QString headlineEnd;
    };
    const Case cases[] = {
        // More screenshots may still arrive and an import runs: an excess of 0 is said as it is.
        { { 200, 150, 0, true }, true, QStringLiteral("removes the oldest 0 of your 150 screenshots") },
        { { 1000, 1200, 200, false }, false,
            QStringLiteral("removes the oldest 200 of your 1200 screenshots") },
    };
    for (const Case &c : cases) {
        LibraryCapExplainerView sheet(c.values, [&] { return c.importing; });
        sheet.show();
        const QString headline = sheet.headlineLabel()->text();
        EXPECT_TRUE(headline.contains(c.headlineEnd)) << headline.toStdString();
        // Compared with the flag and not just expected, so the sentence must be there during an
        // import and missing without one.
        EXPECT_EQ(headline.endsWith(QStringLiteral(" The import will stop at the limit.")), c.importing);
        QStringList texts;
        for (QLabel *label : sheet.findChildren<QLabel *>())
            texts << label->text();
        EXPECT_EQ(texts.contains(LibraryCapTexts::countMayGrowSentence()), c.values.countMayGrow);
        EXPECT_TRUE(texts.contains(QStringLiteral("This can't be undone.")));

        // "Continue" only reports; the caller closes the sheet.
        QSignalSpy continued(&sheet, &LibraryCapExplainerView::continued);
        QSignalSpy cancelled(&sheet, &LibraryCapExplainerView::cancelled);
        sheet.continueButton()->click();
        EXPECT_EQ(continued.size(), 1);
        EXPECT_TRUE(sheet.isVisible());

        // "Cancel" reports while the sheet is still up, then closes it.
        bool visibleWhenCancelled = false;
        // The visibility has to be noted while the signal is being emitted; once click() returns,
        // the sheet is already hidden.
        QObject::connect(
            &sheet, &LibraryCapExplainerView::cancelled, [&] { visibleWhenCancelled = sheet.isVisible(); });
        sheet.cancelButton()->click();
        EXPECT_EQ(cancelled.size(), 1);
        EXPECT_TRUE(visibleWhenCancelled);
        EXPECT_FALSE(sheet.isVisible());
        // Still the one report from before: cancelling must not count as continuing.
        EXPECT_EQ(continued.size(), 1);
    }
}

// The Settings window's section is given the program's sync activity: its note on removals that
// wait for the first download shows while that download runs and goes once it is done.
TEST(MaintenanceLibraryLimit, TheSyncNoteFollowsTheProgramsSyncActivity)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    LibraryCapSettingsContent *section = openLibraryLimit(root);
    ASSERT_NE(section, nullptr);
    SyncActivityReporter *sync = root.tray->services()->syncActivity();
    ASSERT_NE(sync, nullptr);
    // The note shows when the engine is active and the first download isn't complete. Below only
    // the second condition changes, so an active engine alone must not keep the note up.
    sync->setHasCompletedInitialSyncDown(false);
    sync->setIsSyncEngineActive(true);
    ASSERT_TRUE(waitUntil([&] { return section->syncNoteLabel()->isVisibleTo(section); }));
    EXPECT_EQ(section->syncNoteLabel()->text(),
        QStringLiteral("New imports stop at the limit right away; screenshots already over it are removed once "
                       "syncing finishes."));
    sync->setHasCompletedInitialSyncDown(true);
    EXPECT_TRUE(waitUntil([&] { return !section->syncNoteLabel()->isVisibleTo(section); }));
}

// An import that starts or ends while the explainer is open adds or removes its sentence.
TEST(MaintenanceLibraryLimit, TheExplainersImportSentenceFollowsAnImportStartingAndEnding)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    Library library(root);
    library.fill(libraryCount);
    // This flag and the callback after it are declared before the section, whose functions refer
    // to both, so they outlive it.
    bool importing = false;
    std::function<void()> importChanged;
    // Built directly and not taken from the Settings window, so that the test decides when an
    // import runs and holds the function that announces a change.
    LibraryCapSettingsContent section({ &library.store(), &AppSettings::shared(), nullptr,
        [&] { return importing; },
        [&](QObject *, std::function<void()> changed) { importChanged = std::move(changed); } });
    section.show();
    QTest::keyClick(section.slider(), Qt::Key_Home);
    auto *explainer = shown<LibraryCapExplainerView>(LibraryCapExplainerView::objectName);
    ASSERT_NE(explainer, nullptr);
    ASSERT_TRUE(importChanged) << "the section follows the import for the open explainer";
    const QString sentence = QStringLiteral(" The import will stop at the limit.");
    EXPECT_FALSE(explainer->headlineLabel()->text().endsWith(sentence));
    // The state changes first and is announced second: the announcement carries no value, so the
    // explainer has to ask again. The text is checked without waiting, so it must be updated
    // before importChanged() returns.
    importing = true;
    importChanged();
    EXPECT_TRUE(explainer->headlineLabel()->text().endsWith(sentence));
    importing = false;
    importChanged();
    EXPECT_FALSE(explainer->headlineLabel()->text().endsWith(sentence));
    explainer->cancelButton()->click();
    EXPECT_EQ(section.importCapCount(), 1000) << "backing out puts the slider back";
}
