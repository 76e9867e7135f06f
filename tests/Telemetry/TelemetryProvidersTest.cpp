/*
 * Exercises the Sentry and PostHog adapters, their clients and the on-disk spool against real
 * files in a temporary folder, with an in-memory list of posts in place of the network. An event
 * goes from the hub or a provider to a client, from there into the client's spool, and on to the
 * sender when a usable address is configured; the tests look at both ends of that path. Spool work
 * finishes asynchronously, so a test reads the spool through records(), which waits first, and
 * checks the posts after that. Calls made through the hub or the static facade also need drain()
 * before their effect can be seen.
 */
#include "TelemetryTestSupport.h"

#include "TelemetryProviders/AnalyticsClient.h"
#include "TelemetryProviders/CrashReportClient.h"
#include "TelemetryProviders/PostHogAnalyticsProvider.h"
#include "TelemetryProviders/SentryAnalyticsProvider.h"
#include "TelemetryProviders/SentryTelemetryProvider.h"
#include "TelemetryProviders/TelemetryProviderSet.h"
#include "TelemetryProviders/TelemetrySender.h"
#include "TelemetryProviders/TelemetrySpool.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace tessaly::test {
namespace {

// Stands in for the network: records what would have been posted.
class RecordingSender final : public TelemetrySender {
public:
    // Reports success for every post, so the callers here never meet a failed delivery. The lock
    // allows a post to arrive on another thread while the test thread reads count().
    bool post(const QString &url, const QByteArray &body, const Headers &headers) override
    {
        QMutexLocker locker(&mutex);
        posts.append({ url, body, headers });
        return true;
    }
    int count()
    {
        QMutexLocker locker(&mutex);
        return int(posts.size());
    }
    struct Post {
        QString url;
        QByteArray body;
        Headers headers;
    };
    QMutex mutex;
    QList<Post> posts;
};

const QString kDSN = QStringLiteral("https://0123456789abcdef0123456789abcdef@reports.example.org/42");
const QString kKey = QStringLiteral("phc_abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH");
const QString kHost = QStringLiteral("https://eu.example.com");

class TelemetryProvidersTest : public TelemetryTest {
protected:
    // The base set-up has to run first: it points the settings and the key-value store at this
    // test's own, and only then may an install ID be stored. The end-to-end test finds this same
    // ID again in the install_id tag.
    void SetUp() override
    {
        TelemetryTest::SetUp();
        PostHogAnalyticsProvider::resetForTesting();
        TelemetryConsent::storeInstallID(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), clock.now());
    }
    // Every call builds a new spool object on its own subfolder, so a test keeps the returned
    // pointer to read back what its client wrote. Different names keep the crash and analytics
    // records of one test apart.
    std::shared_ptr<TelemetrySpool> spool(const QString &name)
    {
        return std::make_shared<TelemetrySpool>(m_dir.path() + QStringLiteral("/Telemetry/") + name);
    }
    // Waits for pending writes before reading; without that a record just captured could still be
    // missing. Each line has to be one complete JSON value, because the parse result is
    // dereferenced directly.
    static QList<JsonValue> records(TelemetrySpool &spool)
    {
        spool.waitForIdle();
        QList<JsonValue> parsed;
        for (const QByteArray &line : spool.readAllLines())
            parsed.append(*parseJson(line));
        return parsed;
    }
    // Google Test builds a new fixture for each test, so the number of posts starts at zero every
    // time.
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
};

TEST_F(TelemetryProvidersTest, AdaptersWithoutKeysAreNotConfigured)
{
    auto crash = std::make_shared<CrashReportClient>(spool(QStringLiteral("c")), sender);
    auto analyticsClient = std::make_shared<AnalyticsClient>(spool(QStringLiteral("a")), sender);
    EXPECT_FALSE(SentryTelemetryProvider(QString(), crash).isConfigured());
    EXPECT_FALSE(SentryAnalyticsProvider(QString(), crash).isConfigured());
    // The host is given and only the key is empty, which shows that a host alone does not make the
    // provider configured.
    EXPECT_FALSE(PostHogAnalyticsProvider(QString(), kHost, analyticsClient).isConfigured());
    // The counterpart with a key, without which an isConfigured() that returned false for
    // everything would pass.
    EXPECT_TRUE(SentryTelemetryProvider(kDSN, crash).isConfigured());
}

TEST_F(TelemetryProvidersTest, WithEmptyKeysNothingIsSpooledOrSent)
{
    const QString root = m_dir.path() + QStringLiteral("/Telemetry");
    const auto set = TelemetryProviderSet::make(TelemetryKeys {}, root, sender);
    EXPECT_EQ(set.analyticsProviders.size(), 2u)
        << "the crash-report log mirror is added without an analytics key";
    (void)hub->configure(set.telemetryProviders, set.analyticsProviders, false);
    drain();
    EXPECT_FALSE(hub->isStarted());
    // Goes straight to the hub instead of through the facade, so no event loop turn lies between
    // this call and the checks below.
    hub->submit(TelemetryEnvelope { TelemetryEnvelope::Kind::analytics, QStringLiteral("panel_opened"),
        TelemetryLevel::info, {}, std::nullopt, {}, QStringLiteral("macos"), clock.now() });
    EXPECT_EQ(sender->count(), 0);
    // Tests for the file itself, so even an empty spool file created along the way would fail.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/analytics/spool.jsonl")));
}

TEST_F(TelemetryProvidersTest, EventsReachTheSpoolAndLeaveOnlyWithAKeyAndAnHttpsAddress)
{
    auto localSpool = spool(QStringLiteral("local"));
    auto local = std::make_shared<AnalyticsClient>(localSpool, sender);
    local->setup({});
    local->capture(QStringLiteral("panel_opened"), { { QStringLiteral("k"), QStringLiteral("v") } });
    ASSERT_EQ(records(*localSpool).size(), 1);
    EXPECT_EQ(*records(*localSpool).front().find(u"event")->toString(), QStringLiteral("panel_opened"));
    // Read after records() has waited. The same wait is enough for the post of the third client
    // below to be counted, so zero here does not just mean too early.
    EXPECT_EQ(sender->count(), 0) << "no key: nothing leaves the machine";

    auto plainSpool = spool(QStringLiteral("plain"));
    auto plain = std::make_shared<AnalyticsClient>(plainSpool, sender);
    plain->setup({ kKey, QStringLiteral("http://insecure.example.com") });
    plain->capture(QStringLiteral("panel_opened"), {});
    // Called only for its wait; the parsed records are not needed.
    records(*plainSpool);
    EXPECT_EQ(sender->count(), 0) << "never over plain http";

    auto sentSpool = spool(QStringLiteral("sent"));
    auto sent = std::make_shared<AnalyticsClient>(sentSpool, sender);
    sent->setup({ kKey, kHost });
    sent->capture(QStringLiteral("panel_opened"), {});
    records(*sentSpool);
    // All three clients share one sender, so a total of exactly one also proves that the first two
    // still have not posted.
    ASSERT_EQ(sender->count(), 1);
    EXPECT_EQ(sender->posts.front().url, QStringLiteral("https://eu.example.com/capture/"));
}

TEST_F(TelemetryProvidersTest, TheSpoolIsPrivateAndRotates)
{
    // Each record is 46 characters of compact JSON, so ten of them make 460, far beyond the 100
    // passed here, and the spool has to rotate several times.
    TelemetrySpool small(m_dir.path() + QStringLiteral("/Telemetry/small"), 100, 2);
    for (int i = 0; i < 10; ++i)
        small.append(JsonValue(JsonValue::Object {
            { QStringLiteral("n"), i }, { QStringLiteral("pad"), QString(30, QLatin1Char('x')) } }));
    small.waitForIdle();
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(small.folder()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions: 0700
    // opens the folder to its owner alone, and 0600 below does the same for the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(small.currentFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(QFileInfo::exists(small.currentFile() + QStringLiteral(".3")));
    const auto lines = small.readAllLines();
    EXPECT_LT(lines.size(), 10) << "the oldest rotated file was dropped";
    // The newest record must survive rotation and come last, which also pins that lines are read
    // back from oldest to newest.
    EXPECT_TRUE(lines.last().contains("\"n\":9"));
}

TEST_F(TelemetryProvidersTest, HubToSpoolEndToEndWithRedaction)
{
    auto crashSpool = spool(QStringLiteral("crash"));
    auto analyticsSpool = spool(QStringLiteral("analytics"));
    auto crashClient = std::make_shared<CrashReportClient>(crashSpool, sender);
    auto analyticsClient = std::make_shared<AnalyticsClient>(analyticsSpool, sender);
    auto sentry = std::make_shared<SentryTelemetryProvider>(kDSN, crashClient);
    // A key without a host: the event is still recorded in the analytics spool but not posted,
    // which is why a single post is expected at the end.
    auto posthog = std::make_shared<PostHogAnalyticsProvider>(kKey, QString(), analyticsClient);
    (void)hub->configure({ sentry }, { posthog }, false);
    // Start completes through the event loop. It does not have to wait for an identity, because
    // SetUp has already stored one.
    drain();
    ASSERT_TRUE(hub->isStarted());

    TelemetryService::track(
        QStringLiteral("import_completed"), { { QStringLiteral("source"), QStringLiteral("x") } });
    // Holds a user name inside a home path and a whole e-mail address. Redaction replaces just the
    // folder name in the path, so the rest of it stays useful, but the address as a whole.
    TelemetryService::captureMessage(
        QStringLiteral("cannot open /home/carol/Pictures/a.png for carol@example.com"), TelemetryLevel::error,
        { { QStringLiteral("stage"), QStringLiteral("upload") } });
    drain();

    const auto analyticsRecords = records(*analyticsSpool);
    ASSERT_FALSE(analyticsRecords.isEmpty());
    // Takes the last record and does not assume that the event is the only one in the analytics
    // spool.
    EXPECT_EQ(*analyticsRecords.last().find(u"event")->toString(), QStringLiteral("import_completed"));
    // The test never passes this property; it is added on the way to the spool.
    EXPECT_EQ(analyticsRecords.last().find(u"properties")->find(u"$geoip_disable")->toBool(), true);

    const auto crashRecords = records(*crashSpool);
    ASSERT_EQ(crashRecords.size(), 1);
    const JsonValue *payload = crashRecords.front().find(u"payload");
    EXPECT_EQ(*payload->find(u"message")->toString(),
        QStringLiteral("cannot open /home/[redacted]/Pictures/a.png for [email-redacted]"));
    EXPECT_EQ(*payload->find(u"tags")->find(u"install_id")->toString(),
        QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
    // The message was sent with a property and gets three entries here, while the one without
    // properties in the next test gets an empty fingerprint.
    EXPECT_EQ(payload->find(u"fingerprint")->size(), 3u);
    ASSERT_EQ(sender->count(), 1) << "only the crash report has a service configured";
    EXPECT_EQ(sender->posts.front().url, QStringLiteral("https://reports.example.org/api/42/envelope/"));
    // Searches the whole posted body for the bare name, so a leak outside the message field, from
    // either the path or the address, would fail too.
    EXPECT_FALSE(sender->posts.front().body.contains("carol"));
}

TEST_F(TelemetryProvidersTest, MessagesBelowErrorAreLogsAndFeedbackFollowsTheLastEvent)
{
    auto crashSpool = spool(QStringLiteral("crash"));
    // No sender is given, as this test looks only at what reaches the spool.
    auto client = std::make_shared<CrashReportClient>(crashSpool, nullptr);
    SentryTelemetryProvider sentry(kDSN, client);
    sentry.start(BuildChannel::appStore);
    sentry.captureMessage(QStringLiteral("slow"), TelemetryLevel::warning, {});
    // A warning is written as a log line and makes no event, so there is no ID yet for feedback to
    // refer to.
    EXPECT_FALSE(sentry.lastEventID().has_value());
    sentry.captureMessage(QStringLiteral("broken"), TelemetryLevel::error, {});
    const auto id = sentry.lastEventID();
    ASSERT_TRUE(id.has_value());
    sentry.captureFeedback(QStringLiteral("it broke"), std::nullopt, {});
    const auto lines = records(*crashSpool);
    // One record per call, in call order: the log, the error event, then the feedback.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(*lines[0].find(u"type")->toString(), QStringLiteral("log"));
    // Log records use their own level text: TelemetryLevel::warning, whose raw value is "warning",
    // is written as "warn".
    EXPECT_EQ(*lines[0].find(u"payload")->find(u"level")->toString(), QStringLiteral("warn"));
    EXPECT_EQ(lines[1].find(u"payload")->find(u"fingerprint")->size(), 0u) << "no properties, no fingerprint";
    EXPECT_EQ(*lines[2].find(u"payload")->find(u"associated_event_id")->toString(), *id);

    sentry.setConsent(false);
    sentry.captureMessage(QStringLiteral("after"), TelemetryLevel::error, {});
    // Still three: withdrawing consent stops new records but leaves those already spooled in
    // place.
    EXPECT_EQ(records(*crashSpool).size(), 3) << "a closed client records nothing";
}

TEST_F(TelemetryProvidersTest, RageClicksGetTheCurrentScreen)
{
    auto analyticsSpool = spool(QStringLiteral("a"));
    auto client = std::make_shared<AnalyticsClient>(analyticsSpool, nullptr);
    PostHogAnalyticsProvider provider(kKey, kHost, client);
    provider.setContactEmail(QStringLiteral("x@example.com")); // not started: nothing
    provider.identify(QStringLiteral("X")); // not started: nothing
    provider.start(BuildChannel::appStore);
    // No screen has been reported yet, so the "old" name supplied by the caller must be dropped
    // rather than passed on. The element chain of a rage click loses its content as well.
    provider.track(QStringLiteral("$rageclick"),
        { { QStringLiteral("$screen_name"), QStringLiteral("old") },
            { QStringLiteral("$elements_chain"), QStringLiteral("div") } });
    provider.screen(ProductScreen::search);
    provider.track(QStringLiteral("$rageclick"), {});
    // The same chain under another event name is kept, so the stripping is tied to $rageclick.
    provider.track(QStringLiteral("other"), { { QStringLiteral("$elements_chain"), QStringLiteral("div") } });
    const auto lines = records(*analyticsSpool);
    QList<JsonValue> events;
    for (const JsonValue &line : lines) {
        if (line.find(u"type")->toString() == QStringLiteral("capture"))
            events.append(*line.find(u"properties"));
    }
    // Three track() calls give three captures, so the screen() call between them adds no capture
    // record of its own.
    ASSERT_EQ(events.size(), 3);
    EXPECT_FALSE(events[0].contains(u"$screen_name"));
    EXPECT_EQ(events[0].find(u"$elements_chain")->toString(), QString());
    EXPECT_EQ(events[1].find(u"$screen_name")->toString(), QStringLiteral("search"));
    EXPECT_EQ(events[2].find(u"$elements_chain")->toString(), QStringLiteral("div"));
    for (const JsonValue &line : lines)
        EXPECT_NE(line.find(u"type")->toString(), QStringLiteral("alias"))
            << "identify before start did nothing";
}

TEST_F(TelemetryProvidersTest, CrashHooksMarkHangsAndCrashesAndStripBreadcrumbData)
{
    CrashReportClient::Event hang;
    // The hang is recognised from an exception named AppHang. Its frames run from main to
    // drawFeed, and the fingerprint checked below names drawFeed, the last one, so hangs group by
    // where the code was stuck and not by the common entry point.
    hang.exceptions = { { QStringLiteral("AppHang"), QStringLiteral("hung"), QStringLiteral("AppHang"),
        QList<CrashReportClient::Frame> {
            { QStringLiteral("main"), {}, false }, { QStringLiteral("drawFeed"), {}, false } } } };
    hang.contexts[QStringLiteral("app")] = { { QStringLiteral("device_app_hash"), QStringLiteral("h") },
        { QStringLiteral("name"), QStringLiteral("Tessaly") } };
    const auto marked = SentryTelemetryProvider::beforeSend(hang, QStringLiteral("fair"));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->tags.value(QStringLiteral("event_kind")), QStringLiteral("hang"));
    EXPECT_EQ(marked->tags.value(QStringLiteral("thermal_state")), QStringLiteral("fair"));
    EXPECT_EQ(marked->fingerprint, (QStringList { QStringLiteral("app-hang"), QStringLiteral("drawFeed") }));
    EXPECT_FALSE(marked->contexts.value(QStringLiteral("app")).contains(QStringLiteral("device_app_hash")));

    CrashReportClient::Event crash;
    // An exception that is not an app hang is marked as a crash, even with no stack frames.
    crash.exceptions
        = { { QStringLiteral("SIGSEGV"), QStringLiteral("bad access"), QStringLiteral("signal"), {} } };
    EXPECT_EQ(SentryTelemetryProvider::beforeSend(crash, QStringLiteral("nominal"))
                  ->tags.value(QStringLiteral("event_kind")),
        QStringLiteral("crash"));
    // An event without exceptions is still returned, but is marked neither as a hang nor as a
    // crash.
    EXPECT_FALSE(SentryTelemetryProvider::beforeSend({}, QStringLiteral("nominal"))
                     ->tags.contains(QStringLiteral("event_kind")));

    const auto http = SentryTelemetryProvider::beforeBreadcrumb(
        { QStringLiteral("info"), QStringLiteral("http"), QStringLiteral("GET"),
            { { QStringLiteral("http.query"), QStringLiteral("q") },
                { QStringLiteral("http.fragment"), QStringLiteral("f") },
                { QStringLiteral("url"), QStringLiteral("u") } } });
    // Comparing the complete key list shows both that the query and fragment are gone and that the
    // address itself is kept.
    EXPECT_EQ(http->data.keys(), QStringList { QStringLiteral("url") });
}

} // namespace
} // namespace tessaly::test
