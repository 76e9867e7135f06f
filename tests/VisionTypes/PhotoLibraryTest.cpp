/*
 * Covers the rules that decide whether an edit is applied to the photo library, skipped with a
 * note or skipped silently, and the small record that marks an adjustment as the program's own.
 * The decision combines where a screenshot came from, what its identifier looks like and what
 * access was granted. The record is a JSON object with a UUID and a time, checked for exact bytes,
 * a round trip and the refusal of incomplete or mistyped input.
 */
#include "Core/DateText.h"
#include "VisionTypes/PhotoLibraryAdjustment.h"
#include "VisionTypes/PhotoLibraryEditPolicy.h"

#include <gtest/gtest.h>

using namespace tessaly;
using Auth = PhotoLibraryAuthorizationState;
using Decision = PhotoLibraryEditDecision;
using Source = ScreenshotSource;

TEST(PhotoLibraryEditPolicy, Identifiers)
{
    struct Case {
        const char *identifier;
        bool isLibrary;
    };
    // An identifier counts as a library one unless it starts with a known prefix, so even the
    // empty string qualifies. The match is case-sensitive, anchored at the start and includes the
    // punctuation: "File:", "xfile:" and "capture:" are not the prefixes "file:" and "capture-".
    const std::vector<Case> cases {
        { "", true },
        { "7F3A1C2B-0000-4000-8000-000000000001/L0/001", true },
        { "file:6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6001", false },
        { "File:6F1C2A3B", true },
        { "shared:abc", false },
        { "actionbutton:1", false },
        { "capture-1234", false },
        { "sample-3", false },
        { "capture:1234", true },
        { "xfile:1", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(
            PhotoLibraryEditPolicy::isPhotoLibraryIdentifier(QString::fromUtf8(c.identifier)), c.isLibrary);
    }
}

TEST(PhotoLibraryEditPolicy, SourcesAndBacking)
{
    for (Source source : { Source::iphone, Source::ipad, Source::watch, Source::carplay })
        EXPECT_TRUE(PhotoLibraryEditPolicy::isPhotoLibrarySource(source));
    for (Source source : { Source::macos, Source::unknown })
        EXPECT_FALSE(PhotoLibraryEditPolicy::isPhotoLibrarySource(source));
    // Backing needs both conditions: a device source and a library identifier. The next two lines
    // break one condition at a time.
    EXPECT_TRUE(PhotoLibraryEditPolicy::isPhotoLibraryBacked(Source::ipad, u"ABC/L0/001"));
    EXPECT_FALSE(PhotoLibraryEditPolicy::isPhotoLibraryBacked(Source::ipad, u"file:1"));
    EXPECT_FALSE(PhotoLibraryEditPolicy::isPhotoLibraryBacked(Source::macos, u"ABC/L0/001"));
}

TEST(PhotoLibraryEditPolicy, Decisions)
{
    // Two expectations are kept because decision has an overload without an identifier, which
    // cannot tell that an item lies outside the library.
    struct Case {
        Source source;
        const char *identifier;
        Auth authorization;
        Decision withIdentifier;
        Decision withoutIdentifier;
    };
    // Source is considered first, so macos and unknown skip silently whatever the authorization. A
    // non-library identifier also skips silently. What remains depends on access: authorized and
    // limited apply, while denied, restricted and notDetermined skip with a note. The last two
    // rows show the overloads parting: "file:1" from an authorized iphone is skipped, yet applied
    // when the identifier is not given.
    const std::vector<Case> cases {
        { Source::macos, "ABC/L0/001", Auth::authorized, Decision::skipSilently, Decision::skipSilently },
        { Source::macos, "ABC/L0/001", Auth::denied, Decision::skipSilently, Decision::skipSilently },
        { Source::unknown, "ABC/L0/001", Auth::limited, Decision::skipSilently, Decision::skipSilently },
        { Source::watch, "ABC/L0/001", Auth::limited, Decision::apply, Decision::apply },
        { Source::watch, "ABC/L0/001", Auth::denied, Decision::skipWithNote, Decision::skipWithNote },
        { Source::iphone, "ABC/L0/001", Auth::authorized, Decision::apply, Decision::apply },
        { Source::iphone, "ABC/L0/001", Auth::notDetermined, Decision::skipWithNote, Decision::skipWithNote },
        { Source::carplay, "ABC/L0/001", Auth::restricted, Decision::skipWithNote, Decision::skipWithNote },
        { Source::iphone, "file:1", Auth::authorized, Decision::skipSilently, Decision::apply },
        { Source::ipad, "capture-9", Auth::denied, Decision::skipSilently, Decision::skipWithNote },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(
            testing::Message() << int(c.source) << " " << c.identifier << " " << int(c.authorization));
        EXPECT_EQ(
            PhotoLibraryEditPolicy::decision(c.source, QString::fromUtf8(c.identifier), c.authorization),
            c.withIdentifier);
        EXPECT_EQ(PhotoLibraryEditPolicy::decision(c.source, c.authorization), c.withoutIdentifier);
    }
}

TEST(PhotoLibraryAdjustment, FormatIdentifiers)
{
    using namespace PhotoLibraryAdjustment;
    EXPECT_EQ(formatIdentifier, u"halvrn7.tessaly.edit");
    EXPECT_EQ(formatVersion, u"1");
    EXPECT_TRUE(isOwnFormat(QStringLiteral("halvrn7.tessaly.edit")));
    EXPECT_FALSE(isForeignFormat(QStringLiteral("halvrn7.tessaly.edit")));
    EXPECT_FALSE(isOwnFormat(QStringLiteral("com.apple.photo")));
    EXPECT_TRUE(isForeignFormat(QStringLiteral("com.apple.photo")));
    // With no format identifier, both predicates are false, so isForeignFormat is not the plain
    // negation of isOwnFormat.
    EXPECT_FALSE(isOwnFormat(std::nullopt));
    EXPECT_FALSE(isForeignFormat(std::nullopt));
}

TEST(PhotoLibraryAdjustment, PayloadRoundTrip)
{
    using PhotoLibraryAdjustment::Payload;
    const Payload payload { QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a1b-2c3d4e5f6001}")),
        QDateTime(QDate(2025, 3, 10), QTime(0, 0, 0, 500), Qt::UTC) };
    const std::optional<QByteArray> bytes = payload.encoded();
    ASSERT_TRUE(bytes.has_value());
    // Comparing bytes fixes the key order, the upper-case UUID without braces and the time unit.
    // appliedAt counts seconds from the start of 2001 in UTC: 2025-03-10 is Unix time 1741564800,
    // less 978307200 gives 763257600, and the 500 ms add .5.
    EXPECT_EQ(*bytes,
        QByteArray(R"({"screenshotID":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6001","appliedAt":763257600.5})"));
    EXPECT_EQ(Payload::decoded(*bytes), payload);
}

TEST(PhotoLibraryAdjustment, PayloadDecodingFailures)
{
    using PhotoLibraryAdjustment::Payload;
    // Both keys are required, the UUID must parse, and the time must be a JSON number, so "1" in
    // quotes is refused.
    const std::vector<QByteArray> bad {
        R"({"screenshotID":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6001"})",
        R"({"appliedAt":1})",
        R"({"screenshotID":"nope","appliedAt":1})",
        R"({"screenshotID":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6001","appliedAt":"1"})",
        R"([1,2])",
        "not json",
        "",
    };
    for (const QByteArray &data : bad) {
        SCOPED_TRACE(data.toStdString());
        EXPECT_EQ(Payload::decoded(data), std::nullopt);
    }
    // Reading is more lenient than writing: a lower-case UUID is accepted and the unknown key "x"
    // ignored. The time 0 lands on the 2001 reference date.
    const auto lower
        = Payload::decoded(R"({"screenshotID":"6f1c2a3b-4d5e-4f60-8a1b-2c3d4e5f6001","appliedAt":0,"x":1})");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->appliedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(PhotoLibraryAdjustment, PayloadWithInvalidTimeIsNotEncoded)
{
    // A default QDateTime is invalid, while the generated UUID is valid, so the time alone causes
    // the refusal.
    const PhotoLibraryAdjustment::Payload payload { QUuid::createUuid(), QDateTime() };
    EXPECT_EQ(payload.encoded(), std::nullopt);
}
