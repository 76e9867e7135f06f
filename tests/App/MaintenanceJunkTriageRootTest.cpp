// The junk triage as the program reaches it: the tray menu's "Junk Triage…" over the real
// library store, offscreen. Generated near-duplicate stacks and near-blank screenshots give the
// proposals, their order and the default selection; moving trashes the chosen ones, and one
// that became a read-only share meanwhile is refused and counted. Rows are read and clicked
// through the window's list view, as a user and a screen reader reach them.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Telemetry/TelemetryService.h"
#include "TrayRootSupport.h"
#include "tessaly/Maintenance/JunkTriageListModel.h"
#include "tessaly/Maintenance/JunkTriageRowDelegate.h"
#include "tessaly/Maintenance/JunkTriageView.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <map>

namespace tessaly::test {
namespace {

const QString sharedText
    = QStringLiteral("invoice total amount customer billing address payment reference order shipping");

Screenshot shot(int n, int seconds, std::optional<QString> text, std::optional<double> score)
{
    Screenshot s = sampleScreenshot(n);
    s.createdAt = utc("2025-03-01 08:00:00.000").addSecs(seconds);
    s.sha256 = QByteArray(32, char(0x40 + n));
    s.ocrText = std::move(text);
    s.aestheticsScore = score;
    return s;
}

JunkTriageView *openView()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("TessalyJunkTriageWindow") && widget->isVisible())
            return qobject_cast<JunkTriageView *>(widget);
    }
    return nullptr;
}

// The window's rows as its list shows them.
int rowCount(JunkTriageView &view)
{
    return view.list()->model()->rowCount();
}

QModelIndex rowIndex(JunkTriageView &view, int row)
{
    return view.list()->model()->index(row, 0);
}

QUuid idAt(JunkTriageView &view, int row)
{
    return rowIndex(view, row).data(JunkTriageListModel::IdRole).toUuid();
}

bool isChecked(JunkTriageView &view, int row)
{
    return rowIndex(view, row).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

std::vector<QUuid> listedIds(JunkTriageView &view)
{
    std::vector<QUuid> ids;
    for (int row = 0; row < rowCount(view); ++row)
        ids.push_back(idAt(view, row));
    return ids;
}

QList<bool> checkMarks(JunkTriageView &view)
{
    QList<bool> marks;
    for (int row = 0; row < rowCount(view); ++row)
        marks.append(isChecked(view, row));
    return marks;
}

enum class Spot { texts, checkMark };

// A real click on the list's viewport where it shows the row (scrolled into view first): on its
// texts or on its check mark.
void clickRow(JunkTriageView &view, int row, Spot spot = Spot::texts)
{
    QListView &list = *view.list();
    list.scrollTo(rowIndex(view, row));
    const QRect rect = list.visualRect(rowIndex(view, row));
    const JunkTriageRowDelegate::Geometry parts = JunkTriageRowDelegate::geometry(rect, list.font());
    const QPoint at = spot == Spot::checkMark ? parts.check.center() : parts.reason.center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
}

bool menuOffersJunkTriage(TrayApplication &tray)
{
    for (const StatusMenuEntry &entry : tray.statusItem()->menuEntries()) {
        if (entry.action == StatusMenuAction::openJunkTriage)
            return entry.title == QStringLiteral("Junk Triage\u2026");
    }
    return false;
}

class MaintenanceJunkTriageRoot : public ::testing::Test {
protected:
    void TearDown() override { TelemetryService::setFeatureFlagEvaluator({}); }
};

TEST_F(MaintenanceJunkTriageRoot, ProposesOrdersPreselectsAndMovesTheChoiceToTheTrash)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    TrayApplication &tray = *root.tray;
    ScreenshotStore &store = *tray.services()->store();

    // The flag decides: off, the menu leaves the triage out.
    TelemetryService::setFeatureFlagEvaluator([](const QString &) { return false; });
    EXPECT_FALSE(menuOffersJunkTriage(tray));
    TelemetryService::setFeatureFlagEvaluator(
        [](const QString &name) { return name == QLatin1String("junk_triage_enabled"); });
    ASSERT_TRUE(menuOffersJunkTriage(tray));

    // A stack of three near-duplicates, a near-blank screenshot, an ordinary one, a private
    // blank one, a stack of two and one in the Trash.
    const Screenshot a1 = shot(1, 0, sharedText, 0.3), a2 = shot(2, 30, sharedText, 0.1),
                     a3 = shot(3, 60, sharedText, 0.2);
    const Screenshot blankShot = shot(4, 5000, std::nullopt, -0.8);
    const Screenshot ordinary = shot(5, 9000, QStringLiteral("a different page altogether"), 0.4);
    Screenshot privateBlank = shot(6, 12000, std::nullopt, -0.9);
    privateBlank.isPrivate = true;
    const Screenshot b1 = shot(7, 20000, sharedText, -0.2), b2 = shot(8, 20010, sharedText, 0.5);
    const Screenshot trashed = shot(9, 30000, std::nullopt, -0.95);
    wait(store.batchUpsert({ a3, blankShot, a1, ordinary, privateBlank, b2, a2, b1, trashed }));
    const QString trashedId = uuidText(trashed.id());
    const QString trashedAt = databaseDateText(utc("2025-03-02 08:00:00.000"));
    wait(tray.services()->database()->dbWriter().write([trashedId, trashedAt](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET trashedAt = ? WHERE id = ?"), trashedAt, trashedId);
    }));

    tray.statusItem()->perform(StatusMenuAction::openJunkTriage);
    JunkTriageView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = openView()) != nullptr; }));
    QPointer<JunkTriageView> guard(view);
    ASSERT_TRUE(waitUntil([&] { return guard && !guard->isLoading(); }));

    // Lowest score first: the near-blank one, then the older copies.
    EXPECT_EQ(listedIds(*view), (std::vector<QUuid> { blankShot.id(), b1.id(), a2.id(), a1.id() }));
    EXPECT_EQ(checkMarks(*view), (QList<bool> { false, true, true, true }));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 3 to Trash"));
    EXPECT_TRUE(view->moveButton()->isVisible());

    // The near-blank one is chosen by a click on its row's texts; one older copy is deselected
    // by a click on its check mark.
    clickRow(*view, 0);
    clickRow(*view, 1, Spot::checkMark);
    EXPECT_TRUE(isChecked(*view, 0));
    EXPECT_FALSE(isChecked(*view, 1));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 3 to Trash"));

    // a2 became a read-only share since the scan: the store refuses it.
    const QString a2Id = uuidText(a2.id());
    wait(tray.services()->database()->dbWriter().write([a2Id](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET isShared = 1, sharedCanEdit = 0 WHERE id = ?"), a2Id);
    }));

    view->moveButton()->click();
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->confirmation()->titleLabel()->text(), QStringLiteral("Move 3 screenshots to Trash?"));
    EXPECT_TRUE(view->confirmation()->messageLabel()->isHidden()) << "the question stands alone";
    view->confirmation()->destructiveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return guard && !guard->isMovingToTrash() && guard->trashResult(); }));

    EXPECT_EQ(*view->trashResult(), QStringLiteral("Moved 2 to Trash \u2014 1 couldn't be moved"));
    EXPECT_TRUE(view->trashResultHadFailures());
    EXPECT_EQ(view->resultLabel()->text(), *view->trashResult());
    EXPECT_FALSE(view->resultMark()->pixmap().isNull()) << "the warning symbol before the line";
    EXPECT_EQ(view->resultLabel()->palette().color(QPalette::WindowText), AppColor::error());
    ASSERT_EQ(rowCount(*view), 2);
    EXPECT_EQ(idAt(*view, 0), b1.id());
    EXPECT_FALSE(isChecked(*view, 0));
    EXPECT_EQ(idAt(*view, 1), a2.id());
    EXPECT_TRUE(isChecked(*view, 1));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 1 to Trash"));

    const auto trashedIds = wait(tray.services()->database()->dbWriter().read([](SqlConnection &c) {
        return c.fetchColumn<QString>(
            QStringLiteral("SELECT id FROM screenshot WHERE trashedAt IS NOT NULL ORDER BY id"));
    }));
    EXPECT_EQ(trashedIds,
        (std::vector<QString> { uuidText(a1.id()), uuidText(blankShot.id()), uuidText(trashed.id()) }));
    // "Done" closes the window.
    auto *done = view->findChild<QPushButton *>(QStringLiteral("doneButton"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), QStringLiteral("Done"));
    EXPECT_EQ(done->toolTip(), QStringLiteral("Done"));
    done->click();
    EXPECT_TRUE(waitUntil([&] { return !guard; }));
}

// The root with the triage switched on and a library of `shots`, its window open and scanned.
class MaintenanceJunkTriageWindow : public MaintenanceJunkTriageRoot {
protected:
    JunkTriageView *openOver(const std::vector<Screenshot> &shots)
    {
        root.launch();
        EXPECT_TRUE(root.waitUntilStarted());
        TrayApplication &tray = *root.tray;
        TelemetryService::setFeatureFlagEvaluator(
            [](const QString &name) { return name == QLatin1String("junk_triage_enabled"); });
        wait(tray.services()->store()->batchUpsert(shots));
        tray.statusItem()->perform(StatusMenuAction::openJunkTriage);
        JunkTriageView *view = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (view = openView()) != nullptr; }));
        QPointer<JunkTriageView> guard(view);
        EXPECT_TRUE(waitUntil([&] { return guard && !guard->isLoading(); }));
        return guard;
    }

    TrayRoot root;
};

// Two near-duplicate pairs and one near-blank screenshot: proposals in the order near-blank,
// older copy of the first pair, older copy of the second.
std::vector<Screenshot> smallLibrary()
{
    return { shot(1, 0, sharedText, 0.2), shot(2, 20, sharedText, 0.5), shot(3, 4000, std::nullopt, -0.7),
        shot(4, 9000, sharedText + QStringLiteral(" second"), 0.3),
        shot(5, 9020, sharedText + QStringLiteral(" second"), 0.6) };
}

// A library with many proposals: the window lists every proposal in the model's order and with
// its default mark as soon as the scan counts as finished, in one list, and a row toggled right
// then keeps its new mark.
TEST_F(MaintenanceJunkTriageWindow, WithNothingToReviewItSaysSoUnderItsSymbol)
{
    JunkTriageView *view = openOver({});
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->emptyStateSymbol()->isVisible());
    EXPECT_FALSE(view->emptyStateSymbol()->pixmap().isNull());
    EXPECT_EQ(view->emptyStateDescription()->text(),
        QStringLiteral("Image analysis hasn't found any near-duplicates or near-blank screenshots yet."));
    EXPECT_FALSE(view->moveButton()->isVisible());
    view->close();
}

TEST_F(MaintenanceJunkTriageWindow, ListsEveryProposalOfALargeLibraryInOrder)
{
    // 40 stacks of two (the older one proposed) and 40 near-blank screenshots, an hour apart.
    std::vector<Screenshot> shots;
    for (int n = 0; n < 40; ++n) {
        const QString text = sharedText + QStringLiteral(" topic%1").arg(n);
        shots.push_back(shot(3 * n + 1, n * 3600, text, 0.1 + n * 0.01));
        shots.push_back(shot(3 * n + 2, n * 3600 + 20, text, 0.5));
        shots.push_back(shot(3 * n + 3, n * 3600 + 1800, std::nullopt, -0.6 - n * 0.005));
    }
    JunkTriageView *view = openOver(shots);
    ASSERT_TRUE(view);
    ASSERT_EQ(rowCount(*view), 80);
    EXPECT_EQ(view->contentState(), QStringLiteral("list"));
    EXPECT_TRUE(view->moveButton()->isVisible());
    const QUuid toggled = idAt(*view, 1);
    clickRow(*view, 1);

    std::vector<QUuid> expected;
    int marked = 0;
    std::map<QUuid, const Screenshot *> byId;
    for (const Screenshot &s : shots)
        byId[s.id()] = &s;
    for (int row = 0; row < rowCount(*view); ++row) {
        const Screenshot &listed = *byId.at(idAt(*view, row));
        marked += isChecked(*view, row) ? 1 : 0;
        const bool olderCopy = listed.ocrText.has_value();
        EXPECT_EQ(isChecked(*view, row), olderCopy != (listed.id() == toggled))
            << listed.displayName().toStdString();
    }
    // Near-blank ones first (lowest score first), then the older copies by score.
    for (int n = 39; n >= 0; --n)
        expected.push_back(shots[size_t(3 * n + 2)].id());
    for (int n = 0; n < 40; ++n)
        expected.push_back(shots[size_t(3 * n)].id());
    EXPECT_EQ(listedIds(*view), expected);
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move %1 to Trash").arg(marked));
    view->close();
}

// The list takes the keyboard once the scan is done: the arrow keys move the current row, Space
// flips the current row's mark, and a click anywhere on a row flips it too; the move button's
// count follows every flip.
TEST_F(MaintenanceJunkTriageWindow, AClickAndSpaceToggleRowsThroughTheList)
{
    JunkTriageView *view = openOver(smallLibrary());
    ASSERT_TRUE(view);
    ASSERT_EQ(rowCount(*view), 3);
    EXPECT_EQ(checkMarks(*view), (QList<bool> { false, true, true }));
    QListView &list = *view->list();
    EXPECT_EQ(QApplication::focusWidget(), &list) << "the list has the keyboard after the scan";

    list.setCurrentIndex(rowIndex(*view, 0));
    QTest::keyClick(list.viewport(), Qt::Key_Space);
    EXPECT_EQ(checkMarks(*view), (QList<bool> { true, true, true }));
    QTest::keyClick(list.viewport(), Qt::Key_Down);
    EXPECT_EQ(list.currentIndex().row(), 1);
    QTest::keyClick(list.viewport(), Qt::Key_Space);
    EXPECT_EQ(checkMarks(*view), (QList<bool> { true, false, true }));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 2 to Trash"));

    clickRow(*view, 2);
    EXPECT_EQ(checkMarks(*view), (QList<bool> { true, false, false }));
    clickRow(*view, 2, Spot::checkMark);
    clickRow(*view, 0, Spot::checkMark);
    EXPECT_EQ(checkMarks(*view), (QList<bool> { false, false, true }));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 1 to Trash"));
    view->close();
}

// A screen reader reads each row as one element: the screenshot's name, its date and the reason,
// with the row's mark as its checked state and as "Selected" or "Not selected", which follow a
// toggle.
TEST_F(MaintenanceJunkTriageWindow, AScreenReaderHearsEachRowAndItsMark)
{
    const std::vector<Screenshot> shots = smallLibrary();
    JunkTriageView *view = openOver(shots);
    ASSERT_TRUE(view);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view->list());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 3);
    QAccessibleInterface *blank = list->child(0);
    QAccessibleInterface *olderCopy = list->child(1);
    ASSERT_TRUE(blank && olderCopy);

    const QModelIndex blankRow = rowIndex(*view, 0);
    const QString date = blankRow.data(JunkTriageListModel::DateTextRole).toString();
    EXPECT_FALSE(date.isEmpty());
    EXPECT_EQ(blank->text(QAccessible::Name),
        shots[2].displayName() + QStringLiteral(", ") + date
            + QStringLiteral(", Near-blank, no recognized text (score -0.70)"));
    EXPECT_EQ(olderCopy->text(QAccessible::Name).section(QStringLiteral(", "), -1),
        QStringLiteral("Older copy in a stack of 2 near-duplicates"));
    EXPECT_TRUE(blank->state().checkable);
    EXPECT_FALSE(blank->state().checked);
    EXPECT_EQ(blank->text(QAccessible::Description), QStringLiteral("Not selected"));
    EXPECT_TRUE(olderCopy->state().checked);
    EXPECT_EQ(olderCopy->text(QAccessible::Description), QStringLiteral("Selected"));

    clickRow(*view, 0);
    EXPECT_TRUE(list->child(0)->state().checked);
    EXPECT_EQ(list->child(0)->text(QAccessible::Description), QStringLiteral("Selected"));
    view->close();
}

} // namespace
} // namespace tessaly::test
