/*
 * Exercises the consent flags and the install identity that machines share through a key-value
 * store. The identity lives both in the local defaults and in the fake store `kv`, and the tests
 * set up either side to see which one wins. Time comes from the fixture's fake clock, so waiting
 * for a remote identity means advancing that clock. The hub is not started here, so announced
 * events stay in its queue, where they are counted after drain().
 */
#include "TelemetryTestSupport.h"

#include "Core/Uuid.h"

#include <QCoro/QCoroTask>

namespace tessaly::test {
namespace {

using Consent = TelemetryConsent;

QString personID(FakeKeyValueStore &kv)
{
    return kv.string(QString::fromLatin1(Consent::personIDKey)).value_or(QString());
}

class TelemetryConsentTest : public TelemetryTest { };

TEST_F(TelemetryConsentTest, ConsentDefaultsAndReset)
{
    EXPECT_TRUE(Consent::userConsent());
    EXPECT_FALSE(Consent::consentDecided());
    EXPECT_TRUE(Consent::isTelemetryEnabled());
    EXPECT_TRUE(Consent::isConsentToggleShown());

    // The test refuses with both flags, the choice and the fact that one was made; resetConsent()
    // has to take back both.
    Consent::setUserConsent(false);
    Consent::setConsentDecided(true);
    EXPECT_FALSE(Consent::isTelemetryEnabled());

    Consent::resetConsent();
    EXPECT_TRUE(Consent::userConsent());
    EXPECT_FALSE(Consent::consentDecided());
}

TEST_F(TelemetryConsentTest, ANonBooleanConsentCountsAsGiven)
{
    // Writing to the defaults directly gets past the typed setter, so the reader meets text where
    // it expects a boolean.
    TelemetryDefaults::open()->setValue(
        QString::fromLatin1(Consent::Keys::userConsent), QStringLiteral("nope"));
    EXPECT_TRUE(Consent::userConsent());
}

TEST_F(TelemetryConsentTest, TesterBuildsAreAlwaysAllowedAndHideTheSwitch)
{
    setBuildChannelForTesting(BuildChannel::testFlight);
    Consent::setUserConsent(false);
    Consent::setConsentDecided(true);
    // The same two flags turn telemetry off in ConsentDefaultsAndReset; here the build channel
    // outweighs them.
    EXPECT_TRUE(Consent::isTelemetryEnabled());
    EXPECT_FALSE(Consent::isConsentToggleShown());
}

TEST_F(TelemetryConsentTest, FirstLaunchCreatesPublishesAndAnnouncesOnce)
{
    // The first call creates the identity, stores it locally and in the shared store together with
    // the install time, and announces the install. The second call below only returns it.
    const QString id = Consent::installID();
    EXPECT_TRUE(parseUuid(id).has_value());
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(personID(*kv), id);
    EXPECT_EQ(kv->date(QString::fromLatin1(Consent::sharedInstallTimestampKey)), clock.now());
    EXPECT_EQ(Consent::storedInstallTimestamp(), clock.now());
    EXPECT_EQ(TelemetryDefaults::open()->value(QStringLiteral("telemetry.installIDScope")).toString(),
        QStringLiteral("person"));
    EXPECT_EQ(Consent::installID(), id);
    drain();
    // Counted after the second installID() call, so a repeated announcement would show up as 2.
    EXPECT_EQ(hub->pendingCount(), 1) << "one app_installed, queued before the hub starts";
}

TEST_F(TelemetryConsentTest, AFreshInstallAdoptsAnotherMachinesIdentity)
{
    // Three days back differs from the clock's current time, which lets the test tell an adopted
    // install time from a newly created one.
    const QDateTime installed = clock.now().addDays(-3);
    kv->setString(
        QStringLiteral("BBBBBBBB-0000-0000-0000-000000000000"), QString::fromLatin1(Consent::personIDKey));
    kv->setDate(installed, QString::fromLatin1(Consent::sharedInstallTimestampKey));
    EXPECT_EQ(Consent::installID(), QStringLiteral("BBBBBBBB-0000-0000-0000-000000000000"));
    EXPECT_EQ(Consent::storedInstallTimestamp(), installed);
    drain();
    EXPECT_EQ(hub->pendingCount(), 0) << "no app_installed";
}

TEST_F(TelemetryConsentTest, IdentitiesConvergeOnTheSmallest)
{
    // Identities are ordered as text. BBBB sorts before CCCC, so the local identity gives way and
    // the adopted one is returned. DDDD sorts after BBBB, so the local one stays, nullopt says
    // nothing was adopted, and the store is overwritten with BBBB. The order in which machines
    // appear therefore does not matter.
    Consent::storeInstallID(QStringLiteral("CCCC"), std::nullopt);
    kv->setString(QStringLiteral("BBBB"), QString::fromLatin1(Consent::personIDKey));
    EXPECT_EQ(Consent::reconcileInstallID(), QStringLiteral("BBBB"));
    EXPECT_EQ(Consent::installID(), QStringLiteral("BBBB"));

    kv->setString(QStringLiteral("DDDD"), QString::fromLatin1(Consent::personIDKey));
    EXPECT_FALSE(Consent::reconcileInstallID().has_value()) << "the local one is smaller";
    EXPECT_EQ(personID(*kv), QStringLiteral("BBBB"));
}

TEST_F(TelemetryConsentTest, ResolveReturnsAtOnceWithALocalIdentityAndWaitsOtherwise)
{
    Consent::storeInstallID(QStringLiteral("LOCAL"), std::nullopt);
    auto immediate = Consent::resolveInstallID(10);
    EXPECT_TRUE(immediate.isReady());
    // A local identity is answered without asking the store to synchronize.
    EXPECT_EQ(kv->synchronizeCount, 0);

    // Both places must be emptied, since an identity left in either would end the wait at once.
    TelemetryDefaults::open()->remove(QString::fromLatin1(Consent::Keys::installID));
    kv->values.clear();
    QString resolved;
    // The lambda outlives its coroutine, whose frame refers to the lambda's captures.
    const auto body = [&]() -> QCoro::Task<> { resolved = co_await Consent::resolveInstallID(10); };
    auto waiting = body();
    EXPECT_TRUE(resolved.isEmpty());
    // The store stays empty for the first 2000 ms. The identity appears then, and another 250 ms
    // on the clock is enough for the waiting coroutine to find it and finish.
    clock.advance(std::chrono::milliseconds(2000));
    kv->setString(QStringLiteral("REMOTE"), QString::fromLatin1(Consent::personIDKey));
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(resolved, QStringLiteral("REMOTE"));

    TelemetryDefaults::open()->remove(QString::fromLatin1(Consent::Keys::installID));
    kv->values.clear();
    auto none = Consent::resolveInstallID(0);
    EXPECT_TRUE(none.isReady()) << "a limit of 0 does not sleep";
}

TEST_F(TelemetryConsentTest, IdentityChangesFromOutsideAreReported)
{
    Consent::storeInstallID(QStringLiteral("CCCC"), std::nullopt);
    QObject context;
    QStringList adopted;
    Consent::installIDChanges(&context, [&](const QString &id) { adopted << id; });
    // DDDD sorts after the local CCCC and is not adopted, so the callback stays silent; AAAA sorts
    // before it and is reported.
    kv->changeFromOutside(QString::fromLatin1(Consent::personIDKey), QStringLiteral("DDDD"));
    kv->changeFromOutside(QString::fromLatin1(Consent::personIDKey), QStringLiteral("AAAA"));
    EXPECT_EQ(adopted, QStringList { QStringLiteral("AAAA") });
}

TEST_F(TelemetryConsentTest, FirstSyncIsClaimedOnce)
{
    EXPECT_TRUE(Consent::claimFirstSyncTelemetryReport());
    EXPECT_FALSE(Consent::claimFirstSyncTelemetryReport());
    // The third call shows that a refused claim does not free the claim again.
    EXPECT_FALSE(Consent::claimFirstSyncTelemetryReport());
}

} // namespace
} // namespace tessaly::test
