/*
 * Drives the static entry points that the rest of the program calls and checks what reaches the
 * fake analytics and crash-reporting providers. Calls such as track() return before the hub has
 * the event, so the tests call drain() before they read the fakes. The fixture starts the hub and
 * then empties the recordings, which leaves only what the test itself caused. The launch and
 * smart-text trackers keep static state and are reset before each test.
 */
#include "TelemetryTestSupport.h"

#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/FirstValueMilestones.h"
#include "Telemetry/LaunchTimingTracker.h"
#include "Telemetry/SmartTextGenerationMilestones.h"

namespace tessaly::test {
namespace {

class TelemetryFacadeTest : public TelemetryTest {
protected:
    // The order matters. The base fixture comes first, because startHub() and the fakes belong to
    // it. The recordings are cleared last, because starting the hub makes calls on the providers
    // that would otherwise appear in the exact lists compared below.
    void SetUp() override
    {
        TelemetryTest::SetUp();
        LaunchTimingTracker::resetForTesting();
        SmartTextGenerationMilestones::resetForTesting();
        startHub();
        analytics->events.clear();
        analytics->calls.clear();
        telemetry->calls.clear();
    }
    // Searches from the newest event backwards. A missing name is a non-fatal failure and yields
    // an empty map, so the caller's lookups go on with empty values.
    QMap<QString, QString> lastEvent(const QString &name) const
    {
        for (auto it = analytics->events.crbegin(); it != analytics->events.crend(); ++it) {
            if (it->first == name)
                return it->second;
        }
        ADD_FAILURE() << "no event " << name.toStdString();
        return {};
    }
};

TEST_F(TelemetryFacadeTest, TrackReturnsBeforeTheHubSeesTheEvent)
{
    TelemetryService::track(QStringLiteral("panel_opened"));
    EXPECT_TRUE(analytics->events.isEmpty());
    drain();
    EXPECT_EQ(analytics->trackedNames(), QStringList { QStringLiteral("panel_opened") });
}

TEST_F(TelemetryFacadeTest, CapturedErrorsAndBreadcrumbs)
{
    // The two parts are joined as "CaptureError: no display" and sent as a message of level error;
    // the breadcrumb keeps its category apart from its text.
    TelemetryService::captureError(QStringLiteral("CaptureError"), QStringLiteral("no display"));
    TelemetryService::addBreadcrumb(
        QStringLiteral("zone fetched"), QStringLiteral("sync.download"), TelemetryLevel::info);
    drain();
    EXPECT_EQ(telemetry->calls,
        (QStringList { QStringLiteral("message:error:CaptureError: no display"),
            QStringLiteral("breadcrumb:sync.download:zone fetched") }));
}

TEST_F(TelemetryFacadeTest, ConsentGrantIsRecordedOnceAndRevocationAnnounced)
{
    TelemetryService::setUserConsent(true);
    // Draining between the two grants lets the first be handled completely, so the second really
    // meets a consent that was already given.
    drain();
    TelemetryService::setUserConsent(true);
    drain();
    EXPECT_EQ(analytics->trackedNames().count(QStringLiteral("telemetry_consent_granted")), 1);

    TelemetryService::setUserConsent(false);
    drain();
    EXPECT_EQ(analytics->trackedNames().last(), QStringLiteral("telemetry_consent_revoked"));
    // The revocation event is tracked before the providers are told to opt out, so consent:0 is
    // the last call they see.
    EXPECT_EQ(analytics->calls.last(), QStringLiteral("consent:0"));
    EXPECT_FALSE(hub->isStarted());
}

TEST_F(TelemetryFacadeTest, DecliningWhenNeverAskedAnnouncesUnderTheDefaultConsent)
{
    // No decision was stored before this call, so the default consent still covers the one event
    // that reports the refusal.
    TelemetryService::setUserConsent(false);
    drain();
    EXPECT_EQ(analytics->trackedNames(), QStringList { QStringLiteral("telemetry_consent_revoked") });
}

TEST_F(TelemetryFacadeTest, ContactEmailOnlyInTesterBuildsAndTrimmed)
{
    // Under the fixture's default build channel the address goes nowhere, not even in trimmed
    // form.
    TelemetryService::setContactEmail(QStringLiteral(" me@example.com "));
    drain();
    EXPECT_TRUE(telemetry->calls.isEmpty());

    setBuildChannelForTesting(BuildChannel::testFlight);
    // Text made only of white space counts as no address, not as an empty one.
    EXPECT_EQ(TelemetryService::normalizedContactEmail(QStringLiteral("  \n ")), std::nullopt);
    TelemetryService::setContactEmail(QStringLiteral(" me@example.com\n"));
    drain();
    EXPECT_EQ(telemetry->calls, QStringList { QStringLiteral("email:me@example.com") });
}

TEST_F(TelemetryFacadeTest, FeatureFlagsAreFalseUntilAnEvaluatorIsRegistered)
{
    EXPECT_FALSE(TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    TelemetryService::setFeatureFlagEvaluator([](const QString &key) { return key == QLatin1String("a"); });
    EXPECT_TRUE(TelemetryService::isFeatureEnabled(QStringLiteral("a")));
    // A later registration replaces the earlier evaluator, which would have answered true for this
    // key.
    TelemetryService::setFeatureFlagEvaluator([](const QString &) { return false; });
    EXPECT_FALSE(TelemetryService::isFeatureEnabled(QStringLiteral("a")));
}

TEST_F(TelemetryFacadeTest, ActionFailuresReachAnalyticsAndTheCrashReporter)
{
    // An error object with a domain is reported in two forms: analytics gets domain and code,
    // "NSCocoaErrorDomain:7", while the crash reporter gets domain and text, "NSCocoaErrorDomain:
    // disk full". The plain text reported next goes to both unchanged.
    ActionFailureReporter::report(QStringLiteral("mac_grid_seal_save"),
        makeError(QStringLiteral("disk full"), 7), QStringLiteral("NSCocoaErrorDomain"));
    ActionFailureReporter::report(QStringLiteral("mac_capture_perform"), QStringLiteral("PNG encode failed"));
    drain();
    ASSERT_EQ(analytics->events.size(), 2);
    EXPECT_EQ(
        analytics->events[0].second.value(QStringLiteral("reason")), QStringLiteral("NSCocoaErrorDomain:7"));
    EXPECT_EQ(
        analytics->events[1].second.value(QStringLiteral("reason")), QStringLiteral("PNG encode failed"));
    EXPECT_EQ(telemetry->calls,
        (QStringList { QStringLiteral("message:error:NSCocoaErrorDomain: disk full"),
            QStringLiteral("message:error:PNG encode failed") }));
    // The fake keeps only the properties of its latest call, so this belongs to the second report.
    EXPECT_EQ(
        telemetry->lastProperties.value(QStringLiteral("operation")), QStringLiteral("mac_capture_perform"));
}

TEST_F(TelemetryFacadeTest, LaunchPhasesAreSentOnceAfterTheStart)
{
    const QDateTime start = clock.now();
    // No start is known yet, so there is nothing to measure from. The attempt is dropped without
    // using up the phase, which is still sent below.
    LaunchTimingTracker::record(LaunchTimingPhase::firstThumbnail, start);
    LaunchTimingTracker::markLaunchStart(start);
    // The first start stands. If this one replaced it, the thumbnail at 2.5 s would lie before the
    // start and fall into "<1s" instead of "1-3s".
    LaunchTimingTracker::markLaunchStart(start.addSecs(100));
    LaunchTimingTracker::record(LaunchTimingPhase::firstThumbnail, start.addMSecs(2500));
    // The phase has already been sent, so this later time is ignored.
    LaunchTimingTracker::record(LaunchTimingPhase::firstThumbnail, start.addSecs(9));
    // A time before the start gives -5 s; the phase is still sent, in the lowest bucket.
    LaunchTimingTracker::record(LaunchTimingPhase::coldToFirstFrame, start.addSecs(-5));
    drain();
    ASSERT_EQ(analytics->events.size(), 2);
    EXPECT_EQ(analytics->events[0].second.value(QStringLiteral("phase")), QStringLiteral("first_thumbnail"));
    EXPECT_EQ(analytics->events[0].second.value(QStringLiteral("duration_bucket")), QStringLiteral("1-3s"));
    EXPECT_EQ(analytics->events[1].second.value(QStringLiteral("duration_bucket")), QStringLiteral("<1s"));
}

TEST_F(TelemetryFacadeTest, FirstValueIsReportedOncePerPerson)
{
    const QDateTime now = clock.now();
    EXPECT_TRUE(FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstShare, now));
    EXPECT_FALSE(FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstShare, now));
    // A milestone listed in the shared store counts as reached even though this test never marked
    // it, so neither a true result nor an event follows.
    kv->setStringArray(QStringList { QStringLiteral("first_search") },
        QString::fromLatin1(FirstValueMilestones::reachedKey));
    EXPECT_FALSE(FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstSearch, now));
    drain();
    EXPECT_EQ(analytics->trackedNames(), QStringList { QStringLiteral("first_value_reached") });
    EXPECT_EQ(lastEvent(QStringLiteral("first_value_reached")).value(QStringLiteral("milestone")),
        QStringLiteral("first_share"));
    // The install time and `now` lie close together here, hence the lowest bucket.
    EXPECT_EQ(lastEvent(QStringLiteral("first_value_reached"))
                  .value(QStringLiteral("minutes_since_install_bucket")),
        QStringLiteral("<5m"));
}

TEST_F(TelemetryFacadeTest, FirstValueMeasuresFromTheInstallTime)
{
    // Three hours are 180 minutes, between the bucket's limits of 120 and 1440.
    EXPECT_TRUE(FirstValueMilestones::markReached(
        FirstValueMilestones::Milestone::firstCapture, clock.now().addSecs(3 * 3600)));
    drain();
    EXPECT_EQ(lastEvent(QStringLiteral("first_value_reached"))
                  .value(QStringLiteral("minutes_since_install_bucket")),
        QStringLiteral("2-24h"));
}

TEST_F(TelemetryFacadeTest, SmartTextOutcomesAreReportedOncePerProcess)
{
    using Outcome = SmartTextGenerationMilestones::Outcome;
    // The kind and outcome together decide what counts as a repeat: the second throttled summary
    // is dropped, while the success of the same kind is still sent. That leaves two events.
    SmartTextGenerationMilestones::record(QStringLiteral("summary"), Outcome::throttled, 2.5);
    SmartTextGenerationMilestones::record(QStringLiteral("summary"), Outcome::throttled, 2.5);
    SmartTextGenerationMilestones::record(QStringLiteral("summary"), Outcome::success, 0.5);
    drain();
    ASSERT_EQ(analytics->events.size(), 2);
    EXPECT_EQ(analytics->events[0].second.value(QStringLiteral("duration_bucket")), QStringLiteral("1-3s"));
    EXPECT_EQ(analytics->events[1].second.value(QStringLiteral("outcome")), QStringLiteral("success"));
}

} // namespace
} // namespace tessaly::test
