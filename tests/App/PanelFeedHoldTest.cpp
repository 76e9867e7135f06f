// The history panel around its feed: Escape in the search field the panel shows, and the
// confirmations, prompts and shares of the feed that hold the panel up while they are open.

#include "PanelTestSupport.h"

#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/PanelSearchField.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

class PanelFeedHoldTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override
    {
        start({ sampleScreenshot(1), sampleScreenshot(2) }, 2);
        makePanel();
        panel->slideIn(false);
        ASSERT_TRUE(panel->isPanelShown());
        ASSERT_TRUE(processEventsUntil([&] { return panelModel().filtered().size() == 2; }));
    }
    FeedScreen &feed() { return *panel->window()->feed(); }
    FeedViewModel &panelModel() { return *panel->viewModel(); }
};

TEST_F(PanelFeedHoldTest, EscapeInThePanelsOwnSearchFieldClearsTheSearchAndKeepsThePanel)
{
    QLineEdit *field = panel->window()->searchField()->textField();
    ASSERT_TRUE(field->isVisibleTo(panel->window()));
    ASSERT_FALSE(feed().searchField()->isVisibleTo(panel->window()));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("invoice"));
    EXPECT_EQ(panelModel().searchQuery(), QStringLiteral("invoice"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(panelModel().searchQuery().isEmpty());
    EXPECT_TRUE(panel->isPanelShown());
    EXPECT_TRUE(panel->window()->isVisible());

    // Escape anywhere else in the panel is still the panel's "hide".
    QTest::keyClick(panel->window(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isPanelShown());
}

TEST_F(PanelFeedHoldTest, FindGoesToTheSearchFieldThePanelShows)
{
    // Shortcuts reach the active window only.
    panel->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel->window()));
    feed().feedView()->setFocus();
    QTest::keyClick(feed().feedView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), panel->window()->searchField()->textField());
}

TEST_F(PanelFeedHoldTest, TheTrashConfirmationHoldsThePanelUntilShortlyAfterItCloses)
{
    panelModel().selectSingle(panelModel().filtered().front());
    feed().requestTrashOfSelection();
    ASSERT_NE(feed().trashConfirmation(), nullptr);
    EXPECT_EQ(controller().panelPresentationCount(), 1);
    // Another program taking the focus does not hide a panel that asks something.
    fakeWindows.activate(99);
    EXPECT_TRUE(panel->isPanelShown());

    feed().trashConfirmation()->close();
    ASSERT_TRUE(processEventsUntil([&] { return feed().trashConfirmation() == nullptr; }));
    FeedFixture::settle();
    // The window manager picks the next active window as the dialog goes: still held.
    fakeWindows.activate(99);
    EXPECT_TRUE(panel->isPanelShown());
    clock.advance(HistoryPanel::feedHoldRelease);
    FeedFixture::settle();
    EXPECT_EQ(controller().panelPresentationCount(), 0);
    fakeWindows.activate(98);
    EXPECT_FALSE(panel->isPanelShown());
}

TEST_F(PanelFeedHoldTest, TheNewScreenshotPromptHoldsThePanelAndLeavesTheKeysToTheSearchField)
{
    // A device filter the new screenshot does not match: it would be hidden, so the feed asks.
    panelModel().setActiveFilter(ScreenshotOrigin::imported);
    const Screenshot arriving = sampleScreenshot(3);
    insertAll(*this, { arriving });
    QLineEdit *field = panel->window()->searchField()->textField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("inv"));
    notifications.post(QStringLiteral("tessaly.newScreenshot"),
        { { QString::fromLatin1(ScreenshotStore::newScreenshotIDKey), QVariant::fromValue(arriving.id()) } });
    ASSERT_TRUE(processEventsUntil([&] { return panelModel().pendingFilterResetPrompt().has_value(); }));
    FeedFixture::settle();
    EXPECT_EQ(controller().panelPresentationCount(), 1);
    // The prompt does not take the keyboard: what the user goes on typing lands in the field.
    const auto prompts = feed().findChildren<QMessageBox *>();
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts.front()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NE(prompts.front()->windowModality(), Qt::WindowModal);
    QTest::keyClicks(field, QStringLiteral("oice"));
    EXPECT_EQ(panelModel().searchQuery(), QStringLiteral("invoice"));
    fakeWindows.activate(99);
    EXPECT_TRUE(panel->isPanelShown());
}

} // namespace
