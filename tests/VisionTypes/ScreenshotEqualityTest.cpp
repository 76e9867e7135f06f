/*
 * Defines what makes two screenshot records equal and how they hash. A table with one change per
 * field drives the main test, which checks for each field whether equality notices it and that the
 * hash does not move. Equality spans the id and 25 other fields, while hashing uses the id alone,
 * so equal records share a hash but a shared hash does not prove equality. Further tests cover the
 * special comparisons for rectangles, times and text, the use as set elements, and the raw strings
 * of the enums.
 */
#include "ScreenshotFixtures.h"

#include "VisionTypes/Screenshot.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// A change must leave the field with a value different from the one in the full fixture;
// countsForEquality then says whether operator== has to notice.
struct FieldChange {
    const char *field;
    std::function<void(Screenshot &)> change;
    bool countsForEquality;
};

// One change per assignable field: 25 of the 43 take part in equality (plus the id).
const std::vector<FieldChange> &fieldChanges()
{
    // These changes suit the full record and not the minimal one: several dereference optionals
    // that must be set, such as annotations, editedAt and salientRect, and a reset changes nothing
    // in a field already absent. Assigned values must differ from the fixture's, as ipad does from
    // its macos. A new field needs a row here, with the flag set to match operator==.
    static const std::vector<FieldChange> changes {
        { "source", [](Screenshot &s) { s.source = Screenshot::Source::ipad; }, true },
        { "sourceLocalId", [](Screenshot &s) { s.sourceLocalId += QLatin1Char('x'); }, true },
        { "sha256", [](Screenshot &s) { s.sha256[0] = 'q'; }, false },
        { "createdAt", [](Screenshot &s) { s.createdAt = s.createdAt.addMSecs(1); }, true },
        { "width", [](Screenshot &s) { s.width += 1; }, true },
        { "height", [](Screenshot &s) { s.height += 1; }, true },
        { "thumbnailPath", [](Screenshot &s) { s.thumbnailPath.reset(); }, true },
        { "originalPath", [](Screenshot &s) { s.originalPath = QStringLiteral("/other.png"); }, true },
        { "hiThumbPath", [](Screenshot &s) { s.hiThumbPath.reset(); }, true },
        { "lastAccessedAt", [](Screenshot &s) { s.lastAccessedAt.reset(); }, false },
        { "deviceMetadata", [](Screenshot &s) { s.deviceMetadata.reset(); }, false },
        { "cloudRecordId", [](Screenshot &s) { s.cloudRecordId.reset(); }, true },
        { "syncState", [](Screenshot &s) { s.syncState = Screenshot::SyncState::failed; }, true },
        { "trashedAt", [](Screenshot &s) { s.trashedAt.reset(); }, true },
        { "syncAttempts", [](Screenshot &s) { s.syncAttempts += 1; }, false },
        { "syncPermanentlyFailed", [](Screenshot &s) { s.syncPermanentlyFailed = !s.syncPermanentlyFailed; },
            false },
        { "thumbnailSynced", [](Screenshot &s) { s.thumbnailSynced = !s.thumbnailSynced; }, true },
        { "originalConfirmedOnServer",
            [](Screenshot &s) { s.originalConfirmedOnServer = !s.originalConfirmedOnServer; }, true },
        { "annotations", [](Screenshot &s) { s.annotations->push_back(makeStroke(Stroke::Tool::redact)); },
            false },
        { "annotationsUnreadable", [](Screenshot &s) { s.annotationsUnreadable = !s.annotationsUnreadable; },
            false },
        { "editedAt", [](Screenshot &s) { s.editedAt = s.editedAt->addSecs(1); }, true },
        { "ocrText", [](Screenshot &s) { s.ocrText = QStringLiteral("other"); }, false },
        { "ocrIndexed", [](Screenshot &s) { s.ocrIndexed = !s.ocrIndexed; }, true },
        { "tags", [](Screenshot &s) { s.tags.reset(); }, false },
        { "ocrLines", [](Screenshot &s) { s.ocrLines->clear(); }, false },
        { "generatedName", [](Screenshot &s) { s.generatedName = QStringLiteral("other"); }, true },
        { "generatedNameRevision", [](Screenshot &s) { s.generatedNameRevision += 1; }, true },
        { "isPrivate", [](Screenshot &s) { s.isPrivate = !s.isPrivate; }, true },
        { "featurePrint", [](Screenshot &s) { s.featurePrint.reset(); }, false },
        { "salientRect", [](Screenshot &s) { s.salientRect->width += 0.5; }, true },
        { "sentenceEmbedding", [](Screenshot &s) { s.sentenceEmbedding.reset(); }, false },
        { "aestheticsScore", [](Screenshot &s) { s.aestheticsScore = 0.9; }, false },
        { "isShared", [](Screenshot &s) { s.isShared = !s.isShared; }, true },
        { "sharedCanEdit", [](Screenshot &s) { s.sharedCanEdit = !s.sharedCanEdit; }, true },
        { "shareRecordName", [](Screenshot &s) { s.shareRecordName.reset(); }, false },
        { "sharedOut", [](Screenshot &s) { s.sharedOut = !s.sharedOut; }, true },
        { "ckSystemFields", [](Screenshot &s) { s.ckSystemFields.reset(); }, false },
        { "contentRevision", [](Screenshot &s) { s.contentRevision += 1; }, false },
        { "originalIsPlaceholder", [](Screenshot &s) { s.originalIsPlaceholder = !s.originalIsPlaceholder; },
            false },
        { "originalUpgradeAttempts", [](Screenshot &s) { s.originalUpgradeAttempts += 1; }, false },
        { "aiSummary", [](Screenshot &s) { s.aiSummary.reset(); }, true },
        { "aiSummaryRevision", [](Screenshot &s) { s.aiSummaryRevision += 1; }, true },
        { "photosEditAppliedAt", [](Screenshot &s) { s.photosEditAppliedAt.reset(); }, true },
    };
    return changes;
}

} // namespace

TEST(ScreenshotEquality, OnlyTheChangeDetectionFieldsTakePart)
{
    // The stored form has 44 keys; leaving out the id, which is set at construction, gives 43.
    // Adding or removing a row means updating this number on purpose.
    ASSERT_EQ(fieldChanges().size(), 43u);
    int participating = 0;
    for (const FieldChange &c : fieldChanges()) {
        SCOPED_TRACE(c.field);
        // Built anew for each row, so one change cannot leak into the next comparison.
        const Screenshot base = fullScreenshot();
        Screenshot changed = base;
        c.change(changed);
        // Checks both directions: a field that takes part must break equality, and one that does
        // not must leave it intact.
        EXPECT_EQ(base == changed, !c.countsForEquality);
        // Holds for fields inside and outside equality. If the hash used a field that equality
        // ignores, equal records could hash differently and hashed containers would store
        // duplicates.
        EXPECT_EQ(qHash(base), qHash(changed)); // identity alone is hashed
        participating += c.countsForEquality ? 1 : 0;
    }
    EXPECT_EQ(participating + 1, 26); // plus the id
}

TEST(ScreenshotEquality, DifferentIdsAreUnequal)
{
    Screenshot a = minimalScreenshot();
    // The id goes in through the constructor, so b is not a copy of a but a new record that takes
    // over values one by one. Without these copies the inequality could come from a different
    // source or width instead of the id.
    Screenshot b(fixedId(2));
    b.source = a.source;
    b.sourceLocalId = a.sourceLocalId;
    b.createdAt = a.createdAt;
    b.width = a.width;
    b.height = a.height;
    b.syncState = a.syncState;
    b.thumbnailSynced = a.thumbnailSynced;
    b.originalConfirmedOnServer = a.originalConfirmedOnServer;
    b.ocrIndexed = a.ocrIndexed;
    b.generatedNameRevision = a.generatedNameRevision;
    b.isShared = a.isShared;
    b.sharedCanEdit = a.sharedCanEdit;
    b.aiSummaryRevision = a.aiSummaryRevision;
    EXPECT_NE(a, b);
}

TEST(ScreenshotEquality, SameIdDifferentCreationTimeHashesAlikeButDiffers)
{
    const Screenshot a = minimalScreenshot();
    Screenshot b = a;
    b.createdAt = b.createdAt.addDays(1);
    EXPECT_NE(a, b);
    // A shared hash for unequal records is allowed; it costs a further comparison in a hashed
    // container, not correctness.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<Screenshot>()(a), std::hash<Screenshot>()(b));
    // The seed must be passed on to the id's hash, so that qHash(a, 7) gives what hashing the id
    // with 7 gives.
    EXPECT_EQ(qHash(a, 7), qHash(a.id(), 7));
}

TEST(ScreenshotEquality, AbsentSalientRectDiffersFromZeroRect)
{
    Screenshot a = minimalScreenshot();
    Screenshot b = a;
    // An empty Rect is still a value, so comparing coordinates with zero standing in for absent
    // would wrongly make these equal.
    b.salientRect = Rect {};
    EXPECT_NE(a, b);
}

TEST(ScreenshotEquality, SalientRectsCompareGeometrically)
{
    Screenshot a = minimalScreenshot();
    Screenshot b = a;
    a.salientRect = Rect { 0.25, 0.5, 0.25, 0.125 };
    // Negative extents describe the same area from the opposite corner: x runs from 0.5 - 0.25 =
    // 0.25 to 0.5 and y from 0.625 - 0.125 = 0.5 to 0.625, just as in a. These fractions are exact
    // in binary, so no tolerance is needed.
    b.salientRect = Rect { 0.5, 0.625, -0.25, -0.125 };
    EXPECT_EQ(a, b);
    // Now y starts at 0.625 - 0.25 = 0.375, which makes the area taller than the one in a.
    b.salientRect->height = -0.25;
    EXPECT_NE(a, b);
}

TEST(ScreenshotEquality, TimestampsCompareAsInstants)
{
    Screenshot a = minimalScreenshot();
    Screenshot b = a;
    // The same moment expressed with a one hour offset: the clock reading changes but the instant
    // does not.
    b.createdAt = a.createdAt.toOffsetFromUtc(3600);
    EXPECT_EQ(a, b);
}

TEST(ScreenshotEquality, TextComparesByCanonicalEquivalence)
{
    Screenshot a = minimalScreenshot();
    Screenshot b = a;
    // One name holds a single accented letter, the other a plain e followed by a combining accent.
    // QString's own == compares code units, 4 against 5 here, and would call them different, so
    // record equality has to treat the forms as equivalent.
    a.generatedName = QString::fromUtf8("caf\u00e9");
    b.generatedName = QString::fromUtf8("cafe\u0301");
    EXPECT_EQ(a, b);
}

TEST(ScreenshotEquality, WorksAsSetElement)
{
    const Screenshot a = minimalScreenshot();
    Screenshot analysed = a;
    analysed.ocrText = QStringLiteral("text"); // outside equality: the same element
    Screenshot moved = a;
    moved.createdAt = moved.createdAt.addDays(1); // same id and hash, but a different value
    // The three elements share one hash, so equality alone decides: analysed merges with a, and
    // moved stays separate, giving 2. A set therefore cannot hold two versions of a record that
    // differ only in fields outside equality.
    const QSet<Screenshot> set { a, analysed, moved };
    EXPECT_EQ(set.size(), 2);
    // Repeats the check through std::hash, which has to agree with equality in the same way as
    // qHash.
    const std::unordered_set<Screenshot> stdSet { a, analysed, moved };
    EXPECT_EQ(stdSet.size(), 2u);
}

TEST(ScreenshotRawValues, RoundTripAndRejectUnknown)
{
    // Covers each source named here, including unknown, which has a raw string of its own.
    for (Screenshot::Source source :
        { Screenshot::Source::iphone, Screenshot::Source::ipad, Screenshot::Source::macos,
            Screenshot::Source::watch, Screenshot::Source::carplay, Screenshot::Source::unknown }) {
        EXPECT_EQ(Screenshot::sourceFromRawValue(toString(source)), source);
    }
    for (Screenshot::SyncState state :
        { Screenshot::SyncState::pending, Screenshot::SyncState::uploaded, Screenshot::SyncState::failed }) {
        EXPECT_EQ(Screenshot::syncStateFromRawValue(toString(state)), state);
    }
    // The plain lookup reports an unfamiliar string as no value. Turning such a source into
    // unknown happens when JSON is decoded, so direct callers must handle the empty result
    // themselves.
    EXPECT_EQ(Screenshot::sourceFromRawValue(u"vision"), std::nullopt);
    EXPECT_EQ(Screenshot::sourceFromRawValue(u"iPhone"), std::nullopt);
    EXPECT_EQ(Screenshot::syncStateFromRawValue(u"queued"), std::nullopt);
    EXPECT_EQ(toString(Screenshot::Source::carplay), QStringLiteral("carplay"));
}
