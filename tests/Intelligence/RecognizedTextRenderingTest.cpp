/*
 * Checks how recognized text is prepared for display: line breaks are reflowed into paragraphs,
 * then search hits and links are found in the result. Highlight and link spans are start and
 * length in UTF-16 units of the reflowed display text, not of the source, whereas length counts
 * user-perceived characters. The key identifies a combination of text and query.
 */
#include "Intelligence/RecognizedTextRendering.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

using R = RecognizedTextRendering;

struct ReflowCase {
    const char *name;
    QString text;
    QString expected;
};

class RecognizedTextReflow : public testing::TestWithParam<ReflowCase> { };

TEST_P(RecognizedTextReflow, JoinsLinesOfAParagraphAndTrimsSpacesAndTabsOnly)
{
    EXPECT_EQ(R::reflow(GetParam().text), GetParam().expected);
}

// A single break becomes a space and an empty line separates paragraphs; further empty lines add
// nothing, nor do breaks before the first text. In the last row the carriage return stays and the
// break after it turns into a space.
INSTANTIATE_TEST_SUITE_P(Table, RecognizedTextReflow,
    testing::Values(ReflowCase { "paragraphs", u"first line\nsecond line\n\nnext paragraph"_qs,
                        u"first line second line\n\nnext paragraph"_qs },
        ReflowCase { "trimsSpacesAndTabs", u" \t words here\t \nmore "_qs, u"words here more"_qs },
        ReflowCase { "thirdBreakStartsAnEmptyLine", u"a\n\n\nb"_qs, u"a\n\nb"_qs },
        ReflowCase { "leadingBreaks", u"\n\n\n\nx"_qs, u"x"_qs },
        ReflowCase { "onlyWhitespace", u" \t\n\n \n\t"_qs, QString() },
        // Other whitespace is content: a no-break space or a carriage return stays.
        ReflowCase { "keepsOtherWhitespace", u"\u00A0a\r\nb"_qs, u"\u00A0a\r b"_qs }),
    [](const testing::TestParamInfo<ReflowCase> &info) { return std::string(info.param.name); });

TEST(RecognizedTextRendering, HighlightsEveryTokenOccurrenceWithoutOverlapIgnoringCaseAndAccents)
{
    const QStringList cafe { u"cafe"_qs };
    const R r = R::render(u"Café and CAFE"_qs, u"cafe"_qs, cafe);
    EXPECT_EQ(r.highlights, (std::vector<R::Span> { { 0, 4 }, { 9, 4 } }));
    // Touching hits remain two spans here, whereas the boxes of OCRSearchHighlight merge them.
    EXPECT_EQ(R::render(u"aaaa"_qs, u"aa"_qs, { u"aa"_qs }).highlights,
        (std::vector<R::Span> { { 0, 2 }, { 2, 2 } }));
    EXPECT_EQ(R::render(u"aaa"_qs, u"aa"_qs, { u"aa"_qs }).highlights, (std::vector<R::Span> { { 0, 2 } }));
    // A decomposed accent is highlighted whole, in UTF-16 units of the display text.
    EXPECT_EQ(R::render(u"Cafe\u0301!"_qs, u"cafe"_qs, cafe).highlights, (std::vector<R::Span> { { 0, 5 } }));
}

TEST(RecognizedTextRendering, AnEmptyQueryHighlightsNothingButKeysApartFromNoQuery)
{
    const R none = R::render(u"total"_qs, std::nullopt, {});
    const R empty = R::render(u"total"_qs, QString(), {});
    EXPECT_TRUE(empty.highlights.empty());
    // No highlights in either case, yet nullopt and an empty query must not share a key.
    EXPECT_NE(none.key, empty.key);
    EXPECT_EQ(none.key, R::render(u"total"_qs, std::nullopt, {}).key);
}

TEST(RecognizedTextRendering, KeyTellsApartTextsSharingTheirStartAndByteCount)
{
    // Same first 300 characters, same UTF-8 length: only a digest of the whole text separates them.
    const QString start(300, u'x');
    const QString a = start + u"end one"_qs;
    const QString b = start + u"end two"_qs;
    // Checked on renderKey() and on a full render, since both hand out keys.
    EXPECT_NE(R::renderKey(a, std::nullopt), R::renderKey(b, std::nullopt));
    EXPECT_NE(R::render(a, std::nullopt, {}).key, R::render(b, std::nullopt, {}).key);
}

TEST(RecognizedTextRendering, LinksComeFromTheDetectorOnTheDisplayText)
{
    const R r = R::render(u"see\nhttps://example.org/a and\nmail bob@example.com"_qs, std::nullopt, {});
    EXPECT_EQ(r.display, u"see https://example.org/a and mail bob@example.com"_qs);
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[0].url, u"https://example.org/a"_qs);
    // Cut from the display text, which shows that the span fits it: start 4, length 21. The
    // address link gains a mailto: prefix in its url only.
    EXPECT_EQ(r.display.mid(r.links[0].span.start, r.links[0].span.length), u"https://example.org/a"_qs);
    EXPECT_EQ(r.links[1].url, u"mailto:bob@example.com"_qs);
}

TEST(RecognizedTextRendering, LengthCountsUserPerceivedCharacters)
{
    // Six UTF-16 units, but two characters: the accented e and the thumb with its skin tone.
    EXPECT_EQ(R::render(u"e\u0301\U0001F44D\U0001F3FD"_qs, std::nullopt, {}).length, 2);
    EXPECT_EQ(R::render(u" \n\t"_qs, std::nullopt, {}).length, 0);
}

TEST(RecognizedTextRendering, AMegabyteInAHundredThousandLinesRenders)
{
    QString text;
    text.reserve(1'100'000);
    // Each line has markup that must stay plain text, right-to-left letters and a lone surrogate.
    // It contains "line" once, hence 100,000 highlights. With the joining space a line adds about
    // 19 characters, which puts the length well over a million.
    for (int i = 0; i < 100'000; ++i)
        text += u"<b>line</b> \u05E9\u05DC\u05D5\u05DD "_qs + QChar(0xD800) + u"\n"_qs;
    const R r = R::render(text, u"line"_qs, { u"line"_qs });
    EXPECT_EQ(r.highlights.size(), 100'000u);
    EXPECT_TRUE(r.display.startsWith(u"<b>line</b> "_qs));
    EXPECT_GT(r.length, 1'000'000);
}

} // namespace
