#include "Platform/LanguageModel/LocalServerTransfer.h"

#include "Core/HeapRelease.h"
#include "Platform/LanguageModel/LocalServerProtocol.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tessaly {

namespace {
// One read at a time, so a stop request is seen between reads and the reply never buffers
// much more than we are about to take.
constexpr qint64 readChunkBytes = 64 * 1024;

LanguageModelError tooLarge()
{
    return LanguageModelError(LanguageModelError::Kind::failed,
        QStringLiteral("the language-model server sent more than an answer can hold"),
        { { QStringLiteral("tessaly.languageModel.server"), 4 } });
}
} // namespace

LocalServerTransfer::LocalServerTransfer(const LocalServerConfiguration &configuration, Clock &clock,
    QByteArray body, bool stream, GenerationSchema schema, Callbacks callbacks)
    : m_configuration(configuration)
    , m_clock(clock)
    , m_requestBody(std::move(body))
    , m_stream(stream)
    , m_schema(std::move(schema))
    , m_callbacks(std::move(callbacks))
{
}

LocalServerTransfer::~LocalServerTransfer()
{
    m_frameTimer.cancel();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void LocalServerTransfer::start()
{
    m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(m_configuration.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", m_stream ? "text/event-stream" : "application/json");
    // A redirect could carry the text to another host, over plain http too: never follow one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (LocalServerConfiguration::isLoopbackHost(m_configuration.endpoint.host()))
        m_manager->setProxy(QNetworkProxy::NoProxy);
    m_reply = m_manager->post(request, std::exchange(m_requestBody, {}));
    m_reply->setReadBufferSize(4 * readChunkBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &LocalServerTransfer::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &LocalServerTransfer::finish);
}

void LocalServerTransfer::stop()
{
    m_over = true;
    m_frameTimer.cancel();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    releaseBuffers();
}

void LocalServerTransfer::readAvailable()
{
    if (m_over || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool streamed = m_stream && status == 200;
    while (!m_over && !m_stopRequested && m_reply->bytesAvailable() > 0) {
        if (!take(m_reply->read(readChunkBytes), streamed))
            return;
    }
    if (streamed && !m_over)
        offerSnapshot();
}

// False once the transfer failed.
bool LocalServerTransfer::take(const QByteArray &chunk, bool streamed)
{
    m_received += chunk.size();
    if (m_received > (streamed ? maximumStreamBytes : maximumAnswerBytes)) {
        fail(tooLarge());
        return false;
    }
    if (!streamed) {
        m_body += chunk;
        return true;
    }
    m_pendingLines += chunk;
    readEvents();
    // In UTF-16 the text takes two bytes a character.
    if (!m_over && (m_pendingLines.size() > maximumAnswerBytes || 2 * m_text.size() > maximumAnswerBytes))
        fail(tooLarge());
    return !m_over;
}

void LocalServerTransfer::readEvents()
{
    qsizetype from = 0;
    qsizetype end;
    // An unfinished line is searched for its end only in what arrived since the last search.
    while (!m_sawDone && (end = m_pendingLines.indexOf('\n', std::max(from, m_searchedTo))) >= 0) {
        const QByteArray line
            = QByteArray::fromRawData(m_pendingLines.constData() + from, end - from).trimmed();
        from = end + 1;
        if (!line.startsWith("data:"))
            continue; // comments, event names, blank separators
        const LocalServerProtocol::StreamEvent event = LocalServerProtocol::streamEvent(line.mid(5));
        if (event.error) {
            fail(*event.error);
            return;
        }
        if (event.done) {
            m_sawDone = true;
            break;
        }
        if (!event.delta.isEmpty()) {
            m_text += event.delta;
            m_textChanged = true;
        }
    }
    // What follows the end of the answer is of no use; keep only an unfinished line.
    if (m_sawDone)
        m_pendingLines.clear();
    else
        m_pendingLines.remove(0, from);
    m_searchedTo = m_pendingLines.size();
}

// A snapshot now, or at the end of the current frame when one already went out in it.
void LocalServerTransfer::offerSnapshot()
{
    if (!m_textChanged || m_frameTimer.isPending())
        return;
    const std::chrono::milliseconds now = m_clock.elapsed();
    if (m_lastSnapshotAt && now - *m_lastSnapshotAt < snapshotFrame) {
        m_frameTimer = m_clock.scheduleAfter(*m_lastSnapshotAt + snapshotFrame - now, this, [this] {
            if (!m_over)
                publishSnapshot();
        });
        return;
    }
    publishSnapshot();
}

void LocalServerTransfer::publishSnapshot()
{
    m_frameTimer.cancel();
    m_textChanged = false;
    m_lastSnapshotAt = m_clock.elapsed();
    // Past the first characters a snapshot no longer changes: the reader is shown a beginning,
    // and the whole answer arrives with the end of the stream.
    QJsonObject snapshot
        = LocalServerProtocol::partialObject(m_text.left(maximumSnapshotCharacters), m_schema);
    if (snapshot.isEmpty() || snapshot == m_lastSnapshot)
        return;
    m_lastSnapshot = snapshot;
    m_callbacks.snapshot(std::move(snapshot));
}

void LocalServerTransfer::finish()
{
    if (m_over || !m_reply)
        return;
    readAvailable();
    if (m_over)
        return;
    Outcome outcome = finalOutcome();
    if (m_over)
        return; // failed on the last event, and already told
    m_over = true;
    m_frameTimer.cancel();
    releaseBuffers();
    m_callbacks.finished(std::move(outcome));
}

LocalServerTransfer::Outcome LocalServerTransfer::finalOutcome()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        return { std::nullopt, LocalServerProtocol::httpError(status, m_body) };
    if (m_reply->error() != QNetworkReply::NoError)
        return { std::nullopt,
            LocalServerProtocol::transportError(int(m_reply->error()), m_reply->errorString()) };
    try {
        if (!m_stream)
            return { LocalServerProtocol::contentObject(LocalServerProtocol::answerContent(m_body), m_schema),
                {} };
        if (!m_sawDone) {
            m_pendingLines += '\n'; // a last event without its line end
            readEvents();
            if (m_over)
                return {};
        }
        if (m_textChanged)
            publishSnapshot();
        // The complete answer as the last snapshot: it must fit the schema.
        return { LocalServerProtocol::contentObject(m_text, m_schema), {} };
    } catch (const LanguageModelError &error) {
        return { std::nullopt, error };
    }
}

void LocalServerTransfer::fail(LanguageModelError error)
{
    if (m_over)
        return;
    stop();
    m_callbacks.finished({ std::nullopt, std::move(error) });
}

void LocalServerTransfer::releaseBuffers()
{
    m_body = QByteArray();
    m_pendingLines = QByteArray();
    m_text = QString();
    m_lastSnapshot = QJsonObject();
    // An answer of megabytes leaves freed pages the heap would otherwise keep.
    if (m_received > readChunkBytes)
        releaseFreeHeapMemory();
}

} // namespace tessaly
