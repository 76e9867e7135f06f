/*
 * Checks how a search query becomes highlight boxes over recognized lines, and how those boxes are
 * laid over the shown image. The query is split into tokens with date phrases taken out, the
 * tokens are matched in each line with case and accents folded away, and each matched stretch is
 * kept as start and end fractions of the line's box. place() then maps a box to view coordinates
 * for the fit or fill mode. Most cases are table rows with results worked out by hand from
 * character counts.
 */
#include "Intelligence/OCRSearchHighlight.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

using Box = OCRSearchHighlight::MatchBox;

// Fixed, because words such as "yesterday" are read relative to it.
const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

// Runs the whole path from query to boxes. The lines share one rectangle, which is harmless since
// matches are expressed as fractions of it.
std::vector<Box> boxesFor(const QString &query, const std::vector<QString> &texts)
{
    std::vector<OCRLine> lines;
    for (const QString &text : texts)
        lines.emplace_back(text, Rect { 0.1, 0.8, 0.5, 0.1 }, 1.0f);
    return OCRSearchHighlight::matchBoxes(
        lines, OCRSearchHighlight::searchHighlightTokens(query, now, SearchQueryParser::Calendar {}));
}

// Shares of the line counted in user-perceived characters, with an exclusive end.
struct Fractions {
    double start;
    double end;
};

struct MatchCase {
    const char *name;
    QString query;
    QString line;
    std::vector<Fractions> expected;
};

class OCRSearchHighlightMatching : public testing::TestWithParam<MatchCase> { };

TEST_P(OCRSearchHighlightMatching, GivesOneBoxPerDisjointMatchedStretch)
{
    const MatchCase &c = GetParam();
    const std::vector<Box> boxes = boxesFor(c.query, { c.line });
    // Stops here on a wrong count, or the loop would read past the end of the expected values.
    ASSERT_EQ(boxes.size(), c.expected.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_DOUBLE_EQ(boxes[i].startFraction, c.expected[i].start) << i;
        EXPECT_DOUBLE_EQ(boxes[i].endFraction, c.expected[i].end) << i;
        // The line's box stays whole; the fractions alone mark the matched part.
        EXPECT_EQ(boxes[i].lineBoundingBox, (Rect { 0.1, 0.8, 0.5, 0.1 }));
    }
}

// Fractions are character index over line length. "INVOICE TOTAL: 12" has 17 characters, so
// "total" covers 8 to 13. In "banana" the hits 1 to 3 and 3 to 5 touch and merge into 1 to 5 of 6;
// in "aaa" the search goes on after the first hit, so only 0 to 2 is marked. Folding may change
// the length: "Straße" matches the seven letters of "strasse" but covers six characters of the
// line. The row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, OCRSearchHighlightMatching,
    testing::Values(MatchCase { "twoWordsOnOneLine", u"Invoice total"_qs, u"INVOICE TOTAL: 12"_qs,
                        { { 0.0, 7.0 / 17 }, { 8.0 / 17, 13.0 / 17 } } },
        MatchCase { "touchingHitsMerge", u"an"_qs, u"banana"_qs, { { 1.0 / 6, 5.0 / 6 } } },
        MatchCase { "hitsOfOneTokenNeverOverlap", u"aa"_qs, u"aaa"_qs, { { 0.0, 2.0 / 3 } } },
        MatchCase { "overlappingTokensMerge", u"ab b"_qs, u"abc"_qs, { { 0.0, 2.0 / 3 } } },
        MatchCase { "diacriticsIgnored", u"cafe"_qs, u"Café"_qs, { { 0.0, 1.0 } } },
        MatchCase { "caseIgnored", u"cafe"_qs, u"CAFE"_qs, { { 0.0, 1.0 } } },
        MatchCase { "accentInQueryIgnored", u"CAFÉ"_qs, u"cafe bar"_qs, { { 0.0, 4.0 / 8 } } },
        // A decomposed accent is one character of the line; "ß" folds to "ss".
        MatchCase { "decomposedAccentCountsAsOne", u"e"_qs, u"xe\u0301y"_qs, { { 1.0 / 3, 2.0 / 3 } } },
        MatchCase { "foldingThatGrows", u"strasse"_qs, u"Straße 5"_qs, { { 0.0, 6.0 / 8 } } },
        MatchCase { "emojiIsOneCharacter", u"ok"_qs, u"\U0001F44D\U0001F3FD ok"_qs, { { 2.0 / 4, 1.0 } } },
        MatchCase { "rightToLeftText", u"שלום"_qs, u"שלום עולם"_qs, { { 0.0, 4.0 / 9 } } },
        MatchCase { "noMatch", u"receipt"_qs, u"INVOICE"_qs, {} },
        MatchCase { "spacesOnly", u"   "_qs, u"INVOICE"_qs, {} },
        MatchCase { "datePhraseAloneIsNoToken", u"yesterday"_qs, u"yesterday"_qs, {} },
        MatchCase {
            "datePhraseRemoved", u"invoice yesterday"_qs, u"invoice yesterday"_qs, { { 0.0, 7.0 / 17 } } }),
    [](const testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

TEST(OCRSearchHighlight, BoxesComeLineByLineAndSkipEmptyLines)
{
    // The empty string in the middle yields no box and does not disturb the line after it: "xa"
    // starts at a half, "ab" at 0.
    const std::vector<Box> boxes = boxesFor(u"a"_qs, { u"xa"_qs, QString(), u"ab"_qs });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_DOUBLE_EQ(boxes[0].startFraction, 0.5);
    EXPECT_DOUBLE_EQ(boxes[1].startFraction, 0.0);
    EXPECT_TRUE(boxesFor(QString(), { u"abc"_qs }).empty());
}

TEST(OCRSearchHighlight, BrokenSurrogatesAreMatchedAsThemselves)
{
    // Two lone surrogates around "abc" count as one character each, so the match covers 1 to 4 of
    // 5.
    const QString broken = QString(QChar(0xD800)) + u"abc"_qs + QChar(0xDC00);
    const std::vector<Box> boxes = boxesFor(u"abc"_qs, { broken });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].startFraction, 1.0 / 5);
    EXPECT_DOUBLE_EQ(boxes[0].endFraction, 4.0 / 5);
}

TEST(OCRSearchHighlight, SplitsAtEveryUnicodeWhitespace)
{
    // Holds a tab, a no-break space, a line separator and an ideographic space. Leading, trailing
    // and repeated whitespace must not produce empty pieces.
    const QString text = u"\t a\u00A0b\u2028c\u3000 d\n"_qs;
    std::vector<QString> pieces;
    for (QStringView piece : OCRSearchHighlight::splitAtWhitespace(text))
        pieces.push_back(piece.toString());
    EXPECT_EQ(pieces, (std::vector<QString> { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs }));
    EXPECT_TRUE(OCRSearchHighlight::splitAtWhitespace(u" \t\n"_qs).empty());
}

struct PlaceCase {
    const char *name;
    OCRSearchHighlight::ContentMode mode;
    QSizeF view;
    int pixelWidth;
    int pixelHeight;
    SalientCrop::Alignment crop;
    QRectF expected;
};

class OCRSearchHighlightPlacement : public testing::TestWithParam<PlaceCase> { };

TEST_P(OCRSearchHighlightPlacement, MapsTheLineShareOntoTheShownImage)
{
    const PlaceCase &c = GetParam();
    // Covers the full line, from fraction 0 to 1, so the expected rectangles are those of the line
    // itself.
    const Box box { Rect { 0.1, 0.8, 0.5, 0.1 }, 0.0, 1.0 };
    const QRectF placed = OCRSearchHighlight::place(box, c.view, c.pixelWidth, c.pixelHeight, c.mode, c.crop);
    EXPECT_NEAR(placed.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(placed.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(placed.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(placed.height(), c.expected.height(), 1e-9);
}

using Mode = OCRSearchHighlight::ContentMode;
using A = SalientCrop::Alignment;
// The line's y of 0.8 counts from the bottom, so its top edge lies at 1 - 0.8 - 0.1 = 0.1: 30 of
// 300 in the fit case. Filling 200 x 200 with 1000 x 2000 pixels scales by 0.2 to 200 x 400, which
// puts the line at y 40. Aligned to the bottom, the extra 200 is cut off above, giving 40 - 200 =
// -160, a place outside the view that is still returned as it is. Without pixel sizes fill has no
// scale and answers like fit.
INSTANTIATE_TEST_SUITE_P(Table, OCRSearchHighlightPlacement,
    testing::Values(PlaceCase { "fit", Mode::fit, { 400, 300 }, 0, 0, A::center(), { 40, 30, 200, 30 } },
        PlaceCase { "fillTop", Mode::fill, { 200, 200 }, 1000, 2000, A::top(), { 20, 40, 100, 40 } },
        PlaceCase { "fillBottom", Mode::fill, { 200, 200 }, 1000, 2000,
            { A::Horizontal::center, A::Vertical::bottom }, { 20, -160, 100, 40 } },
        PlaceCase { "fillWithoutPixelsFallsBackToFit", Mode::fill, { 400, 300 }, 0, 0, A::top(),
            { 40, 30, 200, 30 } }),
    [](const testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });

TEST(OCRSearchHighlight, OverlayKeyChangesWithTheLinesNotOnlyTheirCount)
{
    const QUuid id = QUuid::createUuid();
    const std::vector<OCRLine> a { OCRLine(u"total 12"_qs, Rect { 0, 0, 1, 0.1 }, 1) };
    const std::vector<OCRLine> b { OCRLine(u"total 13"_qs, Rect { 0, 0, 1, 0.1 }, 1) };
    // Same text as the first list but another box: a moved line must change the key as well, or an
    // overlay could keep its old place.
    const std::vector<OCRLine> moved { OCRLine(u"total 12"_qs, Rect { 0, 0.5, 1, 0.1 }, 1) };
    const QString key = OCRSearchHighlight::overlayKey(id, u"total"_qs, a);
    // The key opens with the id in upper case, the query and the number of lines. The number is 1
    // for all three lists, so what follows it has to tell them apart.
    EXPECT_TRUE(key.startsWith(id.toString(QUuid::WithoutBraces).toUpper() + u"|total|1|"_qs))
        << key.toStdString();
    EXPECT_EQ(key, OCRSearchHighlight::overlayKey(id, u"total"_qs, a));
    EXPECT_NE(key, OCRSearchHighlight::overlayKey(id, u"total"_qs, b));
    EXPECT_NE(key, OCRSearchHighlight::overlayKey(id, u"total"_qs, moved));
    EXPECT_NE(key, OCRSearchHighlight::overlayKey(id, std::nullopt, a));
}

} // namespace
