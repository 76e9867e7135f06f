// Remote feature flags come from the configured analytics service. The service here is a local
// HTTP server on the loopback interface; nothing goes to the network.

#include "tests/Telemetry/TelemetryTestSupport.h"

#include "TelemetryProviders/AnalyticsClient.h"
#include "TelemetryProviders/CurlTelemetrySender.h"
#include "TelemetryProviders/PostHogAnalyticsProvider.h"
#include "TelemetryProviders/TelemetryProviderSet.h"
#include "TelemetryProviders/TelemetrySpool.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace tessaly::test {
namespace {

// Runs the provider, its client and the curl sender against a small HTTP server on its own thread,
// so the flags pass through a real request and answer. The first test checks them on the provider,
// then in the recorded requests, then through the evaluator registered with TelemetryService. The
// second needs no server: it parses answers directly and compares the evaluators of two build
// channels.
const QString kKey = QStringLiteral("phc_abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH");

// Answers every request on its own thread: the flags for "/decide/", an empty object otherwise.
class LocalAnalyticsService {
public:
    explicit LocalAnalyticsService(QByteArray flags)
        : m_flags(std::move(flags))
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        // Started in the constructor body because serve() uses members declared after m_thread,
        // which are not yet constructed in the initializer list.
        m_thread = std::thread([this, &port] { serve(port); });
        // Blocks until serve() is listening, so address() holds the real port as soon as the
        // object exists.
        m_port = ready.get();
    }
    ~LocalAnalyticsService()
    {
        // Set before join(), or the serving loop would never end. An idle loop notices it within
        // about 50 ms.
        m_stop = true;
        m_thread.join();
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QList<QByteArray> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve(std::promise<quint16> &port)
    {
        // Created on the serving thread, because Qt sockets belong to the thread that makes them.
        // The blocking waitFor calls need no event loop there.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        while (!m_stop) {
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray request;
            // Also ends after five seconds without data or when the peer disconnects; what has
            // arrived by then is still recorded and answered.
            while (!complete(request) && socket->waitForReadyRead(5000))
                request += socket->readAll();
            {
                std::lock_guard lock(m_mutex);
                // Recorded before the answer is written, so a client that has its answer can count
                // on finding its request in requests().
                m_requests.append(request);
            }
            const QByteArray body = request.startsWith("POST /decide/") ? m_flags : QByteArray("{}");
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->waitForBytesWritten(5000);
            socket->disconnectFromHost();
        }
    }
    static bool complete(const QByteArray &request)
    {
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Lowercasing keeps byte offsets, so the position also fits the original request. The name
        // with its colon is 15 bytes; if the header ends at offset 100 and the length is 12, the
        // request is complete at 116 bytes.
        const qsizetype at = request.toLower().indexOf("content-length:");
        const qsizetype length = at < 0 ? 0 : request.mid(at + 15, request.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        return request.size() >= end + 4 + length;
    }

    // Set before the thread starts and not changed afterwards, so serve() reads it without the
    // lock.
    QByteArray m_flags;
    std::thread m_thread;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    QList<QByteArray> m_requests;
};

class FeatureFlagsTest : public TelemetryTest {
protected:
    void SetUp() override
    {
        TelemetryTest::SetUp();
        PostHogAnalyticsProvider::resetForTesting();
        TelemetryConsent::storeInstallID(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), clock.now());
    }
};

TEST_F(FeatureFlagsTest, TheStartedAnalyticsProviderReadsTheServicesFlags)
{
    LocalAnalyticsService service(
        R"({"featureFlags":{"junk_triage_enabled":true,"show_system_shortcuts":false,"scrolling_capture_enabled":"variant-a"}})");
    auto spool = std::make_shared<TelemetrySpool>(m_dir.path() + QStringLiteral("/Telemetry/analytics"));
    auto client = std::make_shared<AnalyticsClient>(spool, std::make_shared<CurlTelemetrySender>());
    PostHogAnalyticsProvider provider(kKey, service.address(), client);
    EXPECT_FALSE(provider.isFeatureEnabled(QStringLiteral("junk_triage_enabled")));

    provider.start(BuildChannel::appStore);
    // The flags are read only once the spool is idle; before that the answer may not have been
    // taken in.
    spool->waitForIdle();

    EXPECT_TRUE(provider.isFeatureEnabled(QStringLiteral("junk_triage_enabled")));
    EXPECT_TRUE(provider.isFeatureEnabled(QStringLiteral("scrolling_capture_enabled"))); // a variant is on
    EXPECT_FALSE(provider.isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    EXPECT_FALSE(provider.isFeatureEnabled(QStringLiteral("never_heard_of")));
    // Asked with the project key, last for the install identity the provider identified.
    QByteArray lastAsked;
    for (const QByteArray &request : service.requests()) {
        if (request.startsWith("POST /decide/")) {
            EXPECT_TRUE(request.contains(kKey.toUtf8()));
            // Overwritten by each match, so the last request remains. With no flag request it
            // stays empty and the identity check below fails.
            lastAsked = request;
        }
    }
    EXPECT_TRUE(lastAsked.contains("AAAAAAAA-0000-0000-0000-000000000001")) << lastAsked.toStdString();

    // Through the evaluator the start-up registers.
    TelemetryProviderSet set;
    // This copy is never started, so it has to answer from the flags the original already read.
    set.analyticsProviders.push_back(std::make_shared<PostHogAnalyticsProvider>(provider));
    TelemetryService::setFeatureFlagEvaluator(set.featureFlagEvaluator(BuildChannel::appStore));
    EXPECT_TRUE(TelemetryService::isFeatureEnabled(QStringLiteral("junk_triage_enabled")));
    EXPECT_FALSE(TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
}

TEST_F(FeatureFlagsTest, AnUnreadableAnswerKeepsTheFlagsAndTesterBuildsHaveRegisteredFlagsOn)
{
    EXPECT_EQ(AnalyticsClient::parseFeatureFlags("<html>"), std::nullopt);
    EXPECT_EQ(AnalyticsClient::parseFeatureFlags(R"({"flags":{}})"), std::nullopt);
    // A number is neither a boolean nor a variant name, so "c" is left out of the map instead of
    // being stored as off.
    EXPECT_EQ(AnalyticsClient::parseFeatureFlags(R"({"featureFlags":{"a":true,"b":"","c":3}})"),
        (QMap<QString, bool> { { QStringLiteral("a"), true }, { QStringLiteral("b"), false } }));

    const auto set = TelemetryProviderSet::make(TelemetryKeys {}, m_dir.path() + QStringLiteral("/T"), nullptr);
    const auto tester = set.featureFlagEvaluator(BuildChannel::testFlight);
    const auto store = set.featureFlagEvaluator(BuildChannel::appStore);
    for (const QString &flag : TelemetryProviderSet::registeredFeatureFlags()) {
        EXPECT_TRUE(tester(flag)) << flag.toStdString();
        // Without a flag service scrolling capture and junk triage are on: no remote switch
        // exists to turn them on.
        EXPECT_EQ(store(flag),
            flag == QLatin1String("scrolling_capture_enabled") || flag == QLatin1String("junk_triage_enabled"))
            << flag.toStdString();
    }
    // The tester channel turns on registered names only, not whatever it is asked for.
    EXPECT_FALSE(tester(QStringLiteral("unregistered")));
}

} // namespace
} // namespace tessaly::test
