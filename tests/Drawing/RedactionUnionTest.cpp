// A sync conflict between two annotation edits never undoes a redaction either side made: the
// winner keeps its strokes and gains every redaction of the other side it lacks, once.

#include "Drawing/RedactionUnion.h"

#include "Drawing/Stroke.h"
#include "StrokeTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Short names for the strokes of the cases: two redactions, a redaction of the first's area in
// another style and with another id, and a pen stroke.
enum class Mark { r1, r2, r1Restyled, pen };

// The ids are fixed, not created at random, so that a merged result can be compared by id with
// strokes built in a separate call, and so that encoding the same marks twice gives the same text.
// The empty id at the end is reached only for a value outside the enum.
QUuid idOf(Mark mark)
{
    switch (mark) {
    case Mark::r1:
        return QUuid(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
    case Mark::r2:
        return QUuid(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
    case Mark::r1Restyled:
        return QUuid(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
    case Mark::pen:
        return QUuid(QStringLiteral("{44444444-4444-4444-8444-444444444444}"));
    }
    return {};
}

// The box runs from (x, y) to (x + 0.2, y + 0.1): r1 covers (0.1, 0.1) to (0.3, 0.2) and r2 covers
// (0.5, 0.6) to (0.7, 0.7), so the two areas do not touch. Calls with the same x and y give
// identical points, whatever the id or style.
Stroke redaction(QUuid id, double x, double y, Stroke::RedactStyle style = Stroke::RedactStyle::solid)
{
    return Stroke(id, { StrokePoint { x, y, 1 }, StrokePoint { x + 0.2, y + 0.1, 1 } },
        CodableColor { 0, 0, 0, 1 }, 1, Stroke::Tool::redact, std::nullopt, style);
}

Stroke strokeOf(Mark mark)
{
    switch (mark) {
    case Mark::r1:
        return redaction(idOf(mark), 0.1, 0.1);
    case Mark::r2:
        return redaction(idOf(mark), 0.5, 0.6);
    case Mark::r1Restyled:
        return redaction(idOf(mark), 0.1, 0.1, Stroke::RedactStyle::blur);
    case Mark::pen:
        return Stroke(idOf(mark), { StrokePoint { 0.3, 0.3, 1 }, StrokePoint { 0.4, 0.45, 1 } },
            CodableColor { 1, 0, 0, 1 }, 3, Stroke::Tool::pen);
    }
    return redaction({}, 0, 0);
}

// The annotations text of the marks; absent for none.
std::optional<QString> textOf(std::optional<std::vector<Mark>> marks)
{
    // An absent list and an empty one differ: std::nullopt gives no text, while an empty vector is
    // encoded as the text [].
    if (!marks)
        return std::nullopt;
    std::vector<Stroke> strokes;
    for (Mark mark : *marks)
        strokes.push_back(strokeOf(mark));
    const Result<QByteArray> text = encodeStrokesJSON(strokes);
    EXPECT_TRUE(text.ok());
    return QString::fromUtf8(*text);
}

// The merged strokes, each as its id (redactions are told apart by them in these cases).
std::vector<QUuid> idsIn(const std::optional<QString> &text)
{
    std::vector<QUuid> ids;
    if (!text)
        return ids;
    const Result<FailableStrokes> read = decodeStrokesJSON(text->toUtf8());
    EXPECT_TRUE(read.ok());
    // Without this check an element that cannot be read would just be missing from the ids, and
    // the later comparison would not say why.
    EXPECT_EQ(read->droppedCount, 0u);
    for (const Stroke &stroke : read->strokes)
        ids.push_back(stroke.id());
    return ids;
}

// The order in merged matters: the winner's strokes come first, then the added redactions in the
// order they have on the other side. The field added counts just those appended, so it is 0 when
// merged equals the winner's own list.
struct Case {
    const char *what;
    std::optional<std::vector<Mark>> kept; // the winner's edit
    std::optional<std::vector<Mark>> other;
    std::vector<Mark> merged;
    int added;
};

class RedactionUnionTable : public ::testing::TestWithParam<Case> { };

TEST_P(RedactionUnionTable, KeepsTheWinnersStrokesAndEveryRedactionOfTheOther)
{
    const Case &c = GetParam();
    // Kept in a variable because the winner's text is needed again below, both for the unchanged
    // check and as the other side of a second merge.
    const std::optional<QString> kept = textOf(c.kept);
    const RedactionUnion merged = RedactionUnion::of(kept, textOf(c.other));
    EXPECT_EQ(merged.added, c.added);
    std::vector<QUuid> expected;
    for (Mark mark : c.merged)
        expected.push_back(idOf(mark));
    // Comparing the vectors whole checks order and number too, so a redaction added twice or put
    // before the winner's strokes fails.
    EXPECT_EQ(idsIn(merged.annotationsJSON), expected);
    if (c.added == 0)
        EXPECT_EQ(merged.annotationsJSON, kept) << "nothing added leaves the winner's text as it was";
    // Merging again adds nothing: a merged row meeting either side again stays as it is.
    EXPECT_EQ(RedactionUnion::of(merged.annotationsJSON, textOf(c.other)).added, 0);
    EXPECT_EQ(RedactionUnion::of(merged.annotationsJSON, kept).added, 0);
}

using M = Mark;
// A present but empty list is spelled std::vector<Mark> {}, which is not the same as std::nullopt.
// In the last case r1 and r1Restyled have the same points: r1 comes first and is added, and
// r1Restyled then counts as already there, which leaves added at 1.
INSTANTIATE_TEST_SUITE_P(Cases, RedactionUnionTable,
    ::testing::Values(Case { "only the winner redacted", { { M::r1 } }, { { M::pen } }, { M::r1 }, 0 },
        Case { "only the other side redacted", { { M::pen } }, { { M::r2 } }, { M::pen, M::r2 }, 1 },
        Case { "both redacted different areas", { { M::r1 } }, { { M::r2 } }, { M::r1, M::r2 }, 1 },
        Case { "both hold the same redaction", { { M::r1, M::pen } }, { { M::r1 } }, { M::r1, M::pen }, 0 },
        Case { "the same area restyled under another id", { { M::r1Restyled } }, { { M::r1 } },
            { M::r1Restyled }, 0 },
        Case { "the winner removed every stroke", { std::vector<Mark> {} }, { { M::r1, M::pen } }, { M::r1 },
            1 },
        Case { "the winner has no annotations at all", std::nullopt, { { M::pen, M::r2, M::r1 } },
            { M::r2, M::r1 }, 2 },
        Case { "the other side removed every stroke", { { M::r1 } }, std::nullopt, { M::r1 }, 0 },
        Case { "neither side annotated", std::nullopt, std::nullopt, {}, 0 },
        Case { "the other side's pen strokes stay out", { { M::r2 } }, { { M::pen, M::r1 } },
            { M::r2, M::r1 }, 1 },
        Case { "a redaction twice on the other side comes once", { { M::pen } }, { { M::r1, M::r1Restyled } },
            { M::pen, M::r1 }, 1 }),
    [](const auto &info) {
        std::string name = info.param.what;
        // GoogleTest takes only letters, digits and underscores in these names and needs them to
        // be unique, so two cases must not differ in punctuation alone. The cast is needed because
        // std::isalnum is undefined for negative char values.
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Both sides hold the same id with different points, so matching by id alone would lose the
// earlier area. The winner's stroke keeps the id and the added one gets another.
TEST(RedactionUnion, ARedactionMovedOnOneSideKeepsBothAreasUnderTwoIds)
{
    const QUuid id = idOf(Mark::r1);
    const Result<QByteArray> movedText = encodeStrokesJSON({ redaction(id, 0.6, 0.6) });
    const Result<QByteArray> before = encodeStrokesJSON({ redaction(id, 0.1, 0.1) });
    const RedactionUnion merged
        = RedactionUnion::of(QString::fromUtf8(*movedText), QString::fromUtf8(*before));
    EXPECT_EQ(merged.added, 1);
    const std::vector<QUuid> ids = idsIn(merged.annotationsJSON);
    // Stops the test here if the count is wrong, since both elements are indexed next.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], id);
    EXPECT_NE(ids[1], id);
    // The other machine, merging the same two edits, names the copy alike.
    EXPECT_EQ(RedactionUnion::of(QString::fromUtf8(*movedText), QString::fromUtf8(*before)).annotationsJSON,
        merged.annotationsJSON);
    // The added copy no longer has the id it has in the other text, so it has to be recognised by
    // its area, or each further merge would append one more.
    EXPECT_EQ(RedactionUnion::of(merged.annotationsJSON, QString::fromUtf8(*before)).added, 0);
}

TEST(RedactionUnion, AStrokeOfAnUnknownToolCountsAsARedaction)
{
    JsonValue future = minimalStrokeJson("smartRedact");
    // Wraps the single stroke in an array, the form decodeStrokesJSON reads.
    const QString other = QStringLiteral("[%1]").arg(compactText(future));
    const RedactionUnion merged = RedactionUnion::of(textOf({ { Mark::pen } }), other);
    EXPECT_EQ(merged.added, 1);
    const Result<FailableStrokes> read = decodeStrokesJSON(merged.annotationsJSON->toUtf8());
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->strokes.size(), 2u);
    EXPECT_TRUE(read->strokes[1].decodedUnknownTool());
    EXPECT_TRUE(annotationsJSONHasRedactions(merged.annotationsJSON));
}

TEST(RedactionUnion, AnythingUnreadableOnTheOtherSideLeavesTheWinnerCountingAsRedacted)
{
    const QString pen = compactText(strokeOf(Mark::pen).toJson());
    // The second element has a tool but no id, points, color or lineWidth, so it cannot be read as
    // a stroke. The pen stroke before it can be read, yet it must not be carried over.
    const QString unreadableElement = QStringLiteral("[%1,{\"tool\":\"redact\"}]").arg(pen);
    for (const QString &other :
        { unreadableElement, QStringLiteral("{not json"), QStringLiteral("{\"a\":1}") }) {
        SCOPED_TRACE(other.toStdString());
        const RedactionUnion merged = RedactionUnion::of(textOf({ { Mark::r2 } }), other);
        EXPECT_EQ(merged.added, 1);
        const Result<FailableStrokes> read = decodeStrokesJSON(merged.annotationsJSON->toUtf8());
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->strokes.size(), 1u);
        // What was added is an element that itself fails to decode: r2 is the one stroke read, and
        // the addition shows up as the one dropped.
        EXPECT_EQ(read->droppedCount, 1u);
        EXPECT_EQ(RedactionUnion::of(merged.annotationsJSON, other).added, 0);
    }
}

// A JSON object offers no array to append to, so r1 is not added and the winner's text comes back
// unchanged, with added at 0 to match.
TEST(RedactionUnion, AWinnerThatIsNoStrokeArrayIsLeftAsItIs)
{
    const QString kept = QStringLiteral("{\"strokesV9\":[]}");
    const RedactionUnion merged = RedactionUnion::of(kept, textOf({ { Mark::r1 } }));
    EXPECT_EQ(merged.added, 0);
    EXPECT_EQ(merged.annotationsJSON, kept);
}

TEST(RedactionUnion, TheSamePointsUnderAnotherMaskAreAnotherRedaction)
{
    Stroke masked = redaction(idOf(Mark::r2), 0.1, 0.1);
    masked.redactMask = Stroke::RedactMask::fromCells({ true, false, false, true }, 2, 2);
    // Without a mask the stroke would match r1 in points and style, and another id alone does not
    // make another redaction, as the restyled case in the table shows.
    ASSERT_TRUE(masked.redactMask.has_value());
    const Result<QByteArray> other = encodeStrokesJSON({ masked });
    const RedactionUnion merged = RedactionUnion::of(textOf({ { Mark::r1 } }), QString::fromUtf8(*other));
    EXPECT_EQ(merged.added, 1);
    EXPECT_EQ(idsIn(merged.annotationsJSON), (std::vector<QUuid> { idOf(Mark::r1), idOf(Mark::r2) }));
}

} // namespace
