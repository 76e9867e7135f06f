// The local model server's answer as the program reads it: a streamed answer of many small
// events against its floor, the same text in one plain answer. Reports the resident memory
// the reading added at its peak and the longest the GUI thread went without running its timer.
//
//   bench_language_model_stream --benchmark_filter=. --benchmark_counters_tabular=true

#include "bench/BenchApplication.h"
#include "bench/ProcessStatus.h"
#include "tests/Platform/ChatCompletionEvents.h"
#include "tests/support/TaskWait.h"

#include "Core/Clock.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "Platform/LanguageModel/LocalServerLanguageModel.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>

namespace tessaly {
namespace {

// Answers every request with the prepared bytes, from a thread of its own so that writing
// them never counts against the GUI thread being measured.
class AnswerServer {
public:
    explicit AnswerServer(QByteArray answer)
    {
        m_thread.start();
        // Made without a parent, since moveToThread refuses an object that has one. Once moved,
        // the server and the sockets it makes have their signals handled by the event loop of
        // m_thread.
        m_server = new QTcpServer;
        m_server->moveToThread(&m_thread);
        std::atomic<quint16> port { 0 };
        // Blocks until the lambda has run, because it writes to the local port by reference. The
        // thread must already be started, or this call would never return.
        QMetaObject::invokeMethod(
            m_server,
            [this, answer = std::move(answer), &port] {
                // With no port given, the system picks a free one, so the number can be read only
                // after listen.
                m_server->listen(QHostAddress::LocalHost);
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this, answer] {
                    QTcpSocket *socket = m_server->nextPendingConnection();
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                        socket->readAll();
                        // A request may arrive in several pieces, each raising readyRead; the
                        // property lets only the first one send the answer.
                        if (socket->property("answered").toBool())
                            return;
                        socket->setProperty("answered", true);
                        socket->write(answer);
                        // Closes only after the buffered answer has been written out.
                        socket->disconnectFromHost();
                    });
                });
                port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
        m_port = port;
    }
    ~AnswerServer()
    {
        // The server is deleted on the thread it lives on, taking the sockets it still owns with
        // it. This must come before quit, as the blocking call needs that thread's event loop.
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        // Destroying a QThread that is still running aborts the program.
        m_thread.wait();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(m_port)); }

private:
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
};

// Cuts one JSON object's text into events: 3 chunks give five delta events that join to
// {"summary": "w w w "}, a summary of 6 characters. No Content-Length is sent, so the body ends
// when the connection closes.
QByteArray streamedAnswer(int chunks)
{
    QByteArray body = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
    body += test::chatCompletionDeltaEvent(QStringLiteral("{\"summary\": \""));
    for (int i = 0; i < chunks; ++i)
        body += test::chatCompletionDeltaEvent(QStringLiteral("w "));
    body += test::chatCompletionDeltaEvent(QStringLiteral("\"}")) + "data: [DONE]\n\n";
    return body;
}

// The content is itself JSON held in a string, so the outer serialization escapes its quotes. The
// same chunk count gives the same summary as the streamed form: 20000 chunks make 40000
// characters.
QByteArray plainAnswer(int chunks)
{
    QString text = QStringLiteral("{\"summary\": \"");
    for (int i = 0; i < chunks; ++i)
        text += QStringLiteral("w ");
    text += QStringLiteral("\"}");
    const QJsonObject message { { "role", "assistant" }, { "content", text } };
    const QByteArray json
        = QJsonDocument(QJsonObject { { "choices", QJsonArray { QJsonObject { { "message", message } } } } })
              .toJson(QJsonDocument::Compact);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
}

// For a plain answer snapshots stays 0.
struct Reading {
    int snapshots = 0;
    qsizetype characters = 0;
    bool failed = false;
};

// As the program's summary does: every snapshot's text handed on, on this (the GUI) thread.
QCoro::Task<Reading> read(LanguageModelSession &session, bool stream)
{
    // Kept in the coroutine's frame, so it outlives each suspension. The session is only a
    // reference and must live until the task ends.
    const GenerationSchema schema { "SummaryOutput", "summary", "One paragraph.",
        GenerationSchema::PropertyKind::text, std::nullopt };
    Reading reading;
    try {
        const LanguageModelRequest request { QStringLiteral("Summarize."), std::nullopt, schema };
        if (!stream) {
            // Named, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
            auto task = session.respond(request);
            const QJsonObject answer = co_await std::move(task);
            reading.characters = answer.value("summary").toString().size();
            co_return reading;
        }
        auto response = session.streamResponse(request);
        while (std::optional<QJsonObject> snapshot = co_await response->next()) {
            ++reading.snapshots;
            // Overwritten, not summed: it ends as the length of the last snapshot's summary.
            reading.characters = snapshot->value("summary").toString().size();
        }
    } catch (const LanguageModelError &) {
        // Counts reached before the failure are kept; other exception types pass on to the caller.
        reading.failed = true;
    }
    co_return reading;
}

// The answer and server are made once, before timing starts. The gap and memory figures are maxima
// over all iterations, while the reading is that of the last one.
void run(benchmark::State &state, bool stream)
{
    bench::application("bench_language_model_stream");
    const int chunks = int(state.range(0));
    AnswerServer server(stream ? streamedAnswer(chunks) : plainAnswer(chunks));
    LocalServerConfiguration configuration;
    configuration.endpoint = server.url();
    configuration.modelName = QStringLiteral("bench");
    configuration.timeout = std::chrono::minutes(5);
    LocalServerLanguageModel model(configuration, Clock::system());
    qint64 longestGapMs = 0;
    qint64 peakAddedKb = 0;
    Reading reading;
    for (auto _ : state) {
        // Taken anew each round, in KiB, so memory still held from an earlier round is not counted
        // as added.
        const qint64 baseline = qint64(bench::statusMiB("VmRSS") * 1024);
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        // Ticks need this thread's event loop, so a 30 ms hold makes the next restart return about
        // 30. Declared after sinceTick, the ticker is destroyed before the clock its handler uses.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTick.restart());
            peakAddedKb = std::max(peakAddedKb, qint64(bench::statusMiB("VmRSS") * 1024) - baseline);
        });
        ticker.start(1);
        auto session = model.makeSession({ LanguageModelUseCase::general, {}, std::nullopt });
        reading = test::wait(read(*session, stream));
        // The stretch since the last tick has no tick to close it, so it is measured by hand, as
        // is the memory.
        longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        peakAddedKb = std::max(peakAddedKb, qint64(bench::statusMiB("VmRSS") * 1024) - baseline);
    }
    state.counters["added_MB"] = double(peakAddedKb) / 1024.0;
    state.counters["longest_gui_gap_ms"] = double(longestGapMs);
    state.counters["snapshots"] = reading.snapshots;
    state.counters["answer_chars"] = double(reading.characters);
    state.counters["refused"] = reading.failed ? 1 : 0;
}

void BM_StreamedAnswer(benchmark::State &state)
{
    run(state, true);
}
// The floor: the same text in one plain answer.
void BM_PlainAnswer(benchmark::State &state)
{
    run(state, false);
}

// Both benchmarks take the same sizes, so each streamed time has its floor; a cost growing faster
// than the text shows as more than tenfold between the two.
BENCHMARK(BM_StreamedAnswer)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainAnswer)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace tessaly
