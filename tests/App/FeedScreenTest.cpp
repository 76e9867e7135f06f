#include "FeedTestSupport.h"

#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/TrashUndoBanner.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

constexpr int stackCount = 66; // 198 screenshots: one window of the store
constexpr int perStack = 3;

// Stacks of three screenshots taken 5 s apart, the stacks 5 minutes apart; the first member of
// every twentieth stack mentions an invoice.
std::vector<Screenshot> generatedLibrary()
{
    std::vector<Screenshot> rows;
    const QDateTime base = utc("2025-03-01 08:00:00.000");
    int n = 0;
    for (int stack = 0; stack < stackCount; ++stack) {
        for (int member = 0; member < perStack; ++member) {
            Screenshot s = windowRow(++n);
            s.createdAt = base.addSecs(stack * 300 + member * 5);
            if (member == 0 && stack % 20 == 0) {
                s.ocrText = QStringLiteral("invoice number %1").arg(stack);
                s.ocrIndexed = true;
            }
            rows.push_back(s);
        }
    }
    return rows;
}

class FeedScreenFixture : public FeedFixture {
public:
    FeedScreenFixture()
        : thumbnails(clock, nullptr, uint64_t(8) << 30)
    {
        start(generatedLibrary(), size_t(stackCount * perStack));
        FeedScreenNeighbours neighbours;
        neighbours.toasts = &toasts;
        neighbours.openPreview = [this](const Screenshot &shot) { previews.push_back(shot.id()); };
        screen = std::make_unique<FeedScreen>(*model, thumbnails, neighbours);
        screen->resize(360, 720);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        screen->feedView()->setFocus();
        EXPECT_TRUE(runUntil([&] { return screen->feedModel()->rowCount() == stackCount; }));
    }
    ~FeedScreenFixture() { screen.reset(); }

    QListView *view() const { return screen->feedView(); }
    void key(QWidget *target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target, k, modifiers);
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QModelIndex index = screen->feedModel()->index(row);
        view()->scrollTo(index);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, modifiers, view()->visualRect(index).center());
    }

    ThumbnailCache thumbnails;
    std::unique_ptr<FeedScreen> screen;
    std::vector<QUuid> previews;
};

TEST(FeedScreen, ShowsTheLibraryOldestFirstInStacksAndPaintsWithoutImages)
{
    FeedScreenFixture f;
    FeedListModel *model = f.screen->feedModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_TRUE(model->index(row).data(FeedListModel::IsStackRole).toBool()) << row;
        EXPECT_EQ(model->index(row).data(FeedListModel::MemberCountRole).toInt(), perStack);
    }
    EXPECT_LT(model->itemAt(0)->coverScreenshot().createdAt, model->itemAt(stackCount - 1)->coverScreenshot().createdAt);
    EXPECT_TRUE(model->index(0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("stack of 3")));
    // The newest end is in view, and cells without thumbnails paint their placeholder.
    ASSERT_TRUE(runUntil([&] { return f.view()->indexAt(QPoint(20, f.view()->viewport()->height() - 20)).row() == stackCount - 1; }));
    const QImage shot = f.screen->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST(FeedScreen, TypingInTheSearchFieldFiltersAndEscapeClearsIt)
{
    FeedScreenFixture f;
    QLineEdit *search = f.screen->searchField();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("invoice"));
    EXPECT_EQ(f.model->searchQuery(), QStringLiteral("invoice"));
    // Until the pause the feed keeps its previous result.
    FeedFixture::settle();
    EXPECT_EQ(f.screen->feedModel()->rowCount(), stackCount);
    f.clock.advance(700ms);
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
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedModel()->rowCount() == stackCount; }));
}

TEST(FeedScreen, KeysMoveTheSelectionAndShortcutsStayOutOfTheSearchField)
{
    FeedScreenFixture f;
    QListView *view = f.view();
    f.key(view, Qt::Key_End);
    const QUuid newest = f.screen->feedModel()->itemAt(stackCount - 1)->coverScreenshot().id();
    ASSERT_TRUE(f.model->selectedShot().has_value());
    EXPECT_EQ(f.model->selectedShot()->id(), newest);
    f.key(view, Qt::Key_Up);
    EXPECT_EQ(f.model->selectedShot()->id(), f.screen->feedModel()->itemAt(stackCount - 2)->coverScreenshot().id());
    f.key(view, Qt::Key_Home);
    EXPECT_EQ(f.model->selectedShot()->id(), f.screen->feedModel()->itemAt(0)->coverScreenshot().id());
    f.key(view, Qt::Key_Space);
    EXPECT_EQ(f.previews.size(), 1u);

    // Ctrl+A selects all; Escape leaves the multi-selection.
    f.key(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.model->multiSelectedIDs().size(), stackCount * perStack);
    EXPECT_EQ(f.model->selectedShot()->id(), f.model->filtered().back().id());
    f.key(view, Qt::Key_Escape);
    EXPECT_FALSE(f.model->isMultiSelecting());

    // While the search field has focus the shortcuts do nothing in the feed.
    f.screen->searchField()->setFocus();
    f.key(f.screen->searchField(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(f.model->isMultiSelecting());
}

TEST(FeedScreen, DeleteAsksThenTrashesTheSelectedStacksAndUndoBringsThemBack)
{
    FeedScreenFixture f;
    const int total = stackCount * perStack;
    f.clickRow(stackCount - 1, Qt::ControlModifier);
    f.clickRow(stackCount - 2, Qt::ControlModifier);
    EXPECT_EQ(f.model->allSelectedIDs().size(), 2 * perStack); // two whole stacks
    f.key(f.view(), Qt::Key_Delete);
    auto *dialog = qobject_cast<ConfirmationDialog *>(f.screen->trashConfirmation());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Move 6 screenshots to Trash?"));
    dialog->destructiveButton()->click();
    ASSERT_TRUE(runUntil([&] { return f.model->filtered().size() == size_t(total - 6); }));
    EXPECT_TRUE(f.screen->undoBanner()->isPresented());
    EXPECT_EQ(f.screen->undoBanner()->message(), QStringLiteral("Moved 6 screenshots to Trash"));
    EXPECT_TRUE(f.model->multiSelectedIDs().isEmpty());

    f.screen->undoBanner()->undoButton()->click();
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == size_t(total); }));
    EXPECT_TRUE(f.screen->lastBatchTrashedIDs().isEmpty());
}

TEST(FeedScreen, SourceFilterNarrowsTheFeed)
{
    FeedScreenFixture f;
    QComboBox *source = f.screen->sourceFilter();
    EXPECT_EQ(source->count(), 6);
    source->setCurrentIndex(1); // iPhone: nothing of ours
    Q_EMIT source->activated(1);
    ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.screen->feedModel()->rowCount() == 0; }));
    EXPECT_EQ(f.model->activeFilter(), Screenshot::Source::iphone);
}

} // namespace
} // namespace tessaly::test
