#pragma once

#include "Core/Clock.h"
#include "Platform/LanguageModel/GenerationSchema.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessaly {

// The reading half of one request to the local model server, on a thread of its own so that
// neither the server's bytes nor their parsing ever hold the caller's (often the GUI) thread.
// It reads the answer chunk by chunk into one buffer capped at maximumAnswerBytes, parses a
// streamed answer event by event as it arrives, and hands over at most one snapshot per frame
// (on the injected clock), each made from at most maximumSnapshotCharacters of the text. The
// complete answer is parsed here too. Everything it hands over goes through the callbacks,
// called on its own thread.
class LocalServerTransfer : public QObject {
public:
    // Far more than any answer of ours; a server that sends more is not answering our request.
    static constexpr qsizetype maximumAnswerBytes = 8 * 1024 * 1024;
    // A stream frames every few characters in an event of its own, so its bytes on the wire may
    // be several times its text; the text itself, and any one line, is held to the plain cap.
    static constexpr qsizetype maximumStreamBytes = 4 * maximumAnswerBytes;
    static constexpr qsizetype maximumSnapshotCharacters = 16 * 1024;
    static constexpr std::chrono::milliseconds snapshotFrame { 16 };

    struct Outcome {
        std::optional<QJsonObject> answer;
        std::optional<LanguageModelError> error;
    };
    struct Callbacks {
        std::function<void(QJsonObject)> snapshot;
        std::function<void(Outcome)> finished;
    };

    LocalServerTransfer(const LocalServerConfiguration &configuration, Clock &clock, QByteArray body,
        bool stream, GenerationSchema schema, Callbacks callbacks);
    ~LocalServerTransfer() override;

    // Both on the transfer's thread.
    void start();
    // Drops the request and everything read; nothing is handed over after it.
    void stop();
    // Safe from any thread: the current read ends at its next chunk.
    void requestStop() { m_stopRequested = true; }

private:
    void readAvailable();
    bool take(const QByteArray &chunk, bool streamed);
    void readEvents();
    void offerSnapshot();
    void publishSnapshot();
    void finish();
    Outcome finalOutcome();
    void fail(LanguageModelError error);
    void releaseBuffers();

    LocalServerConfiguration m_configuration;
    Clock &m_clock;
    QByteArray m_requestBody;
    bool m_stream;
    GenerationSchema m_schema;
    Callbacks m_callbacks;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::atomic<bool> m_stopRequested { false };
    bool m_over = false;
    qsizetype m_received = 0;
    QByteArray m_body;
    QByteArray m_pendingLines;
    qsizetype m_searchedTo = 0;
    bool m_sawDone = false;
    QString m_text;
    bool m_textChanged = false;
    std::optional<std::chrono::milliseconds> m_lastSnapshotAt;
    QJsonObject m_lastSnapshot;
    Clock::Handle m_frameTimer;
};

} // namespace tessaly
