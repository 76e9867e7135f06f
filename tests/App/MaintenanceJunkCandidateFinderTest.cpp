// The junk proposals: which screenshots are older copies in stacks of near-duplicates or
// near-blank, with which reason, and in which order.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "tessaly/Maintenance/JunkCandidateFinder.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// Ten tokens of three or more letters: two screenshots carrying it are content-similar.
const QString sharedText
    = QStringLiteral("invoice total amount customer billing address payment reference order shipping");

// The defaults make a screenshot that stacks with another default one taken shortly before or
// after it, and that is never near-blank by itself, since it has text and a score of 0.2. The
// seconds count from one common start, so the difference between two calls is the gap between the
// captures.
Screenshot shot(
    int n, int seconds, std::optional<QString> text = sharedText, std::optional<double> score = 0.2)
{
    Screenshot s = sampleScreenshot(n);
    s.createdAt = utc("2025-03-01 08:00:00.000").addSecs(seconds);
    s.ocrText = std::move(text);
    s.aestheticsScore = score;
    return s;
}

// Having no text leaves the score alone to decide whether the screenshot is near-blank.
Screenshot blank(int n, int seconds, std::optional<double> score)
{
    return shot(n, seconds, std::nullopt, score);
}

struct Expected {
    int n;
    bool isDuplicate;
    QString reason;
};

std::vector<Expected> found(const std::vector<Screenshot> &input)
{
    std::vector<Expected> out;
    for (const auto &candidate : JunkCandidateFinder::candidates(input)) {
        // Recovers the number given to shot from the last twelve digits of the id, so 000000000008
        // reads as 8. toInt reads decimal and would give 0 if a hexadecimal letter stood among
        // them.
        const int n = candidate.shot.id().toString(QUuid::WithoutBraces).right(12).toInt();
        out.push_back({ n, candidate.isDuplicate, candidate.reason });
    }
    return out;
}

void expectFound(const std::vector<Screenshot> &input, const std::vector<Expected> &expected)
{
    const std::vector<Expected> actual = found(input);
    // The sizes are compared first because the loop indexes both vectors. A mismatch leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].n, expected[i].n);
        EXPECT_EQ(actual[i].isDuplicate, expected[i].isDuplicate);
        EXPECT_EQ(actual[i].reason, expected[i].reason);
    }
}

// The number counts the whole stack, including the newest member that is kept: a stack of three
// yields two proposals, and both say 3.
QString copyOf(int n)
{
    return QStringLiteral("Older copy in a stack of %1 near-duplicates").arg(n);
}

class JunkCandidateFinderTest : public ::testing::Test {
protected:
    // The reason text contains a number formatted in the default locale, so the locale is fixed
    // here for the expected strings to match on every machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale is shared by the whole process, and one test below switches it to German.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(JunkCandidateFinderTest, NothingEligibleGivesNothing)
{
    EXPECT_TRUE(JunkCandidateFinder::candidates({}).empty());
    // A score of -0.9 without text would qualify both, so being private is the only thing that
    // keeps them out.
    Screenshot a = blank(1, 0, -0.9), b = blank(2, 10, -0.9);
    a.isPrivate = b.isPrivate = true;
    EXPECT_TRUE(JunkCandidateFinder::candidates({ a, b }).empty());
}

TEST_F(JunkCandidateFinderTest, SharesWithoutEditRightsAreNeverProposed)
{
    Screenshot readOnly = blank(1, 0, -0.9);
    readOnly.isShared = true;
    Screenshot editable = blank(2, 1000, -0.8);
    editable.isShared = editable.sharedCanEdit = true;
    // Taken 30 s apart with the same text, these two would make shot 3 an older copy. It is a
    // share without edit rights, so the pair yields nothing, while the editable share above is
    // still proposed.
    Screenshot stackedReadOnly = shot(3, 2000), newer = shot(4, 2030);
    stackedReadOnly.isShared = true;
    expectFound({ readOnly, editable, stackedReadOnly, newer },
        { { 2, false, "Near-blank, no recognized text (score -0.80)" } });
}

TEST_F(JunkCandidateFinderTest, StacksOfNearDuplicates)
{
    struct Case {
        const char *name;
        std::vector<Screenshot> input;
        std::vector<Expected> expected;
    };
    std::vector<Screenshot> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(shot(i + 1, i * 10));
    std::vector<Expected> sevenCopies;
    // A stack holds at most eight. Shots 1 to 7 are older copies, shot 8 is kept as the newest,
    // and shot 9 has no partner left.
    for (int i = 0; i < 7; ++i)
        sevenCopies.push_back({ i + 1, true, copyOf(8) });
    Screenshot unreadable = shot(2, 10);
    unreadable.annotationsUnreadable = true;
    // The first case passes the newer shot first, so capture time decides which one stays;
    // position in the input counts only when the times are equal. In the second case the first and
    // last shots are 200 s apart and still share a stack through the middle one. One member with
    // unreadable annotations holds back the whole stack, including shots 1 and 3, which are only
    // 20 s apart.
    const std::vector<Case> cases {
        { "two, 30 s apart", { shot(2, 30), shot(1, 0) }, { { 1, true, copyOf(2) } } },
        { "three, 100 s apart", { shot(1, 0), shot(2, 100), shot(3, 200) },
            { { 1, true, copyOf(3) }, { 2, true, copyOf(3) } } },
        { "nine, 10 s apart: eight stack, the ninth stays alone", nine, sevenCopies },
        { "unknown similarity joined on time alone",
            { shot(1, 0, std::nullopt, {}), shot(2, 10, std::nullopt, {}) }, {} },
        { "a member with unreadable annotations", { shot(1, 0), unreadable, shot(3, 20) }, {} },
        { "equal capture times: the later in the input stays", { shot(1, 0), shot(2, 0) },
            { { 1, true, copyOf(2) } } },
        { "another source never joins",
            { shot(1, 0),
                [] {
                    Screenshot s = shot(2, 10);
                    // Only the source differs; the same pair with equal sources would stack.
                    s.source = Screenshot::Source::iphone;
                    return s;
                }() },
            {} },
        { "another shape never joins",
            { shot(1, 0),
                [] {
                    Screenshot s = shot(2, 10);
                    s.width = 900;
                    return s;
                }() },
            {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectFound(c.input, c.expected);
    }
}

TEST_F(JunkCandidateFinderTest, NearBlankNeedsALowScoreAndNoText)
{
    struct Case {
        std::optional<QString> text;
        std::optional<double> score;
        bool proposed;
        const char *reason;
    };
    // The limit itself is excluded: -0.5 is not proposed and -0.51 is. Text of nothing but
    // whitespace counts as no text, and a missing score never counts as low. The reason shows two
    // decimals, so -0.734 reads -0.73 and -0.9 reads -0.90.
    const std::vector<Case> cases {
        { std::nullopt, -0.5, false, "" },
        { std::nullopt, -0.51, true, "Near-blank, no recognized text (score -0.51)" },
        { sharedText, -0.9, false, "" },
        { QStringLiteral("   \n  "), -0.9, true, "Near-blank, no recognized text (score -0.90)" },
        { std::nullopt, std::nullopt, false, "" },
        { std::nullopt, -0.734, true, "Near-blank, no recognized text (score -0.73)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // Far apart, so that nothing stacks.
        const std::vector<Screenshot> input { shot(1, 0, c.text, c.score) };
        expectFound(
            input, c.proposed ? std::vector<Expected> { { 1, false, c.reason } } : std::vector<Expected> {});
    }
}

TEST_F(JunkCandidateFinderTest, TheScoreReadsInTheUsersLocale)
{
    // Replaces the locale set in SetUp. Only the decimal separator changes; the words of the
    // reason stay English.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    expectFound({ blank(1, 0, -0.734) }, { { 1, false, "Near-blank, no recognized text (score -0,73)" } });
}

TEST_F(JunkCandidateFinderTest, LowestScoreFirstUnscoredAsOneTiesInInputOrder)
{
    // A stack with unscored copies, a stack with scored copies, near-blank screenshots (the kept
    // newest member of a stack may be one) and a tie between two of them.
    const std::vector<Screenshot> input {
        shot(1, 0, sharedText, std::nullopt),
        shot(2, 30, sharedText, std::nullopt),
        shot(3, 60, sharedText, 0.5),
        blank(4, 5000, -0.6),
        shot(5, 10000, sharedText, 0.1),
        shot(6, 10030, sharedText, -0.7),
        blank(7, 20000, -0.6),
        blank(8, 30000, -0.95),
    };
    // Shots 4 and 7 tie at -0.6 and keep their input order. Shots 1 and 2 have no score and come
    // after shot 5 with its 0.1. Shots 3 and 6 are the newest of their stacks and stay; the -0.7
    // of shot 6 does not make it near-blank, because it has text.
    expectFound(input,
        {
            { 8, false, "Near-blank, no recognized text (score -0.95)" },
            { 4, false, "Near-blank, no recognized text (score -0.60)" },
            { 7, false, "Near-blank, no recognized text (score -0.60)" },
            { 5, true, copyOf(2) },
            { 1, true, copyOf(3) },
            { 2, true, copyOf(3) },
        });
}

} // namespace
} // namespace tessaly::test
