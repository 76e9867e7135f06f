/*
 * Checks how recognized lines, detected data and barcodes become one analysis whose text is
 * addressed by line and character. Positions count user-perceived characters, and a character's
 * place is its even share of the line's box. The same share gives the box of a detected item, so
 * the expected numbers follow from character counts alone.
 */
#include "Intelligence/LiveTextAnalysis.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Two lines, top to bottom (boxes with a lower-left origin).
std::vector<OCRLine> twoLines()
{
    return { OCRLine(QStringLiteral("INVOICE TOTAL: 12"), Rect { 0.1, 0.8, 0.6, 0.1 }, 0.9f),
        OCRLine(QStringLiteral("Your code 918273 ok"), Rect { 0.1, 0.6, 0.8, 0.1 }, 0.9f) };
}

// Display equals value here; the tests place items by looking for this text in the lines.
DetectedDataItem code(const QString &value)
{
    DetectedDataItem item;
    item.kind = DetectedDataItem::Kind::code;
    item.value = value;
    item.display = value;
    return item;
}

} // namespace

TEST(LiveTextAnalysis, TextBetweenPositionsFollowsTheLinesInEitherOrder)
{
    const LiveTextAnalysis analysis = LiveTextAnalysis::make(twoLines(), {}, {});
    using P = LiveTextAnalysis::Position;
    // Positions are line, then character, and the end is exclusive: 8 is the T of TOTAL, and 17 is
    // the end of the first line, so going from there to the next line's start gives just the line
    // break.
    struct Case {
        P from;
        P to;
        QString text;
    };
    const Case cases[] = {
        { P { 0, 8 }, P { 1, 4 }, QStringLiteral("TOTAL: 12\nYour") },
        { P { 1, 4 }, P { 0, 8 }, QStringLiteral("TOTAL: 12\nYour") },
        { P { 0, 0 }, P { 0, 7 }, QStringLiteral("INVOICE") },
        { P { 0, 17 }, P { 1, 0 }, QStringLiteral("\n") },
        { P { 0, 3 }, P { 0, 3 }, QString() },
        // Positions past a line's end are its end.
        { P { 1, 10 }, P { 1, 99 }, QStringLiteral("918273 ok") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(analysis.text(c.from, c.to), c.text) << c.text.toStdString();
}

TEST(LiveTextAnalysis, CharactersShareTheLineBoxEvenlyCountingWhatTheUserSees)
{
    // "é" written as e + combining acute is one character; the flag is one character of four units.
    const QString text = QStringLiteral("cafe\u0301 \U0001F1EB\U0001F1F7");
    const LiveTextAnalysis analysis
        = LiveTextAnalysis::make({ OCRLine(text, Rect { 0.0, 0.5, 0.6, 0.1 }, 1.0f) }, {}, {});
    // Ten UTF-16 units, but six characters: c, a, f, é, the space and the flag.
    EXPECT_EQ(analysis.characterCount(0), 6);
    using P = LiveTextAnalysis::Position;
    EXPECT_EQ(analysis.text(P { 0, 0 }, P { 0, 4 }), QStringLiteral("cafe\u0301"));
    EXPECT_EQ(analysis.text(P { 0, 5 }, P { 0, 6 }), QStringLiteral("\U0001F1EB\U0001F1F7"));
    const auto boxes = analysis.boxes(P { 0, 0 }, P { 0, 3 });
    ASSERT_EQ(boxes.size(), 1u);
    // Three of six characters is half the line, and half of its 0.6 width is 0.3.
    EXPECT_DOUBLE_EQ(boxes.front().endFraction, 0.5);
    EXPECT_NEAR(boxes.front().normalizedRect().width, 0.3, 1e-12);
}

TEST(LiveTextAnalysis, DataIsPlacedInItsLineAndCodesWhereTheyWereRead)
{
    BarcodeResult qr;
    qr.symbology = BarcodeResult::Symbology::qr;
    qr.payload = QStringLiteral("https://example.com/qr");
    qr.boundingBox = Rect { 0.7, 0.1, 0.2, 0.2 };
    BarcodeResult empty;
    const LiveTextAnalysis analysis = LiveTextAnalysis::make(
        twoLines(), { code(QStringLiteral("918273")), code(QStringLiteral("555000")) }, { qr, empty });

    // The code not found in any line has no place and is left out; the empty payload too.
    ASSERT_EQ(analysis.items.size(), 2u);
    const LiveTextAnalysis::Item &data = analysis.items[0];
    EXPECT_EQ(data.kind, LiveTextAnalysis::Item::Kind::data);
    EXPECT_EQ(data.value, QStringLiteral("918273"));
    // Characters 10 to 16 of 19 in a line from 0.1 to 0.9.
    EXPECT_NEAR(data.box.x, 0.1 + 0.8 * 10.0 / 19.0, 1e-12);
    EXPECT_NEAR(data.box.width, 0.8 * 6.0 / 19.0, 1e-12);
    EXPECT_EQ(data.box.y, 0.6);
    EXPECT_EQ(analysis.items[1].kind, LiveTextAnalysis::Item::Kind::code);
    // A barcode brings its own box, which is taken unchanged.
    EXPECT_EQ(analysis.items[1].box, qr.boundingBox);
    EXPECT_EQ(analysis.codePayloads, std::vector<QString> { qr.payload });
    EXPECT_FALSE(analysis.isEmpty());
    // With no lines there is nowhere to place the code, so the analysis stays empty.
    EXPECT_TRUE(LiveTextAnalysis::make({}, { code(QStringLiteral("1")) }, {}).isEmpty());
}
