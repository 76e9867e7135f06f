/*
 * Runs one request on a thread of its own and brings the result back to the thread that made the
 * exchange. The transfer's callbacks write into a shared mailbox and queue collect(), which moves
 * the content into the members and emits progressed(). An outcome or the deadline sets m_done,
 * whichever comes first, and both then call stopTransfer(). The transfer is created here but
 * started, stopped and deleted on its own thread.
 */
#include "Platform/LanguageModel/LocalServerExchange.h"

#include "Platform/LanguageModel/LocalServerProtocol.h"
#include "Platform/LanguageModel/LocalServerTransfer.h"

#include <QMetaObject>

#include <mutex>

namespace tessaly {

// What the transfer's thread hands over, collected on the exchange's thread. At most one
// collection is queued at a time, so a fast server never floods the exchange's event queue.
struct LocalServerExchange::Mailbox {
    std::mutex mutex;
    std::optional<QJsonObject> snapshot;
    std::optional<LocalServerTransfer::Outcome> outcome;
    bool collectionQueued = false;
    LocalServerExchange *exchange = nullptr;

    template<class Deliver>
    void post(Deliver deliver)
    {
        const std::lock_guard lock(mutex);
        deliver();
        // With a collection already queued the new value just replaces the old one: two snapshots
        // posted before collect() runs cost one event, and the later snapshot is the one seen.
        if (std::exchange(collectionQueued, true))
            return;
        // The exchange joins the transfer's thread before it goes, so it is alive here.
        QMetaObject::invokeMethod(
            exchange, [target = exchange] { target->collect(); }, Qt::QueuedConnection);
    }
};

LocalServerExchange::LocalServerExchange(const LocalServerConfiguration &configuration, Clock &clock,
    QByteArray body, bool stream, GenerationSchema schema)
    : m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->exchange = this;
    LocalServerTransfer::Callbacks callbacks;
    callbacks.snapshot = [mailbox = m_mailbox](QJsonObject snapshot) {
        mailbox->post([&] { mailbox->snapshot = std::move(snapshot); });
    };
    callbacks.finished = [mailbox = m_mailbox](LocalServerTransfer::Outcome outcome) {
        mailbox->post([&] { mailbox->outcome = std::move(outcome); });
    };
    m_transfer = new LocalServerTransfer(
        configuration, clock, std::move(body), stream, std::move(schema), std::move(callbacks));
    // The transfer has no parent, since Qt refuses to move an object with a parent to another
    // thread.
    m_transfer->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("LocalServerExchange"));
    m_thread.start();
    // Queued, so start() runs on the transfer's thread and creates its network objects there.
    QMetaObject::invokeMethod(m_transfer, &LocalServerTransfer::start, Qt::QueuedConnection);
    m_deadline = clock.scheduleAfter(
        configuration.timeout, this, [this] { fail(LocalServerProtocol::timeoutError()); });
}

LocalServerExchange::~LocalServerExchange()
{
    m_deadline.cancel();
    stopTransfer();
    // The quit() posted by stopTransfer(), now or at an earlier end, is what lets this wait
    // return.
    m_thread.wait();
}

void LocalServerExchange::stopTransfer()
{
    if (!m_transfer)
        return;
    // Called directly, ahead of the queued stop below, so a read loop busy on the other thread
    // ends after its current chunk instead of draining the reply first.
    m_transfer->requestStop();
    QMetaObject::invokeMethod(
        m_transfer,
        [transfer = m_transfer] {
            transfer->stop();
            delete transfer;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_transfer = nullptr;
}

void LocalServerExchange::collect()
{
    std::optional<QJsonObject> snapshot;
    std::optional<LocalServerTransfer::Outcome> outcome;
    {
        const std::lock_guard lock(m_mailbox->mutex);
        // Cleared under the same lock that empties the mailbox: a post() after this point queues a
        // new collection, so its value is not left lying.
        m_mailbox->collectionQueued = false;
        snapshot = std::exchange(m_mailbox->snapshot, std::nullopt);
        outcome = std::exchange(m_mailbox->outcome, std::nullopt);
    }
    if (m_done)
        return;
    // A last snapshot and the outcome may arrive in one collection; both are kept, and the reader
    // can take the snapshot before the answer.
    if (snapshot)
        m_snapshot = std::move(snapshot);
    if (outcome) {
        m_deadline.cancel();
        m_done = true;
        m_answer = std::move(outcome->answer);
        m_error = std::move(outcome->error);
        stopTransfer();
    }
    Q_EMIT progressed();
}

void LocalServerExchange::fail(LanguageModelError error)
{
    if (m_done)
        return;
    m_deadline.cancel();
    m_error = std::move(error);
    m_done = true;
    // Whatever the server sent so far is dropped now, not when the caller lets go.
    stopTransfer();
    Q_EMIT progressed();
}

} // namespace tessaly
