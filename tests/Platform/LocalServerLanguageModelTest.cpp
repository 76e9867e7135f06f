/*
 * Checks the language model that talks to a chat-completions server over HTTP, from its settings
 * to its answers. A small scripted server on the loopback interface is given its reply first, then
 * takes one request and keeps it, so a test can look both at what the client sent and at what it
 * made of the reply. Helper coroutines turn thrown errors into values that can be waited for. Time
 * comes from a manual clock, so a timeout happens only when a test moves it. The last tests cover
 * which endpoints are refused and how settings become a configuration.
 */
#include "tests/support/TaskWait.h"

#include "Core/ManualClock.h"
#include "Platform/LanguageModel/ConfiguredLanguageModel.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "Platform/LanguageModel/LocalServerLanguageModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

using Kind = LanguageModelError::Kind;

// A one-shot HTTP server on the loopback interface: it records the request it gets and answers
// with the scripted bytes, or never answers when there are none.
class ScriptedServer {
public:
    // Listens on a free port picked by the system, so servers can exist side by side. The handlers
    // capture `this`, so the object must stay where it was made.
    ScriptedServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // With the socket as context object, the handler goes away together with the socket.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may come in several pieces; they are collected until head and body are
                // complete. The flag keeps bytes that arrive later from causing a second reply.
                m_request += socket->readAll();
                if (!requestComplete() || m_answered)
                    return;
                m_answered = true;
                if (m_response.isEmpty())
                    return; // silent: the client has to give up by itself
                socket->write(m_response);
                // The socket closes only after the pending bytes have been written, so the reply
                // is not cut off.
                socket->disconnectFromHost();
            });
        });
    }

    // Has to be called before the request arrives, because an empty response means silence. The
    // length is counted in bytes of the encoded body, not in characters.
    void answer(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
    {
        m_response = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    // Each event is one data line ended by a blank line, as server-sent events require. All of
    // them go out as a single body, so the client may receive several in one read.
    void answerStream(const QList<QByteArray> &events)
    {
        QByteArray body;
        for (const QByteArray &event : events)
            body += "data: " + event + "\n\n";
        answer(200, body, "text/event-stream");
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(m_server.serverPort()));
    }
    // True once the blank line after the head has come and the body has the announced length;
    // without a length header the body counts as empty. With the head ending at byte 200 and a
    // length of 50, the request is complete from 254 bytes on, four of them being the blank line.
    bool requestComplete() const
    {
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Header names are case-insensitive in HTTP, so the search runs on a lower-case copy.
        const QByteArray head = m_request.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // The 15 is the number of characters in "content-length:"; the value is what lies between
        // it and the end of that line.
        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        return m_request.size() - end - 4 >= length;
    }
    QByteArray head() const { return m_request.left(m_request.indexOf("\r\n\r\n")); }
    QJsonObject body() const { return QJsonDocument::fromJson(m_request.mid(m_request.indexOf("\r\n\r\n") + 4)).object(); }

private:
    QTcpServer m_server;
    QByteArray m_request;
    QByteArray m_response;
    bool m_answered = false;
};

// The reply envelope of a finished completion. `content` is a string that itself holds JSON, so a
// structured answer is encoded twice and the client has to parse twice.
QByteArray completion(const QString &content)
{
    const QJsonObject message { { "role", "assistant" }, { "content", content } };
    return QJsonDocument(QJsonObject { { "choices", QJsonArray { QJsonObject { { "message", message } } } } })
        .toJson(QJsonDocument::Compact);
}

// One piece of a streamed answer. The pieces may cut the inner JSON anywhere, even within a
// string.
QByteArray delta(const QString &content)
{
    const QJsonObject choice { { "delta", QJsonObject { { "content", content } } } };
    return QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact);
}

GenerationSchema summarySchema()
{
    return { "SummaryOutput", "summary", "One short paragraph.", GenerationSchema::PropertyKind::text, std::nullopt };
}

// No error means that the call ended without a LanguageModelError.
struct Failure {
    std::optional<LanguageModelError> error;
};

// Models and sessions are locals of the test bodies, so they are destroyed before the clock and
// the server they use.
class LocalServerLanguageModelTest : public ::testing::Test {
protected:
    ManualClock clock;
    ScriptedServer server;

    // An empty URL stands for the fixture's own server. The timeout of 30 s is what the test of
    // the silent server counts down.
    LocalServerConfiguration configuration(QUrl url = {})
    {
        LocalServerConfiguration c;
        c.endpoint = url.isEmpty() ? server.url() : url;
        c.modelName = QStringLiteral("qwen2.5:3b");
        c.timeout = 30s;
        return c;
    }
    std::unique_ptr<LanguageModelSession> session(LocalServerLanguageModel &model,
        std::optional<QString> instructions = std::nullopt)
    {
        return model.makeSession({ LanguageModelUseCase::general, {}, std::move(instructions) });
    }
    // The request is taken by value, so the coroutine keeps it while suspended. The session is
    // only referred to and must outlive the task.
    static QCoro::Task<Failure> failureOf(LanguageModelSession &session, LanguageModelRequest request)
    {
        try {
            co_await session.respond(std::move(request));
        } catch (const LanguageModelError &error) {
            co_return Failure { error };
        }
        co_return Failure {};
    }
    // Reads until the stream gives no snapshot, which is its regular end. After an error the
    // snapshots read so far are still returned and the error goes to `failure`; that object and
    // the stream must outlive the task.
    static QCoro::Task<std::vector<QJsonObject>> readAll(LanguageModelResponseStream &stream, Failure *failure)
    {
        std::vector<QJsonObject> snapshots;
        try {
            while (true) {
                std::optional<QJsonObject> snapshot = co_await stream.next();
                if (!snapshot)
                    break;
                snapshots.push_back(*snapshot);
            }
        } catch (const LanguageModelError &error) {
            failure->error = error;
        }
        co_return snapshots;
    }
};

TEST_F(LocalServerLanguageModelTest, sendsAChatCompletionRequestAndReadsTheStructuredAnswer)
{
    server.answer(200, completion(QStringLiteral("{\"slug\": \"bank_statement\"}")));
    LocalServerLanguageModel model(configuration(), clock);
    ASSERT_TRUE(model.availability().isAvailable());
    auto s = session(model, QStringLiteral("Be brief."));
    const GenerationSchema schema { "FilenameOutput", "slug", "2 to 5 words.", GenerationSchema::PropertyKind::text, std::nullopt };

    const QJsonObject answer = test::wait(s->respond({ QStringLiteral("Content:\nReceipt"), std::nullopt, schema }));
    EXPECT_EQ(answer, (QJsonObject { { "slug", "bank_statement" } }));

    EXPECT_TRUE(server.head().startsWith("POST /v1/chat/completions HTTP/1.1"));
    EXPECT_TRUE(server.head().toLower().contains("content-type: application/json"));
    const QJsonObject body = server.body();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("qwen2.5:3b"));
    EXPECT_FALSE(body.value("stream").toBool());
    const QJsonArray messages = body.value("messages").toArray();
    // Instructions become a system message and come first; the prompt follows as the user's
    // message.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject { { "role", "system" }, { "content", "Be brief." } }));
    EXPECT_EQ(messages[1].toObject().value("role").toString(), QStringLiteral("user"));
    // Only the beginning is fixed: the prompt stands unchanged and is followed by a blank line,
    // after which more text may come.
    EXPECT_TRUE(messages[1].toObject().value("content").toString().startsWith(QStringLiteral("Content:\nReceipt\n\n")));
    const QJsonObject format = body.value("response_format").toObject();
    EXPECT_EQ(format.value("type").toString(), QStringLiteral("json_schema"));
    const QJsonObject jsonSchema = format.value("json_schema").toObject();
    EXPECT_EQ(jsonSchema.value("name").toString(), QStringLiteral("FilenameOutput"));
    EXPECT_EQ(jsonSchema.value("schema").toObject().value("required").toArray(), QJsonArray { "slug" });
}

TEST_F(LocalServerLanguageModelTest, streamsPartialSnapshotsFromServerSentEvents)
{
    server.answerStream({ delta("{\"summary\": \"A rec"), delta("eipt \\u00e9"), delta("\"}"), "[DONE]" });
    LocalServerLanguageModel model(configuration(), clock);
    auto s = session(model);
    auto stream = s->streamResponse({ QStringLiteral("Summarize."), std::nullopt, summarySchema() });

    Failure failure;
    const std::vector<QJsonObject> snapshots = test::wait(readAll(*stream, &failure));
    EXPECT_FALSE(failure.error);
    // The events may arrive within one frame and be given as one snapshot; each snapshot is a
    // beginning of the answer, and the last is the whole of it.
    ASSERT_GE(snapshots.size(), 2u);
    for (const QJsonObject &snapshot : snapshots)
        EXPECT_TRUE(QStringLiteral("A receipt é").startsWith(snapshot.value("summary").toString()));
    EXPECT_EQ(snapshots.back(), (QJsonObject { { "summary", QStringLiteral("A receipt é") } }));
    EXPECT_TRUE(server.body().value("stream").toBool());
    EXPECT_TRUE(server.head().toLower().contains("accept: text/event-stream"));
}

TEST_F(LocalServerLanguageModelTest, serverFailuresMapToTheErrorKinds)
{
    struct Case {
        int status;
        QByteArray body;
        Kind expected;
    };
    // The status alone does not decide: the 400 case is told by the error type in its body. The
    // error may be an object with a message or a bare string. With status 200, a reply that is not
    // JSON at all counts as failed, while a sound envelope around a cut-off answer counts as a
    // parsing failure.
    const std::vector<Case> cases {
        { 500, R"({"error": {"message": "boom"}})", Kind::failed },
        { 404, R"({"error": "model 'x' not found"})", Kind::failed },
        { 429, R"({"error": {"message": "slow down"}})", Kind::rateLimited },
        { 503, R"({"error": {"message": "Loading model"}})", Kind::assetsUnavailable },
        { 400, R"({"error": {"message": "the request exceeds the available context size", "type": "exceed_context_size_error"}})",
            Kind::exceededContextWindowSize },
        { 200, "not json", Kind::failed },
        { 200, completion(QStringLiteral("{\"slug\": ")), Kind::parsingFailed },
    };
    for (const Case &c : cases) {
        // A server answers a single request, so each case needs a new one.
        ScriptedServer local;
        local.answer(c.status, c.body);
        LocalServerLanguageModel model(configuration(local.url()), clock);
        auto s = session(model);
        const Failure failure = test::wait(failureOf(*s, { "p", std::nullopt, summarySchema() }));
        ASSERT_TRUE(failure.error) << c.status;
        EXPECT_EQ(failure.error->kind(), c.expected) << c.status << " " << c.body.toStdString();
        // The HTTP status is expected as the code of the first cause, but only where the status
        // itself was the failure.
        if (c.status != 200) {
            EXPECT_EQ(failure.error->causes().front().code, c.status);
        }
    }

    // A server error in a stream, and a server that is not there at all.
    server.answer(500, R"({"error": {"message": "boom"}})");
    LocalServerLanguageModel model(configuration(), clock);
    auto s = session(model);
    // The failure is not expected from this call but from reading the stream, where it must come
    // before any snapshot.
    auto stream = s->streamResponse({ "p", std::nullopt, summarySchema() });
    Failure failure;
    EXPECT_TRUE(test::wait(readAll(*stream, &failure)).empty());
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->kind(), Kind::failed);

    QUrl closed;
    {
        // Listening for a moment yields a port that was free. At the end of the block the server
        // is gone, so a connection to that port is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closed = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(probe.serverPort()));
    }
    LocalServerLanguageModel absent(configuration(closed), clock);
    auto t = session(absent);
    const Failure refused = test::wait(failureOf(*t, { "p", std::nullopt, summarySchema() }));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind(), Kind::failed);
    // The domain tells a failed connection from an error that a server sent back.
    EXPECT_EQ(refused.error->causes().front().domain, QStringLiteral("tessaly.languageModel.network"));
}

TEST_F(LocalServerLanguageModelTest, givesUpWhenTheServerStaysSilentForTheTimeout)
{
    LocalServerLanguageModel model(configuration(), clock); // the server never answers
    auto s = session(model);
    // The task is kept and not waited for, because it has to stay pending while the clock is
    // moved.
    auto task = failureOf(*s, { "p", std::nullopt, summarySchema() });
    // The clock may move only once the timeout timer exists; an advance made before that would not
    // count towards the 30 s.
    ASSERT_TRUE(test::processEventsUntil([&] { return server.requestComplete() && clock.pendingCount() == 1; }));
    clock.advance(29s);
    // Gives a timeout that came too early the chance to show; at 29 s the task must still be
    // pending, and one second more completes the 30 s.
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady());
    clock.advance(1s);
    const Failure failure = test::wait(task);
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->kind(), Kind::failed);
    EXPECT_EQ(failure.error->message(), QStringLiteral("the language-model server timed out"));
}

TEST_F(LocalServerLanguageModelTest, refusesPlainHttpToAnotherMachineAndIncompleteSettings)
{
    struct Case {
        const char *url;
        const char *model;
        bool refused;
    };
    const std::vector<Case> cases {
        { "http://127.0.0.1:8080/v1/chat/completions", "m", false },
        { "http://127.1.2.3/v1/chat/completions", "m", false },
        { "http://localhost:11434/v1/chat/completions", "m", false },
        { "http://[::1]:8080/v1/chat/completions", "m", false },
        { "https://models.example.org/v1/chat/completions", "m", false },
        { "http://192.168.1.20:8080/v1/chat/completions", "m", true },
        { "http://models.example.org/v1/chat/completions", "m", true },
        { "ftp://127.0.0.1/", "m", true },
        { "not a url", "m", true },
        { "http://127.0.0.1:8080/", "", true },
    };
    for (const Case &c : cases) {
        LocalServerConfiguration config;
        config.endpoint = QUrl(QString::fromLatin1(c.url));
        config.modelName = QString::fromLatin1(c.model);
        EXPECT_EQ(config.refusal().has_value(), c.refused) << c.url;
        // A refused configuration can still be built into a model; the refusal shows in its
        // availability.
        LocalServerLanguageModel model(config, clock);
        EXPECT_EQ(model.availability().isAvailable(), !c.refused) << c.url;
    }

    LocalServerConfiguration remote = configuration(QUrl(QStringLiteral("http://192.168.1.20:8080/v1/chat/completions")));
    EXPECT_EQ(remote.refusal(),
        QStringLiteral("refusing to send text to 192.168.1.20 over plain http: use https, or a server on this "
                       "machine (localhost, 127.0.0.1 or ::1)"));
    LocalServerLanguageModel model(remote, clock);
    auto s = session(model);
    // Such a model also hands out sessions. The request is what fails, with the text of the
    // refusal as its message.
    const Failure failure = test::wait(failureOf(*s, { "p", std::nullopt, summarySchema() }));
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->message(), *remote.refusal());
}

TEST_F(LocalServerLanguageModelTest, configurationComesFromTheSettingsAndIsAbsentByDefault)
{
    QTemporaryDir dir;
    // An ini file in a temporary folder keeps the user's own settings out of the test.
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_FALSE(LocalServerConfiguration::fromSettings(settings));
    // With nothing configured there is still a model object to ask, an unavailable one. The empty
    // refusal tells this case from settings that are present but not accepted, as in the next
    // step.
    ConfiguredLanguageModel chosen = ConfiguredLanguageModel::fromSettings(settings, clock);
    EXPECT_FALSE(chosen.model->availability().isAvailable());
    EXPECT_FALSE(chosen.refusal);

    settings.setValue(LocalServerConfiguration::urlKey, "http://10.0.0.5:8080/v1/chat/completions");
    settings.setValue(LocalServerConfiguration::modelKey, "llama3.2");
    chosen = ConfiguredLanguageModel::fromSettings(settings, clock);
    EXPECT_FALSE(chosen.model->availability().isAvailable());
    // Has to stop the test on failure, since the refusal is dereferenced next.
    ASSERT_TRUE(chosen.refusal);
    EXPECT_TRUE(chosen.refusal->contains(QStringLiteral("plain http")));
    settings.setValue(LocalServerConfiguration::urlKey, "http://127.0.0.1:8080/v1/chat/completions");
    settings.setValue(LocalServerConfiguration::modelKey, "llama3.2");
    // The timeout is stored in seconds and may have a fraction: 12.5 becomes 12500 ms.
    settings.setValue(LocalServerConfiguration::timeoutKey, 12.5);
    settings.setValue(LocalServerConfiguration::imagesKey, true);
    const auto config = LocalServerConfiguration::fromSettings(settings);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->endpoint, QUrl("http://127.0.0.1:8080/v1/chat/completions"));
    EXPECT_EQ(config->modelName, "llama3.2");
    EXPECT_EQ(config->timeout, 12500ms);
    EXPECT_TRUE(config->acceptsImages);
    EXPECT_FALSE(config->refusal());
    // The earlier result was made from the old values, so the choice is made again after the
    // settings change.
    chosen = ConfiguredLanguageModel::fromSettings(settings, clock);
    EXPECT_TRUE(chosen.model->availability().isAvailable());
    EXPECT_TRUE(chosen.model->acceptsImages());
}

} // namespace
} // namespace tessaly
