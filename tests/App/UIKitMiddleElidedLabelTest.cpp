#include "tessaly/UIKit/MiddleElidedLabel.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// A path in a row of a given width, beside a caption as in the settings' folder row: the label
// takes the room there is and loses its middle only when that is too little.
TEST(UIKitMiddleElidedLabel, KeepsTheWholeTextWhereItFitsAndItsEndsWhereItDoesNot)
{
    const QString path = QStringLiteral("/home/someone/Pictures/Screenshots");
    struct Case {
        const char *name;
        int extraWidth; // beyond the whole text's width; negative: too narrow by that much
        bool elided;
    };
    const Case cases[] = {
        { "a wide row", 300, false },
        { "just room", 0, false },
        { "too narrow", -120, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *label = new MiddleElidedLabel(&row);
        label->setFullText(path);
        layout->addWidget(label, 1);
        row.resize(label->sizeHint().width() + c.extraWidth, 40);
        row.show();
        layout->activate();

        EXPECT_EQ(label->isElided(), c.elided) << label->text().toStdString();
        if (c.elided) {
            EXPECT_TRUE(label->text().contains(QChar(0x2026)));
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("/ho")));
            EXPECT_TRUE(label->text().endsWith(QStringLiteral("ots")));
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        } else {
            EXPECT_EQ(label->text(), path);
        }
        EXPECT_EQ(label->fullText(), path);
        EXPECT_EQ(label->toolTip(), path);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), path);

        // Widened again, it shows the whole text again.
        row.resize(label->sizeHint().width() + 300, 40);
        layout->activate();
        EXPECT_EQ(label->text(), path);
    }
}

} // namespace
} // namespace tessaly
