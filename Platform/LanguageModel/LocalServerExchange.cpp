#include "Platform/LanguageModel/LocalServerExchange.h"

#include "Platform/LanguageModel/LocalServerProtocol.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tessaly {

namespace {
// Far more than any answer of ours; a server that sends more is not answering our request.
constexpr qsizetype maximumAnswerBytes = 8 * 1024 * 1024;
} // namespace

LocalServerExchange::LocalServerExchange(
    const LocalServerConfiguration &configuration, Clock &clock, QByteArray body, bool stream)
    : m_clock(clock)
    , m_timeout(configuration.timeout)
    , m_stream(stream)
    , m_manager(new QNetworkAccessManager(this))
{
    QNetworkRequest request(configuration.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", stream ? "text/event-stream" : "application/json");
    // A redirect could carry the text to another host, over plain http too: never follow one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (LocalServerConfiguration::isLoopbackHost(configuration.endpoint.host()))
        m_manager->setProxy(QNetworkProxy::NoProxy);
    m_reply = m_manager->post(request, body);
    connect(m_reply, &QNetworkReply::readyRead, this, &LocalServerExchange::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &LocalServerExchange::finish);
    armTimeout();
}

LocalServerExchange::~LocalServerExchange()
{
    m_timer.cancel();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

std::optional<QString> LocalServerExchange::takeStreamedText()
{
    if (m_texts.empty())
        return std::nullopt;
    QString text = std::move(m_texts.front());
    m_texts.pop_front();
    return text;
}

void LocalServerExchange::armTimeout()
{
    m_timer.cancel();
    m_timer = m_clock.scheduleAfter(m_timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
}

void LocalServerExchange::readAvailable()
{
    armTimeout();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray &into = !m_stream || status != 200 ? m_body : m_pendingLines;
    into += m_reply->readAll();
    if (into.size() + m_text.size() > maximumAnswerBytes) {
        fail(LanguageModelError(LanguageModelError::Kind::failed,
            QStringLiteral("the language-model server sent more than an answer can hold"),
            { { QStringLiteral("tessaly.languageModel.server"), 4 } }));
        return;
    }
    if (&into == &m_pendingLines)
        readEvents();
}

void LocalServerExchange::readEvents()
{
    bool changed = false;
    qsizetype end;
    while (!m_done && (end = m_pendingLines.indexOf('\n')) >= 0) {
        const QByteArray line = m_pendingLines.left(end).trimmed();
        m_pendingLines.remove(0, end + 1);
        if (!line.startsWith("data:"))
            continue; // comments, event names, blank separators
        const LocalServerProtocol::StreamEvent event = LocalServerProtocol::streamEvent(line.mid(5));
        if (event.error) {
            fail(*event.error);
            return;
        }
        if (event.done)
            break;
        if (!event.delta.isEmpty()) {
            m_text += event.delta;
            m_texts.push_back(m_text);
            changed = true;
        }
    }
    if (changed)
        Q_EMIT progressed();
}

void LocalServerExchange::finish()
{
    if (m_done)
        return;
    m_timer.cancel();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_timedOut) {
        fail(LocalServerProtocol::timeoutError());
        return;
    }
    m_body += m_reply->readAll();
    if (status >= 300) {
        fail(LocalServerProtocol::httpError(status, m_body));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(LocalServerProtocol::transportError(int(m_reply->error()), m_reply->errorString()));
        return;
    }
    if (m_stream) {
        m_pendingLines += m_body + '\n';
        m_body.clear();
        readEvents();
    }
    m_done = true;
    Q_EMIT progressed();
}

void LocalServerExchange::fail(LanguageModelError error)
{
    m_timer.cancel();
    m_error = std::move(error);
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    Q_EMIT progressed();
}

} // namespace tessaly
