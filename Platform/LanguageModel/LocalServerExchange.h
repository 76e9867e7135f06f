#pragma once

#include "Core/Clock.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessaly {

// One HTTP request to the local model server and what came back: the body of a plain answer,
// or the text after each event of a streamed one. Gives up when the server sends nothing for
// the configured timeout (measured on the injected clock). Lives on the thread that made it,
// which must run an event loop; announces every change with progressed().
class LocalServerExchange : public QObject {
    Q_OBJECT
public:
    LocalServerExchange(const LocalServerConfiguration &configuration, Clock &clock, QByteArray body, bool stream);
    ~LocalServerExchange() override;

    bool isDone() const { return m_done; }
    const std::optional<LanguageModelError> &error() const { return m_error; }
    // A plain answer's body, complete once done.
    const QByteArray &body() const { return m_body; }
    // A streamed answer: the whole text after each event not yet taken, oldest first.
    std::optional<QString> takeStreamedText();
    // The whole streamed text so far.
    const QString &streamedText() const { return m_text; }

Q_SIGNALS:
    void progressed();

private:
    void armTimeout();
    void readAvailable();
    void readEvents();
    void finish();
    void fail(LanguageModelError error);

    Clock &m_clock;
    std::chrono::milliseconds m_timeout;
    bool m_stream;
    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    Clock::Handle m_timer;
    bool m_timedOut = false;
    bool m_done = false;
    std::optional<LanguageModelError> m_error;
    QByteArray m_body;
    QByteArray m_pendingLines;
    QString m_text;
    std::deque<QString> m_texts;
};

} // namespace tessaly
