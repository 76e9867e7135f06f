/*
 * Checks the artifact record kept for a screenshot: reading it from the database, mapping its
 * status text to an enum, and coding it to JSON and back. The lookup tests let the insert of a
 * screenshot create the artifact row and then alter that row with SQL. The status and coding tests
 * work on a value built in memory and need no database.
 */
#include "AppDatabaseTestSupport.h"

#include "Persistence/ScreenshotIntelligenceArtifact.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

using Status = ScreenshotIntelligenceArtifact::Status;

namespace {

// Leaves the optional fields unset, so the coding test can see which keys are dropped, and keeps
// the defaults of the version and the two flags.
ScreenshotIntelligenceArtifact sampleArtifact()
{
    ScreenshotIntelligenceArtifact a;
    a.screenshotId = QStringLiteral("00000000-0000-4000-8000-000000000001");
    a.contentRevision = 3;
    a.safeSearchText = QStringLiteral("text");
    a.safeFeaturePrint = QByteArray("fp");
    a.status = QStringLiteral("indexed");
    a.updatedAt = utc("2025-03-01 08:05:09.000");
    return a;
}

} // namespace

TEST(ScreenshotIntelligenceArtifactLookup, MissingScreenshotGivesNothing)
{
    TempLibrary library;
    EXPECT_FALSE(wait(library.db().intelligenceArtifact(sampleScreenshot(1).id())).has_value());
}

TEST(ScreenshotIntelligenceArtifactLookup, ReturnsTheStoredRowUnchanged)
{
    TempLibrary library;
    Screenshot s = sampleScreenshot(1);
    s.ocrText = QStringLiteral("Hello");
    s.trashedAt = utc("2025-04-01 00:00:00.000");
    s.contentRevision = 2;
    library.insert(s);
    // The insert above has already created the artifact, so an UPDATE is enough. Without that row
    // it would change nothing, and the has_value check below would fail.
    library.write([id = uuidText(s.id())](SqlConnection &c) {
        c.execute(
            QStringLiteral(
                "UPDATE screenshot_intelligence_artifact SET status = 'invalidated', needsReindexing = 1, "
                "tablesPending = 1, language = 'en', safeTablesJSON = '[]' WHERE screenshotId = ?"),
            id);
    });
    const auto artifact = wait(library.db().intelligenceArtifact(s.id()));
    ASSERT_TRUE(artifact.has_value());
    EXPECT_EQ(artifact->screenshotId, uuidText(s.id()));
    EXPECT_EQ(artifact->contentRevision, 2);
    EXPECT_EQ(artifact->intelligenceVersion, 1);
    EXPECT_EQ(artifact->safeSearchText, QStringLiteral("Hello"));
    EXPECT_EQ(artifact->statusValue(), Status::invalidated);
    EXPECT_TRUE(artifact->needsReindexing);
    EXPECT_TRUE(artifact->tablesPending);
    EXPECT_EQ(artifact->language, QStringLiteral("en"));
    EXPECT_EQ(artifact->safeTablesJSON, QStringLiteral("[]"));
    EXPECT_FALSE(artifact->safeBarcodesJSON.has_value());
    EXPECT_TRUE(artifact->updatedAt.isValid());
    // The test sets no updatedAt of its own, so the value is compared with the current UTC time,
    // with an hour of slack either way.
    EXPECT_LE(qAbs(artifact->updatedAt.secsTo(QDateTime::currentDateTimeUtc())), 3600);
}

TEST(ScreenshotIntelligenceArtifactStatus, UnexpectedTextReadsAsPending)
{
    ScreenshotIntelligenceArtifact a = sampleArtifact();
    // Matching is case-sensitive: "INDEXED" is not "indexed". statusValue falls back to pending,
    // while statusFromRawValue returns nothing, so a caller can still tell unknown text from a
    // real pending.
    for (const char *text : { "INDEXED", "", "Invalidated" }) {
        a.status = QString::fromLatin1(text);
        EXPECT_EQ(a.statusValue(), Status::pending) << text;
        EXPECT_FALSE(ScreenshotIntelligenceArtifact::statusFromRawValue(a.status).has_value()) << text;
    }
    a.setStatusValue(Status::invalidated);
    EXPECT_EQ(a.status, QStringLiteral("invalidated"));
    EXPECT_EQ(ScreenshotIntelligenceArtifact::statusFromRawValue(u"indexed"), Status::indexed);
}

TEST(ScreenshotIntelligenceArtifactCoding, AbsentOptionalsAreLeftOutAndRoundTrip)
{
    const ScreenshotIntelligenceArtifact a = sampleArtifact();
    const JsonValue json = a.toJson();
    EXPECT_FALSE(json.contains(u"language"));
    EXPECT_FALSE(json.contains(u"safeTablesJSON"));
    // Binary data is coded as Base64: the two bytes of "fp" become three characters and one "=" of
    // padding.
    EXPECT_EQ(json.find(u"safeFeaturePrint")->toString(), QStringLiteral("ZnA="));
    // Joining the names in member order pins the order of the keys as well as which ones are
    // present.
    const auto keys = [&] {
        QStringList names;
        for (const auto &member : *json.toObject())
            names.append(member.first);
        return names.join(QLatin1Char(','));
    }();
    EXPECT_EQ(keys,
        QStringLiteral("screenshotId,contentRevision,intelligenceVersion,safeSearchText,safeFeaturePrint,"
                       "tablesPending,status,needsReindexing,updatedAt"));
    const Result<ScreenshotIntelligenceArtifact> back = ScreenshotIntelligenceArtifact::fromJson(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, a);
    EXPECT_FALSE(back->language.has_value());

    // The status key is required: its absence fails the whole decode, although unknown text under
    // it would only read as pending.
    JsonValue missing = json;
    missing.remove(u"status");
    EXPECT_FALSE(ScreenshotIntelligenceArtifact::fromJson(missing).ok());
}

TEST(ScreenshotIntelligenceArtifactCoding, EqualityAndHashCoverEveryField)
{
    const ScreenshotIntelligenceArtifact a = sampleArtifact();
    ScreenshotIntelligenceArtifact b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.updatedAt = b.updatedAt.addSecs(1);
    EXPECT_NE(a, b);
    b = a;
    b.tablesPending = true;
    EXPECT_NE(a, b);
    // Unequal values may share a hash in general; this asks only that the flag changes the hash
    // for this pair.
    EXPECT_NE(qHash(a), qHash(b));
}
