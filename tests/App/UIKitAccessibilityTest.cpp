#include "tessaly/UIKit/AccessibilityHiding.h"
#include "tessaly/UIKit/CopiedToastCard.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/DotGridBackground.h"
#include "tessaly/UIKit/OnboardingIconTile.h"
#include "tessaly/UIKit/OnboardingSlide.h"

#include <QAccessible>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly {
namespace {

bool readsAsHidden(QWidget *widget)
{
    QAccessibleInterface *object = QAccessible::queryAccessibleInterface(widget);
    return object && object->state().invisible && object->text(QAccessible::Name).isEmpty()
        && object->childCount() == 0;
}

TEST(UIKitAccessibility, DecorationIsPassedOverAndTextIsRead)
{
    DotGridBackground grid;
    AppCanvas canvas;
    OnboardingIconTile tile(AppIcon::checkmark, AppColor::green());
    OnboardingSlide slide(QStringLiteral("capture"), 20);
    // Shown, so that nothing reads as invisible merely for not being on screen.
    for (QWidget *widget : std::initializer_list<QWidget *> { &grid, &canvas, &tile, &slide })
        widget->show();
    EXPECT_TRUE(readsAsHidden(&grid));
    EXPECT_TRUE(readsAsHidden(&canvas));
    EXPECT_TRUE(readsAsHidden(&tile));
    EXPECT_TRUE(readsAsHidden(&slide));

    // On a toast card the symbol is decoration; the title and the card are read.
    CopiedToastCard card(ToastKind::trashed(3), std::nullopt);
    card.show();
    const QList<QLabel *> labels = card.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    QLabel *symbol = labels[0] == card.titleLabel() ? labels[1] : labels[0];
    EXPECT_TRUE(readsAsHidden(symbol));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(card.titleLabel())->state().invisible);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&card)->text(QAccessible::Name), QStringLiteral("Moved 3 to Trash"));

    // A widget hidden after its accessible object was made is hidden from then on.
    QLabel late(QStringLiteral("decoration"));
    late.show();
    ASSERT_FALSE(readsAsHidden(&late));
    hideFromAccessibility(&late);
    EXPECT_TRUE(readsAsHidden(&late));
}

} // namespace
} // namespace tessaly
