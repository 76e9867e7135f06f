// The junk triage as the program reaches it: the tray menu's "Junk Triage…" over the real
// library store, offscreen. Generated near-duplicate stacks and near-blank screenshots give the
// proposals, their order and the default selection; moving trashes the chosen ones, and one
// that became a read-only share meanwhile is refused and counted.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Telemetry/TelemetryService.h"
#include "TrayRootSupport.h"
#include "tessaly/Maintenance/JunkTriageRow.h"
#include "tessaly/Maintenance/JunkTriageView.h"
#include "tessaly/Shell/StatusItemController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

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

    EXPECT_FALSE(menuOffersJunkTriage(tray)) << "the flag is off by default";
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

    QList<JunkTriageRow *> rows = view->rows();
    std::vector<QUuid> order;
    QList<bool> selected;
    for (JunkTriageRow *row : rows) {
        order.push_back(row->shot().id());
        selected.append(row->isSelected());
    }
    // Lowest score first: the near-blank one, then the older copies.
    EXPECT_EQ(order, (std::vector<QUuid> { blankShot.id(), b1.id(), a2.id(), a1.id() }));
    EXPECT_EQ(selected, (QList<bool> { false, true, true, true }));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 3 to Trash"));
    EXPECT_TRUE(view->moveButton()->isVisible());

    // The near-blank one is chosen by a click on its row; one older copy is deselected.
    QTest::mouseClick(rows[0], Qt::LeftButton);
    rows[1]->checkButton()->click();
    EXPECT_TRUE(rows[0]->isSelected());
    EXPECT_FALSE(rows[1]->isSelected());
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 3 to Trash"));

    // a2 became a read-only share since the scan: the store refuses it.
    const QString a2Id = uuidText(a2.id());
    wait(tray.services()->database()->dbWriter().write([a2Id](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET isShared = 1, sharedCanEdit = 0 WHERE id = ?"), a2Id);
    }));

    view->moveButton()->click();
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->confirmation()->titleLabel()->text(), QStringLiteral("Move 3 screenshots to Trash?"));
    view->confirmation()->destructiveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return guard && !guard->isMovingToTrash() && guard->trashResult(); }));

    EXPECT_EQ(*view->trashResult(), QStringLiteral("Moved 2 to Trash \u2014 1 couldn't be moved"));
    EXPECT_TRUE(view->trashResultHadFailures());
    rows = view->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->shot().id(), b1.id());
    EXPECT_FALSE(rows[0]->isSelected());
    EXPECT_EQ(rows[1]->shot().id(), a2.id());
    EXPECT_TRUE(rows[1]->isSelected());
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 1 to Trash"));

    const auto trashedIds = wait(tray.services()->database()->dbWriter().read([](SqlConnection &c) {
        return c.fetchColumn<QString>(
            QStringLiteral("SELECT id FROM screenshot WHERE trashedAt IS NOT NULL ORDER BY id"));
    }));
    EXPECT_EQ(trashedIds,
        (std::vector<QString> { uuidText(a1.id()), uuidText(blankShot.id()), uuidText(trashed.id()) }));
    view->close();
}

// A library with many proposals: the window shows the first rows at once and lists every
// proposal in the model's order and with its default mark once the scan counts as finished, also
// when the user toggles a row while the rest are still being made.
TEST_F(MaintenanceJunkTriageRoot, ListsEveryProposalOfALargeLibraryInOrder)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    TrayApplication &tray = *root.tray;
    ScreenshotStore &store = *tray.services()->store();
    TelemetryService::setFeatureFlagEvaluator(
        [](const QString &name) { return name == QLatin1String("junk_triage_enabled"); });

    // 40 stacks of two (the older one proposed) and 40 near-blank screenshots, an hour apart.
    std::vector<Screenshot> shots;
    for (int n = 0; n < 40; ++n) {
        const QString text = sharedText + QStringLiteral(" topic%1").arg(n);
        shots.push_back(shot(3 * n + 1, n * 3600, text, 0.1 + n * 0.01));
        shots.push_back(shot(3 * n + 2, n * 3600 + 20, text, 0.5));
        shots.push_back(shot(3 * n + 3, n * 3600 + 1800, std::nullopt, -0.6 - n * 0.005));
    }
    wait(store.batchUpsert(shots));

    tray.statusItem()->perform(StatusMenuAction::openJunkTriage);
    JunkTriageView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = openView()) != nullptr; }));
    QPointer<JunkTriageView> guard(view);
    bool toggledWhileMaking = false;
    QUuid toggled;
    ASSERT_TRUE(waitUntil([&] {
        if (guard && guard->isLoading() && !toggledWhileMaking && guard->rows().size() > 1) {
            EXPECT_EQ(guard->contentState(), QStringLiteral("list")) << "the first rows show at once";
            EXPECT_FALSE(guard->moveButton()->isVisible());
            toggled = guard->rows()[1]->shot().id();
            guard->toggle(toggled);
            toggledWhileMaking = true;
        }
        return guard && !guard->isLoading();
    }));
    EXPECT_TRUE(toggledWhileMaking) << "the rows were made in one go";

    const QList<JunkTriageRow *> rows = view->rows();
    ASSERT_EQ(rows.size(), 80);
    EXPECT_EQ(view->contentState(), QStringLiteral("list"));
    std::vector<QUuid> listed, expected;
    int marked = 0;
    for (JunkTriageRow *row : rows) {
        listed.push_back(row->shot().id());
        marked += row->isSelected() ? 1 : 0;
        const bool olderCopy = row->shot().ocrText.has_value();
        EXPECT_EQ(row->isSelected(), olderCopy != (row->shot().id() == toggled)) << row->shot().displayName().toStdString();
    }
    // Near-blank ones first (lowest score first), then the older copies by score.
    for (int n = 39; n >= 0; --n)
        expected.push_back(shots[size_t(3 * n + 2)].id());
    for (int n = 0; n < 40; ++n)
        expected.push_back(shots[size_t(3 * n)].id());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move %1 to Trash").arg(marked));
    view->close();
}

} // namespace
} // namespace tessaly::test
