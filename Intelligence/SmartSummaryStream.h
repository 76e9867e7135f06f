#pragma once

#include "Core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tessaly {

// The partial texts of a streamed summary, each the whole summary so far, kept without bound in
// the order they came, and announced as they come. Lives on the thread that made it.
class SmartSummaryUpdates : public QObject {
    Q_OBJECT
public:
    const QStringList &texts() const { return m_texts; }
    bool isFinished() const { return m_finished; }

    void yield(const QString &text)
    {
        m_texts.append(text);
        Q_EMIT updated(text);
    }
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void updated(const QString &text);
    void finished();

private:
    QStringList m_texts;
    bool m_finished = false;
};

// A summary produced progressively: the partial texts, and the cleaned final summary (absent on
// failure or refusal; never an error). Cancelling stops the generation at the next snapshot or
// before the request; stopping to read the updates does not.
struct SmartSummaryStream {
    std::shared_ptr<SmartSummaryUpdates> updates;
    QCoro::Task<std::optional<QString>> result;
    CancellationToken cancellation;

    void cancel() const { cancellation.cancel(); }
};

} // namespace tessaly
