/*
 * Pins the JSON form of telemetry envelopes and analytics events, along with the exact texts of
 * the enumerations and event names they carry. Records are written and decoded again, or decoded
 * from hand-made JSON with one defect at a time. The tests work on plain values, with no hub,
 * clock or files, so they can run in any order.
 */
#include "Telemetry/AnalyticsEnumerations.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/BuildChannel.h"
#include "Telemetry/ProductScreen.h"
#include "Telemetry/TelemetryEnvelope.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Sets all eight fields, the optional address included, so that one lost in writing or reading
// makes the round trip unequal.
TelemetryEnvelope sampleEnvelope()
{
    TelemetryEnvelope envelope;
    envelope.kind = TelemetryEnvelope::Kind::feedback;
    envelope.name = QStringLiteral("The panel froze");
    envelope.level = TelemetryLevel::warning;
    envelope.properties
        = { { QStringLiteral("a"), QStringLiteral("1") }, { QStringLiteral("b"), QStringLiteral("two") } };
    envelope.contactEmail = QStringLiteral("me@example.com");
    // The length is given because the data contains a zero byte, at which a QByteArray built from
    // the bare literal would stop. Together with the non-ASCII first byte it shows that binary
    // content survives the trip through JSON text.
    envelope.attachments
        = { { QByteArray("\x89PNG\0\1", 6), QStringLiteral("shot.png"), QStringLiteral("image/png") } };
    envelope.source = QStringLiteral("macos");
    // The 891 milliseconds make a timestamp cut to whole seconds fail the comparison.
    envelope.timestamp = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 891), Qt::UTC);
    return envelope;
}

TEST(TelemetryEnvelopeTest, RoundTripKeepsEveryField)
{
    const TelemetryEnvelope envelope = sampleEnvelope();
    const auto decoded = TelemetryEnvelope::fromJsonBytes(envelope.toJsonBytes());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(*decoded, envelope);
}

TEST(TelemetryEnvelopeTest, KeysAreWrittenInFieldOrderWithOptionalKeysOnlyWhenSet)
{
    // The two empty cases differ: an address that is not set leaves its key out, while an empty
    // attachment list is still written as [].
    TelemetryEnvelope envelope = sampleEnvelope();
    envelope.contactEmail.reset();
    envelope.attachments.clear();
    const QByteArray json = envelope.toJsonBytes();
    EXPECT_FALSE(json.contains("contactEmail"));
    EXPECT_TRUE(json.contains("\"attachments\":[]"));
    EXPECT_TRUE(json.startsWith("{\"kind\":\"feedback\",\"name\":"));
    const auto decoded = TelemetryEnvelope::fromJsonBytes(json);
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded->contactEmail.has_value());
}

TEST(TelemetryEnvelopeTest, DecodingChecksRequiredKeysAndKnownTexts)
{
    // The smallest valid envelope: contactEmail and attachments are left out, and every other key
    // is present.
    const QByteArray base
        = R"({"kind":"message","name":"x","level":"info","properties":{},"source":"macos","timestamp":1})";
    const auto ok = TelemetryEnvelope::fromJsonBytes(base);
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(ok->attachments.isEmpty()) << "absent attachments decode as none";

    // Each row spoils one thing: an unknown level, an unknown kind, a missing name, properties of
    // the wrong type, a timestamp written as text, and a missing source.
    const struct {
        QByteArray from;
        QByteArray to;
    } broken[] = {
        { "\"level\":\"info\"", "\"level\":\"critical\"" },
        { "\"kind\":\"message\"", "\"kind\":\"crash\"" },
        { "\"name\":\"x\",", "" },
        { "\"properties\":{}", "\"properties\":[]" },
        { "\"timestamp\":1", "\"timestamp\":\"1\"" },
        { ",\"source\":\"macos\"", "" },
    };
    for (const auto &c : broken) {
        // Starts from a fresh copy each time, so defects do not add up. If a search text no longer
        // matched the base, the JSON would stay valid and decode, and the row would fail instead
        // of passing unnoticed.
        QByteArray json = base;
        json.replace(c.from, c.to);
        EXPECT_FALSE(TelemetryEnvelope::fromJsonBytes(json).ok()) << json.constData();
    }
}

// Data and file name are the same on both sides, so the content type alone has to make the
// difference. The round trip test relies on this comparison to notice a lost type.
TEST(TelemetryEnvelopeTest, AttachmentsDifferingInContentTypeAreNotEqual)
{
    const TelemetryAttachment a { QByteArray("x"), QStringLiteral("f"), QStringLiteral("image/png") };
    const TelemetryAttachment b { QByteArray("x"), QStringLiteral("f"), QStringLiteral("image/jpeg") };
    EXPECT_NE(a, b);
}

TEST(TelemetryLevelTest, TextsConvertBothWays)
{
    const std::vector<TelemetryLevel> levels = allCases<TelemetryLevel>();
    const QStringList texts { QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"),
        QStringLiteral("error"), QStringLiteral("fatal") };
    // Must stop the test on a mismatch, because the loop uses one index for both lists. It also
    // means that a new level needs its text added here.
    ASSERT_EQ(levels.size(), size_t(texts.size()));
    for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(rawValue(levels[i]), texts[int(i)]);
        EXPECT_EQ(fromRawValue<TelemetryLevel>(texts[int(i)]), levels[i]);
    }
    EXPECT_FALSE(fromRawValue<TelemetryLevel>(u"critical").has_value());
}

TEST(AnalyticsEnumerationsTest, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(fromRawValue<CaptureCancelReason>(u"click_outside"), CaptureCancelReason::clickOutside);
    EXPECT_FALSE(fromRawValue<CaptureCancelReason>(u"clickOutside").has_value());
    // The test channel has two spellings: the raw value "testFlight", which can be decoded, and
    // the service name "testflight", which cannot be turned back this way.
    EXPECT_FALSE(fromRawValue<BuildChannel>(u"testflight").has_value());
    EXPECT_EQ(fromRawValue<BuildChannel>(u"testFlight"), BuildChannel::testFlight);
    EXPECT_EQ(serviceName(BuildChannel::testFlight), QStringLiteral("testflight"));
    EXPECT_EQ(serviceName(BuildChannel::appStore), QStringLiteral("production"));
    EXPECT_EQ(serviceName(BuildChannel::debug), QStringLiteral("debug"));
    // The enumerator needs its underscore because continue is a C++ keyword; the written text does
    // not have it.
    EXPECT_EQ(rawValue(OnboardingTelemetryAction::continue_), QStringLiteral("continue"));
    EXPECT_EQ(rawValue(EditorToolSelection::blurBg), QStringLiteral("blur_bg"));
    EXPECT_EQ(rawValue(SettingChangeName::hotkeyRebound), QStringLiteral("hotkey_rebound"));
}

TEST(AnalyticsEnumerationsTest, ProductScreenHasSixCasesInOrder)
{
    QStringList names;
    // Collects the names into a list and compares it whole, so a changed order fails as well as a
    // missing or added screen.
    for (ProductScreen screen : allCases<ProductScreen>())
        names << rawValue(screen);
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("library"), QStringLiteral("search"), QStringLiteral("detail"),
            QStringLiteral("editor"), QStringLiteral("settings"), QStringLiteral("onboarding") }));
}

TEST(BuildChannelTest, OnlyBetaBuildsAreTesterBuilds)
{
    EXPECT_EQ(buildChannelFromBuildOption(u"beta"), BuildChannel::testFlight);
    EXPECT_EQ(buildChannelFromBuildOption(u"store"), BuildChannel::appStore);
    // The option "debug" does not lead to BuildChannel::debug; like "store", it gives the app
    // store channel.
    EXPECT_EQ(buildChannelFromBuildOption(u"debug"), BuildChannel::appStore);
    EXPECT_NE(currentBuildChannel(), BuildChannel::debug);
}

TEST(AnalyticsEventTest, TheVocabularyHas62DistinctSnakeCaseNames)
{
    const QStringList &names = AnalyticsEvent::Name::all();
    EXPECT_EQ(names.size(), 62);
    // A set drops duplicates, so an equal size proves that no two events share a name. Adding an
    // event means changing both counts.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), 62);
    // Allows lower-case letters and digits in groups joined by single underscores:
    // "icloud_sync_stage" matches, while a leading, trailing or doubled underscore does not.
    const QRegularExpression snake(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)*$"));
    for (const QString &name : names)
        EXPECT_TRUE(snake.match(name).hasMatch()) << name.toStdString();
    // Spot checks that tie a constant to its text, which the count and the pattern above would not
    // notice changing.
    EXPECT_STREQ(AnalyticsEvent::Name::icloudSyncStage, "icloud_sync_stage");
    EXPECT_STREQ(AnalyticsEvent::Name::quicklookOpened, "quicklook_opened");
    EXPECT_STREQ(AnalyticsEvent::Name::bulkUploadThermalDeferred, "bulk_upload_thermal_deferred");
    EXPECT_STREQ(AnalyticsEvent::Property::firstSyncMsBucket, "first_sync_ms_bucket");
    EXPECT_EQ(AnalyticsEvent::Property::all().size(), 10);
}

TEST(AnalyticsEventTest, KeyedFormRoundTripsAndNeedsBothKeys)
{
    const AnalyticsEvent empty { QStringLiteral("panel_opened"), {} };
    const QByteArray json = *writeJson(empty.toJson());
    EXPECT_EQ(json, QByteArray(R"({"name":"panel_opened","properties":{}})"));
    EXPECT_EQ(*AnalyticsEvent::fromJson(*parseJson(json)), empty);

    // The properties key is required even when there is nothing to put in it; an event without
    // properties writes {} as above.
    EXPECT_FALSE(AnalyticsEvent::fromJson(*parseJson(R"({"name":"x"})")).ok());
    // An unknown key is ignored rather than refused, so a record with additional keys can still be
    // read.
    const auto extra
        = AnalyticsEvent::fromJson(*parseJson(R"({"name":"x","properties":{"a":"b"},"more":1})"));
    ASSERT_TRUE(extra.ok());
    EXPECT_EQ(extra->properties.value(QStringLiteral("a")), QStringLiteral("b"));
}

} // namespace
} // namespace tessaly
