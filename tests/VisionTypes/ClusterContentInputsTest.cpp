/*
 * Checks how text becomes a set of tokens, how the inputs object is built and compared, and how
 * tokens shared by two objects are counted. The token table compares whole sets, so a missing
 * token fails as surely as an extra one. The randomized test takes Qt's set intersection as the
 * reference for both the exact count and the early-stopping comparison.
 */
#include "VisionTypes/ScreenshotClusterContentInputs.h"
#include "VisionTypes/ScreenshotClusterTokenOverlap.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <random>

using namespace tessaly;

namespace {

// Takes UTF-8 literals; repeated words collapse into one entry.
QSet<QString> set(std::initializer_list<const char *> words)
{
    QSet<QString> result;
    for (const char *word : words)
        result.insert(QString::fromUtf8(word));
    return result;
}

} // namespace

TEST(ClusterContentInputs, Tokens)
{
    struct Case {
        std::optional<QString> text;
        QSet<QString> expected;
    };
    // Tokens shorter than three characters drop out: 42.50 splits into 42 and 50, and neither is
    // kept, while 2024 is. Punctuation separates words, so the invoice case yields four pieces
    // that fold into two tokens after lower-casing.
    const std::vector<Case> cases {
        { std::nullopt, {} },
        { QString(), {} },
        { QStringLiteral("Total: 42.50 EUR, paid"), set({ "total", "eur", "paid" }) },
        { QStringLiteral("Invoice-2024/INVOICE 2024"), set({ "invoice", "2024" }) },
        { QString::fromUtf8("Re\u00e7u \u2013 Caf\u00e9 D\u00e9j\u00e0"),
            set({ "re\u00e7u", "caf\u00e9", "d\u00e9j\u00e0" }) },
        { QStringLiteral("A  B   C"), {} },
        { QStringLiteral("Hello hello HELLO"), set({ "hello" }) },
        { QStringLiteral("line one\nline\ttwo"), set({ "line", "one", "two" }) },
        // Symbols and emoji separate; digits of other scripts are numbers.
        { QString::fromUtf8("price\u20ac100 \U0001F600smile \u0661\u0662\u0663"),
            set({ "price", "100", "smile", "\u0661\u0662\u0663" }) },
        // Lengths count user-perceived characters: e + combining accent is one character.
        { QString::fromUtf8("e\u0301e\u0301 e\u0301e\u0301e\u0301"), set({ "e\u0301e\u0301e\u0301" }) },
        // Full lower-casing, not just ASCII.
        { QString::fromUtf8("\u00c9COLE STRA\u00dfE"), set({ "\u00e9cole", "stra\u00dfe" }) },
    };
    for (const Case &c : cases) {
        // Labels a missing text visibly, so a failure there is not mistaken for one on the empty
        // text.
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(ScreenshotClusterContentInputs::tokens(c.text), c.expected);
    }
}

TEST(ClusterContentInputs, Initialisers)
{
    const QUuid id = QUuid::createUuid();
    const ScreenshotClusterContentInputs empty(id);
    EXPECT_EQ(empty.id(), id);
    EXPECT_FALSE(empty.safeText().has_value());
    EXPECT_FALSE(empty.safeFeaturePrint().has_value());
    EXPECT_TRUE(empty.tokens().isEmpty());

    // With no tokens passed, they are derived from the text.
    const ScreenshotClusterContentInputs derived(id, QStringLiteral("Hello hello HELLO"), std::nullopt);
    EXPECT_EQ(derived.tokens(), set({ "hello" }));

    // Tokens passed in win over the text: abc would give the token abc, yet only x is expected.
    const ScreenshotClusterContentInputs given(id, QStringLiteral("abc"), QByteArray("fp"), set({ "x" }));
    EXPECT_EQ(given.tokens(), set({ "x" }));
    EXPECT_EQ(given.safeFeaturePrint(), QByteArray("fp"));
}

TEST(ClusterContentInputs, Equality)
{
    const QUuid id = QUuid::createUuid();
    const ScreenshotClusterContentInputs a(
        id, QStringLiteral("text"), std::nullopt, set({ "alpha", "beta", "gamma" }));
    // Same tokens in another insertion order, which must not affect equality.
    const ScreenshotClusterContentInputs b(
        id, QStringLiteral("text"), std::nullopt, set({ "gamma", "alpha", "beta" }));
    EXPECT_EQ(a, b);

    const ScreenshotClusterContentInputs withPrint(
        id, QStringLiteral("text"), QByteArray("fp"), set({ "alpha", "beta", "gamma" }));
    EXPECT_NE(a, withPrint);
    // A print that is present but empty differs from an absent one.
    const ScreenshotClusterContentInputs emptyPrint(
        id, QStringLiteral("text"), QByteArray(), set({ "alpha", "beta", "gamma" }));
    EXPECT_NE(a, emptyPrint);
    EXPECT_NE(ScreenshotClusterContentInputs(id), ScreenshotClusterContentInputs(QUuid::createUuid()));
    // The same holds for text: a null QString passed in is still a present value, unlike the
    // id-only form.
    EXPECT_NE(
        ScreenshotClusterContentInputs(id), ScreenshotClusterContentInputs(id, QString(), std::nullopt));
}

namespace {

// The ordered lists count exactly the tokens the two sets share, whatever their hashes: random
// sets over a small vocabulary (many shared tokens) with texts beyond ASCII and of equal length.
TEST(ClusterContentInputs, OrderedTokensCountTheCommonTokensOfTheSets)
{
    // The fixed seed repeats the same draws on every run, so a failing round can be reproduced.
    std::mt19937 random(5);
    QStringList vocabulary;
    // The trailing i keeps all 200 words distinct, while i % 17 gives many of them a common start:
    // 3, 20 and 37 all begin with t3.
    for (int i = 0; i < 200; ++i)
        vocabulary.append(QStringLiteral("t%1\u00e9%2").arg(i % 17).arg(i));
    for (int round = 0; round < 200; ++round) {
        QSet<QString> a;
        QSet<QString> b;
        // The limit is drawn again before each pass, so the loop ends at the first draw not above
        // i. A first draw of 0 leaves the set empty, which covers that case too.
        for (int i = 0; i < int(random() % 40); ++i)
            a.insert(vocabulary[random() % vocabulary.size()]);
        for (int i = 0; i < int(random() % 40); ++i)
            b.insert(vocabulary[random() % vocabulary.size()]);
        const auto orderedA = ScreenshotClusterContentInputs::ordered(a);
        const auto orderedB = ScreenshotClusterContentInputs::ordered(b);
        // Catches tokens lost or doubled in the list before any counts are compared.
        ASSERT_EQ(orderedA->size(), size_t(a.size()));
        // intersect() changes the set it is called on, so it works on a copy and leaves a intact
        // for the bounds below.
        const qsizetype common = QSet<QString>(a).intersect(b).size();
        EXPECT_EQ(ScreenshotClusterContentInputs::commonCount(*orderedA, *orderedB), common);
        // The early-stopping test agrees with the count at every bound, the count itself included.
        for (qsizetype enough = 0; enough <= qsizetype(std::min(a.size(), b.size())) + 1; ++enough)
            ASSERT_EQ(shareAtLeast(*orderedA, *orderedB, enough), common >= enough) << enough;
    }
    const ScreenshotClusterContentInputs inputs(QUuid::createUuid(), QStringLiteral("alpha beta gamma alpha"), std::nullopt);
    // A list compared with itself shares every token; the repeated alpha counts once, giving 3 and
    // not 4.
    EXPECT_EQ(ScreenshotClusterContentInputs::commonCount(inputs.orderedTokens(), inputs.orderedTokens()), 3);
    EXPECT_TRUE(ScreenshotClusterContentInputs(QUuid::createUuid()).orderedTokens().empty());
}

} // namespace
