#include "Intelligence/DocumentTableAssembler.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// A line at top-left pixel place (x, y, w, h) of a 1000 x 1000 image, as the recogniser reports
// it: normalised, origin at the lower left.
OCRLine lineAt(const QString &text, double x, double y, double w, double h)
{
    return OCRLine(text, Rect { x / 1000, 1.0 - (y + h) / 1000, w / 1000, h / 1000 }, 1.0f);
}

// Two columns (100-300, 300-500) and three rows (100-140, 140-180, 180-220) in pixels.
TableGrid grid()
{
    return TableGrid { { 0.1, 0.3, 0.5 }, { 0.10, 0.14, 0.18, 0.22 } };
}

TEST(DocumentTableAssemblerTest, LinesFillTheCellsTheirWordsLieIn)
{
    const OCRResult text(QString(),
        {
            lineAt(QStringLiteral("Name"), 110, 110, 60, 20),
            lineAt(QStringLiteral("Qty"), 310, 110, 40, 20),
            // Read across both cells as one line: its words go to their own columns.
            lineAt(QStringLiteral("Apples 12"), 110, 150, 240, 20),
            lineAt(QStringLiteral("Dried"), 110, 190, 60, 15),
            lineAt(QStringLiteral("pears"), 180, 190, 60, 15),
            lineAt(QStringLiteral("Outside the table"), 100, 600, 200, 20),
        });
    const std::vector<DocumentTable> tables = DocumentTableAssembler::assemble({ grid() }, text);
    ASSERT_EQ(tables.size(), 1u);
    const std::vector<std::vector<QString>> expected {
        { QStringLiteral("Name"), QStringLiteral("Qty") },
        { QStringLiteral("Apples"), QStringLiteral("12") },
        { QStringLiteral("Dried pears"), QString() },
    };
    EXPECT_EQ(tables[0].rows, expected);
}

TEST(DocumentTableAssemblerTest, CellsALineCrossesAreReadAgainWhenAReaderIsGiven)
{
    const OCRResult text(QString(),
        {
            lineAt(QStringLiteral("Name"), 110, 110, 60, 20),
            lineAt(QStringLiteral("Apples |2"), 110, 150, 240, 20), // across both cells of row 1
        });
    std::vector<QRectF> asked;
    const std::vector<DocumentTable> tables
        = DocumentTableAssembler::assemble({ grid() }, text, [&asked](const QRectF &cell) {
              asked.push_back(cell);
              return asked.size() == 1 ? QStringLiteral(" Apples\n") : QStringLiteral("12");
          });
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].rows[1], (std::vector<QString> { QStringLiteral("Apples"), QStringLiteral("12") }));
    EXPECT_EQ(tables[0].rows[0][0], QStringLiteral("Name")); // within one cell: not read again
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NEAR(asked[1].left(), 0.3, 1e-12);
    EXPECT_NEAR(asked[1].top(), 0.14, 1e-12);
    EXPECT_NEAR(asked[1].bottom(), 0.18, 1e-12);
}

TEST(DocumentTableAssemblerTest, GridsWithoutTextAreDroppedAndTheOthersKeepTheirOrder)
{
    const TableGrid lower { { 0.1, 0.3, 0.5 }, { 0.6, 0.65, 0.7 } };
    const OCRResult text(QString(), { lineAt(QStringLiteral("x"), 320, 610, 10, 20) });
    const std::vector<DocumentTable> tables = DocumentTableAssembler::assemble({ grid(), lower }, text);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].rows,
        (std::vector<std::vector<QString>> { { QString(), QStringLiteral("x") }, { QString(), QString() } }));
    EXPECT_TRUE(DocumentTableAssembler::assemble({ grid() }, OCRResult()).empty());
}

} // namespace
} // namespace tessaly
