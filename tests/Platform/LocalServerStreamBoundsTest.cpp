#include "tests/Platform/ChatCompletionEvents.h"
#include "tests/support/TaskWait.h"

#include "Core/ManualClock.h"
#include "Platform/LanguageModel/ConfiguredLanguageModel.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "Platform/LanguageModel/LocalServerTransfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

// A loopback server that answers with a head and then whatever the test feeds it: by hand, or
// from a producer asked for more whenever the client has taken what was written, until it
// returns nothing or the client goes away.
class FeedingServer {
public:
    using Producer = std::function<QByteArray()>;

    explicit FeedingServer(QByteArray head)
        : m_head(std::move(head))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
                m_request += m_socket->readAll();
                if (m_answered || !m_request.contains("\r\n\r\n"))
                    return;
                m_answered = true;
                m_socket->write(m_head);
                feedMore();
            });
            QObject::connect(m_socket, &QTcpSocket::bytesWritten, m_socket, [this] { feedMore(); });
            QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] { m_clientLeft = true; });
        });
    }

    void produceWith(Producer producer) { m_producer = std::move(producer); }
    void send(const QByteArray &bytes) { m_socket->write(bytes); }
    bool answered() const { return m_answered; }
    bool clientLeft() const { return m_clientLeft; }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(m_server.serverPort()));
    }

private:
    void feedMore()
    {
        if (!m_producer || m_clientLeft || m_socket->bytesToWrite() > 256 * 1024)
            return;
        const QByteArray more = m_producer();
        if (more.isEmpty()) {
            m_producer = {};
            m_socket->disconnectFromHost();
            return;
        }
        send(more);
    }

    QTcpServer m_server;
    QByteArray m_head;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_request;
    Producer m_producer;
    bool m_answered = false;
    bool m_clientLeft = false;
};

const QByteArray streamHead
    = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

struct Reading {
    std::vector<QJsonObject> snapshots;
    std::optional<LanguageModelError> error;
    bool finished = false;
};

QCoro::Task<> readInto(LanguageModelResponseStream &stream, Reading *reading)
{
    try {
        while (std::optional<QJsonObject> snapshot = co_await stream.next())
            reading->snapshots.push_back(*snapshot);
    } catch (const LanguageModelError &error) {
        reading->error = error;
    }
    reading->finished = true;
}

class LocalServerStreamBoundsTest : public ::testing::Test {
protected:
    ManualClock clock;
    QTemporaryDir dir;

    // The model the program builds from the user's settings.
    std::unique_ptr<LanguageModel> modelFor(const QUrl &url, double timeoutSeconds = 30)
    {
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings.setValue(LocalServerConfiguration::urlKey, url.toString());
        settings.setValue(LocalServerConfiguration::modelKey, "llama3.2");
        settings.setValue(LocalServerConfiguration::timeoutKey, timeoutSeconds);
        return std::move(ConfiguredLanguageModel::fromSettings(settings, clock).model);
    }
    static GenerationSchema summarySchema()
    {
        return { "SummaryOutput", "summary", "One paragraph.", GenerationSchema::PropertyKind::text,
            std::nullopt };
    }
    static std::unique_ptr<LanguageModelResponseStream> streamFrom(LanguageModelSession &session)
    {
        return session.streamResponse({ QStringLiteral("Summarize."), std::nullopt, summarySchema() });
    }
};

// A server that never stops streaming, or sends one line of 100 MB, is cut off at the cap of a
// whole answer; what was shown of it stayed a bounded beginning.
TEST_F(LocalServerStreamBoundsTest, endlessAndHugeAnswersEndInTheErrorPath)
{
    struct Case {
        const char *name;
        std::function<FeedingServer::Producer()> producer;
    };
    const std::vector<Case> cases {
        { "streams forever",
            [] {
                return [] {
                    QByteArray batch;
                    while (batch.size() < 64 * 1024)
                        batch += test::chatCompletionDeltaEvent(QStringLiteral("word "));
                    return batch;
                };
            } },
        { "one line of 100 MB",
            [] {
                return [left = qint64(100) * 1024 * 1024, first = true]() mutable {
                    QByteArray chunk
                        = first ? QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") : QByteArray();
                    first = false;
                    const qint64 size = std::min<qint64>(left, 1024 * 1024);
                    left -= size;
                    return chunk + QByteArray(size, 'a');
                };
            } },
    };
    for (const Case &c : cases) {
        FeedingServer server(streamHead);
        server.produceWith(c.producer());
        auto model = modelFor(server.url());
        auto session = model->makeSession({ LanguageModelUseCase::general, {}, std::nullopt });
        auto stream = streamFrom(*session);
        Reading reading;
        test::wait(readInto(*stream, &reading));

        ASSERT_TRUE(reading.error) << c.name;
        EXPECT_EQ(reading.error->message(),
            QStringLiteral("the language-model server sent more than an answer can hold"))
            << c.name;
        for (const QJsonObject &snapshot : reading.snapshots)
            EXPECT_LE(
                snapshot.value("summary").toString().size(), LocalServerTransfer::maximumSnapshotCharacters);
        // The client hangs up (how much the server wrote by then depends on how far the network
        // layer's own thread read ahead).
        ASSERT_TRUE(test::processEventsUntil([&] { return server.clientLeft(); })) << c.name;
    }
}

// A server that trickles an event a second would keep an idle timer from ever firing: the
// request has one deadline, whatever arrives before it.
TEST_F(LocalServerStreamBoundsTest, aTricklingServerMeetsTheRequestsOneDeadline)
{
    FeedingServer server(streamHead);
    auto model = modelFor(server.url(), 5);
    auto session = model->makeSession({ LanguageModelUseCase::general, {}, std::nullopt });
    auto stream = streamFrom(*session);
    Reading reading;
    auto task = readInto(*stream, &reading);
    ASSERT_TRUE(test::processEventsUntil([&] { return server.answered(); }));

    for (int second = 1; second <= 4; ++second) {
        server.send(test::chatCompletionDeltaEvent(QStringLiteral("a")));
        ASSERT_TRUE(test::processEventsUntil([&] { return reading.snapshots.size() == size_t(second); }))
            << second;
        clock.advance(1s);
        QCoreApplication::processEvents();
        ASSERT_FALSE(reading.finished) << second;
    }
    server.send(test::chatCompletionDeltaEvent(QStringLiteral("a")));
    clock.advance(1s);
    test::wait(task);
    ASSERT_TRUE(reading.error);
    EXPECT_EQ(reading.error->message(), QStringLiteral("the language-model server timed out"));
}

// Thousands of events in one frame reach the reader as a few snapshots, not one copy of the
// whole text per event.
TEST_F(LocalServerStreamBoundsTest, snapshotsAreCoalescedToOnePerFrame)
{
    FeedingServer server(streamHead);
    QByteArray events;
    QString expected;
    for (int i = 0; i < 5000; ++i) {
        events += test::chatCompletionDeltaEvent(QStringLiteral("w%1 ").arg(i));
        expected += QStringLiteral("w%1 ").arg(i);
    }
    server.produceWith([events, sent = false]() mutable {
        if (std::exchange(sent, true))
            return QByteArray();
        return events + "data: [DONE]\n\n";
    });
    auto model = modelFor(server.url());
    auto session = model->makeSession({ LanguageModelUseCase::general, {}, std::nullopt });
    auto stream = streamFrom(*session);
    Reading reading;
    test::wait(readInto(*stream, &reading)); // the clock stands still: all in one frame

    EXPECT_FALSE(reading.error);
    ASSERT_FALSE(reading.snapshots.empty());
    EXPECT_LE(reading.snapshots.size(), 3u);
    EXPECT_EQ(reading.snapshots.back(), (QJsonObject { { "summary", expected.trimmed() } }));
}

} // namespace
} // namespace tessaly
