/*
 * Turns a language-model request into an HTTP exchange and awaits its end. The model hands its
 * configuration to sessions; a session builds the request body, then either waits for the whole
 * answer or returns a stream that does its own waiting. Both check the configuration's refusal
 * before an exchange is made, so a refused one sends nothing. Waiting is a loop that looks at the
 * exchange's state and sleeps until progressed().
 */
#include "Platform/LanguageModel/LocalServerLanguageModel.h"

#include "Core/NextSignal.h"
#include "Platform/LanguageModel/LocalServerExchange.h"
#include "Platform/LanguageModel/LocalServerProtocol.h"

#include <QCoro/QCoroSignal>

namespace tessaly {

namespace {

LanguageModelError refused(const QString &why)
{
    return LanguageModelError(LanguageModelError::Kind::failed, why, { { QStringLiteral("tessaly.languageModel.configuration"), 1 } });
}

// Reads a streamed answer event by event; the request goes out on the first read.
class LocalServerStream final : public LanguageModelResponseStream {
public:
    LocalServerStream(LocalServerConfiguration configuration, Clock &clock, QByteArray body, GenerationSchema schema)
        : m_configuration(std::move(configuration))
        , m_clock(clock)
        , m_body(std::move(body))
        , m_schema(std::move(schema))
    {
    }

    // Yields pending snapshots first, then the complete answer once, then nullopt. With one
    // snapshot waiting when the request ends, three calls return the snapshot, the answer and
    // nullopt. After a failure each further call throws the same error again.
    QCoro::Task<std::optional<QJsonObject>> next() override
    {
        if (const std::optional<QString> why = m_configuration.refusal())
            throw refused(*why);
        // Kept across calls, so later reads continue the same request instead of sending another.
        if (!m_exchange)
            m_exchange
                = std::make_unique<LocalServerExchange>(m_configuration, m_clock, m_body, true, m_schema);
        while (true) {
            // Looked at before isDone(), otherwise a snapshot collected together with the end
            // would be skipped.
            if (std::optional<QJsonObject> snapshot = m_exchange->takeSnapshot())
                co_return snapshot;
            if (m_exchange->isDone()) {
                if (m_exchange->error())
                    throw *m_exchange->error();
                if (m_finalDelivered)
                    co_return std::nullopt;
                m_finalDelivered = true;
                co_return m_exchange->answer();
            }
            // collect() runs from this thread's event loop, so it cannot slip in between the
            // checks above and this wait.
            co_await nextSignal(m_exchange.get(), &LocalServerExchange::progressed);
        }
    }

private:
    LocalServerConfiguration m_configuration;
    // Held by reference, so the clock must outlive the stream.
    Clock &m_clock;
    QByteArray m_body;
    GenerationSchema m_schema;
    std::unique_ptr<LocalServerExchange> m_exchange;
    bool m_finalDelivered = false;
};

class LocalServerSession final : public LanguageModelSession {
public:
    LocalServerSession(LocalServerConfiguration configuration, Clock &clock, LanguageModelSessionOptions options)
        : m_configuration(std::move(configuration))
        , m_clock(clock)
        , m_options(std::move(options))
    {
    }

    // A server keeps its model loaded between requests; there is nothing to prepare here.
    void prewarm(const std::optional<QString> &) override { }

    QCoro::Task<QJsonObject> respond(LanguageModelRequest request) override
    {
        if (const std::optional<QString> why = m_configuration.refusal())
            throw refused(*why);
        const QByteArray body
            = LocalServerProtocol::requestBody(m_configuration.modelName, m_options, request, false);
        // Lives in the coroutine's frame: a return, an exception or the destruction of the
        // suspended task runs its destructor, which stops the transfer and joins its thread.
        LocalServerExchange exchange(m_configuration, m_clock, body, false, request.schema);
        while (!exchange.isDone())
            co_await nextSignal(&exchange, &LocalServerExchange::progressed);
        if (exchange.error())
            throw *exchange.error();
        // Done without an error means the transfer delivered an answer, so the optional holds a
        // value.
        co_return *exchange.answer();
    }

    // Sends nothing yet and reports no refusal; both wait for the first next(). The body is built
    // now, so the request itself need not be kept.
    std::unique_ptr<LanguageModelResponseStream> streamResponse(LanguageModelRequest request) override
    {
        QByteArray body = LocalServerProtocol::requestBody(m_configuration.modelName, m_options, request, true);
        return std::make_unique<LocalServerStream>(m_configuration, m_clock, std::move(body), request.schema);
    }

private:
    LocalServerConfiguration m_configuration;
    Clock &m_clock;
    LanguageModelSessionOptions m_options;
};

} // namespace

LocalServerLanguageModel::LocalServerLanguageModel(LocalServerConfiguration configuration, Clock &clock)
    : m_configuration(std::move(configuration))
    , m_clock(clock)
{
}

LanguageModelAvailability LocalServerLanguageModel::availability()
{
    return m_configuration.refusal()
        ? LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::notEnabled)
        : LanguageModelAvailability::available();
}

std::optional<int> LocalServerLanguageModel::contextSize() const
{
    return std::nullopt;
}

// The session gets its own copy of the configuration but shares the clock, which must outlive the
// sessions and their streams.
std::unique_ptr<LanguageModelSession> LocalServerLanguageModel::makeSession(const LanguageModelSessionOptions &options)
{
    return std::make_unique<LocalServerSession>(m_configuration, m_clock, options);
}

bool LocalServerLanguageModel::acceptsImages() const
{
    return m_configuration.acceptsImages;
}

} // namespace tessaly
