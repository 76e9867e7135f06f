/*
 * Follows envelopes through the hub, from submit() to the fake providers. Until the hub has
 * started, envelopes that consent allows wait in a bounded queue, which the start then delivers in
 * order. Starting needs at least one configured provider and an identity, which may arrive later
 * from another machine. Once started, the hub adds common properties, redacts, limits the rate and
 * routes by kind. The fakes record their calls in order, so many expectations here are about
 * sequence, and the time windows are crossed by advancing the fake clock.
 */
#include "TelemetryTestSupport.h"

namespace tessaly::test {
namespace {

class TelemetryHubTest : public TelemetryTest {
protected:
    // The kind is left at its default, which goes to the analytics providers; tests for other
    // kinds set it afterwards. The tests pass the result straight to submit(), so delivery can be
    // checked without drain() once the hub runs.
    TelemetryEnvelope event(const QString &name, QMap<QString, QString> properties = {})
    {
        TelemetryEnvelope envelope;
        envelope.name = name;
        envelope.properties = std::move(properties);
        envelope.source = QStringLiteral("macos");
        envelope.timestamp = clock.now();
        return envelope;
    }
};

TEST_F(TelemetryHubTest, BeforeStartAtMost200AreQueuedAndDeliveredInOrder)
{
    // Each event has its own name, which keeps the per-name rate limit of 60 out of this test.
    // When the queue is full the newcomers are dropped: e0 to e199 stay and e200 to e249 are lost.
    for (int i = 0; i < 250; ++i)
        hub->submit(event(QStringLiteral("e%1").arg(i)));
    EXPECT_EQ(hub->pendingCount(), 200);
    startHub();
    ASSERT_EQ(analytics->events.size(), 200);
    EXPECT_EQ(analytics->events.front().first, QStringLiteral("e0"));
    EXPECT_EQ(analytics->events.back().first, QStringLiteral("e199"));
    EXPECT_EQ(hub->pendingCount(), 0);
}

TEST_F(TelemetryHubTest, ConsentDecidesWhatIsQueued)
{
    // Consent is checked at submit(), so a refused event is never stored and cannot be sent after
    // a later grant. Without a decision the default consent applies and the event is kept.
    TelemetryConsent::setUserConsent(false);
    TelemetryConsent::setConsentDecided(true);
    hub->submit(event(QStringLiteral("declined")));
    EXPECT_EQ(hub->pendingCount(), 0);
    TelemetryConsent::resetConsent();
    hub->submit(event(QStringLiteral("undecided")));
    EXPECT_EQ(hub->pendingCount(), 1);
}

TEST_F(TelemetryHubTest, StartRunsProvidersInOrderWithTheIdentity)
{
    startHub();
    EXPECT_EQ(telemetry->calls,
        (QStringList {
            QStringLiteral("start"), QStringLiteral("user:AAAAAAAA-0000-0000-0000-000000000001") }));
    EXPECT_EQ(analytics->calls, QStringList { QStringLiteral("start") });
    // The identity used at the start is remembered, and a later identify() with the same value has
    // nothing to do.
    EXPECT_EQ(
        TelemetryConsent::lastIdentifiedPersonID(), QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
}

TEST_F(TelemetryHubTest, UnconfiguredProvidersAreLeftOutAndNothingStarts)
{
    telemetry->configured = false;
    analytics->configured = false;
    (void)hub->configure({ telemetry }, { analytics }, false);
    drain();
    // Being configured and being started are separate states. With each provider left out there is
    // nothing to start, yet events go on being queued.
    EXPECT_TRUE(hub->isConfigured());
    EXPECT_FALSE(hub->isStarted());
    EXPECT_TRUE(telemetry->calls.isEmpty());
    hub->submit(event(QStringLiteral("kept")));
    EXPECT_EQ(hub->pendingCount(), 1);
}

TEST_F(TelemetryHubTest, StartWaitsForAnIdentityFromAnotherMachine)
{
    (void)hub->configure({ telemetry }, { analytics }, false);
    // No identity exists yet, so the start is suspended instead of creating one at once. The
    // remote identity is stored after 1000 ms and picked up within the next 250 ms.
    EXPECT_TRUE(hub->isStarting());
    clock.advance(std::chrono::milliseconds(1000));
    kv->setString(
        QStringLiteral("00000000-FROM-ANOTHER-MACHINE"), QString::fromLatin1(TelemetryConsent::personIDKey));
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(hub->isStarted());
    EXPECT_TRUE(telemetry->calls.contains(QStringLiteral("user:00000000-FROM-ANOTHER-MACHINE")));
}

TEST_F(TelemetryHubTest, CommonPropertiesAreSetAndRedacted)
{
    // The provider supplies a value only for events that carry no thermal_state of their own: the
    // first event gets "fair", the second keeps "serious".
    hub->setThermalStateProvider([] { return QStringLiteral("fair"); });
    startHub();
    // Here build_channel and source try to replace the hub's own values and lose. The property
    // ocr_text is removed because of its key, whereas path stays with the user name masked.
    hub->submit(event(QStringLiteral("a"),
        { { QStringLiteral("build_channel"), QStringLiteral("mine") },
            { QStringLiteral("source"), QStringLiteral("mine") },
            { QStringLiteral("ocr_text"), QStringLiteral("secret") },
            { QStringLiteral("path"), QStringLiteral("/home/zoe/x") } }));
    hub->submit(
        event(QStringLiteral("b"), { { QStringLiteral("thermal_state"), QStringLiteral("serious") } }));
    ASSERT_EQ(analytics->events.size(), 2);
    const auto &a = analytics->events[0].second;
    EXPECT_EQ(a.value(QStringLiteral("build_channel")), QStringLiteral("production"));
    EXPECT_EQ(a.value(QStringLiteral("source")), QStringLiteral("macos"));
    EXPECT_EQ(a.value(QStringLiteral("thermal_state")), QStringLiteral("fair"));
    EXPECT_EQ(a.value(QStringLiteral("path")), QStringLiteral("/home/[redacted]/x"));
    EXPECT_FALSE(a.contains(QStringLiteral("ocr_text")));
    EXPECT_EQ(analytics->events[1].second.value(QStringLiteral("thermal_state")), QStringLiteral("serious"));
}

TEST_F(TelemetryHubTest, MessagesBreadcrumbsAndFeedbackAreRedactedAndRouted)
{
    startHub();
    telemetry->calls.clear();
    // For messages and feedback the envelope's name carries the text itself, so the name has to be
    // redacted as well as the properties.
    TelemetryEnvelope message = event(QStringLiteral("failed for bob@example.com"));
    message.kind = TelemetryEnvelope::Kind::message;
    message.level = TelemetryLevel::error;
    TelemetryEnvelope crumb = event(QStringLiteral("step"));
    crumb.kind = TelemetryEnvelope::Kind::breadcrumb;
    TelemetryEnvelope categorised
        = event(QStringLiteral("tap"), { { QStringLiteral("category"), QStringLiteral("ui") } });
    categorised.kind = TelemetryEnvelope::Kind::breadcrumb;
    TelemetryEnvelope feedback = event(QStringLiteral("see /Users/amy/log"));
    feedback.kind = TelemetryEnvelope::Kind::feedback;
    for (const auto &envelope : { message, crumb, categorised, feedback })
        hub->submit(envelope);
    // A breadcrumb without a category property is filed under "sync"; the one that has it uses
    // "ui".
    EXPECT_EQ(telemetry->calls,
        (QStringList { QStringLiteral("message:error:failed for [email-redacted]"),
            QStringLiteral("breadcrumb:sync:step"), QStringLiteral("breadcrumb:ui:tap"),
            QStringLiteral("feedback:see /Users/[redacted]/log:-") }));
    EXPECT_TRUE(analytics->events.isEmpty()) << "only analytics envelopes reach analytics providers";
}

TEST_F(TelemetryHubTest, ThermalEventsAreThrottledPerName)
{
    startHub();
    // Two names alternate so that a throttle shared between them would show: the resumed event
    // passes 30 s after the deferred one.
    const QString deferred = QStringLiteral("bulk_upload_thermal_deferred");
    const QString resumed = QStringLiteral("bulk_upload_thermal_resumed");
    hub->submit(event(deferred));
    clock.advance(std::chrono::seconds(30));
    hub->submit(event(resumed));
    clock.advance(std::chrono::seconds(29));
    hub->submit(event(deferred)); // 59 s after the first: dropped
    // The attempt dropped at 59 s does not restart the period; if it did, the event one second
    // later would be dropped too.
    clock.advance(std::chrono::seconds(1));
    hub->submit(event(deferred)); // 60 s: passes
    EXPECT_EQ(analytics->trackedNames(), (QStringList { deferred, resumed, deferred }));
}

TEST_F(TelemetryHubTest, RateLimiterDropsAndReportsTheCount)
{
    startHub();
    // Of the 62 events, 60 pass and 2 are dropped. The count travels as a property on the next
    // admitted event of that name, sent once the clock is past the 300 s window.
    for (int i = 0; i < 62; ++i)
        hub->submit(event(QStringLiteral("action_failed")));
    EXPECT_EQ(analytics->events.size(), 60);
    clock.advance(std::chrono::seconds(301));
    hub->submit(event(QStringLiteral("action_failed")));
    EXPECT_EQ(
        analytics->events.back().second.value(QStringLiteral("dropped_since_last")), QStringLiteral("2"));
}

TEST_F(TelemetryHubTest, RevocationAnnouncesFirstThenOptsOutAndDropsTheQueue)
{
    startHub();
    analytics->calls.clear();
    telemetry->calls.clear();
    // With the hub running, a cleared address reaches the providers at once, so email:- comes
    // before the revocation in the list below.
    hub->setContactEmail(std::nullopt);
    // The stored consent is already off when consentDidChange(true) runs. The revocation event
    // must still get through, and it has to come before consent:0, because an opted-out client
    // would drop it.
    TelemetryConsent::setUserConsent(false);
    TelemetryConsent::setConsentDecided(true);
    (void)hub->consentDidChange(true);
    EXPECT_EQ(analytics->calls,
        (QStringList { QStringLiteral("email:-"), QStringLiteral("track:telemetry_consent_revoked"),
            QStringLiteral("consent:0") }));
    EXPECT_EQ(telemetry->calls.last(), QStringLiteral("consent:0"));
    EXPECT_FALSE(hub->isStarted());
    // A stopped hub normally queues, but the refused consent prevents that here.
    hub->submit(event(QStringLiteral("after")));
    EXPECT_EQ(hub->pendingCount(), 0);

    // Granting again runs the whole start once more, and what was recorded while it started
    // reaches the providers after they took the consent (an opted-out client drops it).
    TelemetryConsent::setUserConsent(true);
    hub->submit(event(QStringLiteral("granted_meanwhile")));
    (void)hub->consentDidChange(false);
    drain();
    EXPECT_TRUE(hub->isStarted());
    const qsizetype started = analytics->calls.lastIndexOf(QStringLiteral("start"));
    // lastIndexOf() gives -1 when nothing was started again, and mid() would then compare the
    // wrong part of the list.
    ASSERT_GE(started, 0);
    EXPECT_EQ(analytics->calls.mid(started, 3),
        (QStringList { QStringLiteral("start"), QStringLiteral("consent:1"),
            QStringLiteral("track:granted_meanwhile") }));
    // The queued event followed the first consent:1, so this is a second one, sent after the queue
    // was delivered.
    EXPECT_EQ(analytics->calls.last(), QStringLiteral("consent:1"));
}

TEST_F(TelemetryHubTest, ContactEmailWaitsForStartAndOnlyTheLastIsApplied)
{
    // Only one address is held until the start; the second replaces the first, which no provider
    // ever sees.
    hub->setContactEmail(QStringLiteral("one@example.com"));
    hub->setContactEmail(QStringLiteral("two@example.com"));
    startHub();
    EXPECT_EQ(telemetry->calls.filter(QStringLiteral("email:")),
        QStringList { QStringLiteral("email:two@example.com") });
}

TEST_F(TelemetryHubTest, ScreensAreReplayedAtStartAndIdentifyIsDeduplicated)
{
    // The screen is remembered while the hub is stopped, so the start can report where the user
    // already is.
    TelemetryService::setCurrentScreen(ProductScreen::search);
    drain();
    EXPECT_TRUE(analytics->calls.isEmpty()) << "stopped: nothing reported";
    startHub();
    EXPECT_TRUE(analytics->calls.contains(QStringLiteral("screen:search")));
    analytics->calls.clear();
    // This is the identity the start has already announced, so no provider is called.
    hub->identify(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
    EXPECT_TRUE(analytics->calls.isEmpty());
    hub->identify(QStringLiteral("NEW"));
    EXPECT_EQ(analytics->calls, QStringList { QStringLiteral("identify:NEW") });
}

TEST_F(TelemetryHubTest, IdentityObservationIdentifiesAdoptedIdentities)
{
    startHub();
    analytics->calls.clear();
    // The new value sorts before the AAAAAAAA identity and is therefore adopted; one that sorted
    // after it would not be identified.
    kv->changeFromOutside(
        QString::fromLatin1(TelemetryConsent::personIDKey), QStringLiteral("00000000-SMALLER"));
    EXPECT_EQ(analytics->calls, QStringList { QStringLiteral("identify:00000000-SMALLER") });
}

} // namespace
} // namespace tessaly::test
