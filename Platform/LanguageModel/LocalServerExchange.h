#pragma once

#include "Core/Clock.h"
#include "Platform/LanguageModel/GenerationSchema.h"
#include "Platform/LanguageModel/LanguageModelError.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QThread>

#include <memory>
#include <optional>

namespace tessaly {

class LocalServerTransfer;

// One HTTP request to the local model server and what came back: the structured answer, and
// for a streamed one the latest snapshot not yet taken. The reading and parsing run on a thread
// of the exchange's own (see LocalServerTransfer); the exchange lives on the thread that made
// it, which must run an event loop, and is told only of snapshots (at most one per frame) and
// of the end. The whole request has one deadline, the configured timeout on the injected
// clock, however the server spreads its bytes. Announces every change with progressed().
class LocalServerExchange : public QObject {
    Q_OBJECT
public:
    LocalServerExchange(const LocalServerConfiguration &configuration, Clock &clock, QByteArray body,
        bool stream, GenerationSchema schema);
    ~LocalServerExchange() override;

    bool isDone() const { return m_done; }
    const std::optional<LanguageModelError> &error() const { return m_error; }
    // The complete answer, once done without an error.
    const std::optional<QJsonObject> &answer() const { return m_answer; }
    // A streamed answer: the latest snapshot not taken yet; earlier ones were replaced by it.
    std::optional<QJsonObject> takeSnapshot() { return std::exchange(m_snapshot, std::nullopt); }

Q_SIGNALS:
    void progressed();

private:
    struct Mailbox;

    void collect();
    void fail(LanguageModelError error);
    void stopTransfer();

    Clock::Handle m_deadline;
    bool m_done = false;
    std::optional<LanguageModelError> m_error;
    std::optional<QJsonObject> m_answer;
    std::optional<QJsonObject> m_snapshot;
    std::shared_ptr<Mailbox> m_mailbox;
    QThread m_thread;
    LocalServerTransfer *m_transfer = nullptr;
};

} // namespace tessaly
