/*
 * Drives the small pieces of the stacks screens directly: a shared notice, an overlay, a row of
 * tag chips and the grid's view model. No library or database is set up; the view model is even
 * checked to have no store. Clicks, resizes and signals take effect within the call that causes
 * them, so the expectations follow at once without running an event loop.
 */
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Stacks/BatchCopyNotice.h"
#include "tessaly/Stacks/ScreenshotGridViewModel.h"
#include "tessaly/Stacks/SharePreparingOverlay.h"
#include "tessaly/Stacks/TagsRowView.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

TEST(BatchCopyNotice, NothingPreparedIsOneValue)
{
    const BatchCopyNotice &first = BatchCopyNotice::nothingPrepared();
    // Compares addresses, not contents: two calls must answer the same object, and so the same id.
    EXPECT_EQ(&first, &BatchCopyNotice::nothingPrepared());
    EXPECT_EQ(first.id, BatchCopyNotice::nothingPrepared().id);
    EXPECT_FALSE(first.id.isNull());
    EXPECT_EQ(first.title, QStringLiteral("Couldn't Copy"));
    EXPECT_EQ(first.message, QStringLiteral("None of the selected screenshots could be prepared for copying."));
}

TEST(SharePreparingOverlay, DimsTheWholeWindowAndFollowsItsSize)
{
    QWidget window;
    window.resize(800, 600);
    QWidget feed(&window);
    feed.resize(400, 300);
    // Qt holds back the resize events of a hidden widget until it is shown, so the window must be
    // visible for the later resize to reach the overlay at once.
    window.show();
    SharePreparingOverlay overlay(&feed);
    overlay.show();
    // The overlay covers its parent, the 400 x 300 feed, not the 800 x 600 window around it.
    EXPECT_EQ(overlay.geometry(), feed.rect());
    feed.resize(640, 480);
    EXPECT_EQ(overlay.geometry(), QRect(0, 0, 640, 480));
    EXPECT_EQ(overlay.label()->text(), QStringLiteral("Preparing to Share…"));
    EXPECT_EQ(overlay.label()->textFormat(), Qt::PlainText);
    // The card sits in the middle.
    EXPECT_EQ(overlay.card()->geometry().center().x(), QRect(0, 0, 640, 480).center().x());
}

TEST(TagsRowView, TappableChipsHandTheirTagOver)
{
    QStringList tapped;
    TagsRowView row({ QStringLiteral("Receipt"), QStringLiteral("Travel") },
        [&](const QString &tag) { tapped.append(tag); });
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Tags"));
    const QList<QPushButton *> buttons = row.widget()->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->accessibleName(), QStringLiteral("Travel"));
    EXPECT_EQ(buttons[1]->accessibleDescription(), QStringLiteral("Filter by this tag"));
    // Clicked in reverse order, so the recorded list shows the order of the clicks rather than
    // that of the tags.
    buttons[1]->click();
    buttons[0]->click();
    EXPECT_EQ(tapped, (QStringList { QStringLiteral("Travel"), QStringLiteral("Receipt") }));
}

TEST(TagsRowView, ReadOnlyRowReadsAsOneSentence)
{
    // Without a callback the chips are no buttons with names of their own, so the row's accessible
    // name has to carry the tags.
    TagsRowView row({ QStringLiteral("Receipt"), QStringLiteral("Travel") });
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Tags: Receipt, Travel"));
    EXPECT_TRUE(row.widget()->findChildren<QPushButton *>().isEmpty());
    EXPECT_EQ(row.chips().size(), 2);
    EXPECT_EQ(row.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    TagsRowView empty({});
    EXPECT_TRUE(empty.chips().isEmpty());
}

TEST(TagsRowView, LongTagIsCutAtItsTail)
{
    const QString tag = QStringLiteral("A tag far longer than any chip may grow to be shown in the row of tags");
    TagsRowView row({ tag });
    DetailChip *chip = row.chips().front();
    // The row is never shown, so the chip is given its preferred size by hand before its text is
    // measured.
    chip->resize(chip->sizeHint());
    EXPECT_LE(chip->width(), DetailChip::maximumWidth);
    EXPECT_TRUE(chip->shownText().endsWith(QStringLiteral("…")));
    // chopped(1) drops the ellipsis; what remains must be an unaltered beginning of the tag.
    EXPECT_TRUE(tag.startsWith(chip->shownText().chopped(1)));
}

TEST(ScreenshotGridViewModel, ObservedPropertiesAnnounceOnlyChanges)
{
    ScreenshotGridViewModel model;
    int expanded = 0;
    int trash = 0;
    QObject::connect(&model, &ScreenshotGridViewModel::expandedClusterIDChanged, [&] { ++expanded; });
    QObject::connect(&model, &ScreenshotGridViewModel::pendingContextTrashChanged, [&] { ++trash; });
    const QUuid id = QUuid::createUuid();
    model.setExpandedClusterID(id);
    model.setExpandedClusterID(id);
    EXPECT_EQ(expanded, 1);
    model.setPendingContextTrash(ScreenshotGridViewModel::PendingContextTrash::cluster({ id }));
    // Built anew but equal to the value already set, so it must not signal. The single trash of
    // the same id does differ, which makes two signals for three calls.
    model.setPendingContextTrash(ScreenshotGridViewModel::PendingContextTrash::cluster({ id }));
    model.setPendingContextTrash(ScreenshotGridViewModel::PendingContextTrash::single(id));
    EXPECT_EQ(trash, 2);
    EXPECT_EQ(model.store(), nullptr);
}

} // namespace
} // namespace tessaly::test
