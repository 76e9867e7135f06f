/*
 * Tells the hang watchdog when a thread takes up work and when it is about to wait, using the
 * signals of its event dispatcher and an event filter on the application. watch() sets up both
 * sources and unwatch() takes them down; the destructor calls it as well, so it must bear being
 * called twice.
 */
#include "TelemetryProviders/HangWatchdogDispatcherActivity.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace tessaly {

// Sees every event delivered to an object of the application's thread, before its handler runs.
class HangWatchdogDispatcherActivity::EventStarts : public QObject {
public:
    explicit EventStarts(std::function<void()> running)
        : m_running(std::move(running))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Runs before the handler, so a handler that never returns has already begun its own
        // round.
        m_running();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_running;
};

HangWatchdogDispatcherActivity::HangWatchdogDispatcherActivity(QThread *thread)
    : m_thread(thread)
{
}

HangWatchdogDispatcherActivity::~HangWatchdogDispatcherActivity()
{
    unwatch();
}

void HangWatchdogDispatcherActivity::watch(std::function<void()> running, std::function<void()> waiting)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(m_thread);
    // A thread without a dispatcher is not followed, and neither callback ever runs.
    if (!dispatcher)
        return;
    // Direct: the callbacks run on the GUI thread inside the dispatcher, before it waits.
    m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, running,
        Qt::DirectConnection);
    m_aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
        std::move(waiting), Qt::DirectConnection);
    QCoreApplication *app = QCoreApplication::instance();
    // For another thread only the dispatcher's signals are used.
    if (app && app->thread() == m_thread) {
        m_events = std::make_unique<EventStarts>(std::move(running));
        app->installEventFilter(m_events.get());
    }
}

void HangWatchdogDispatcherActivity::unwatch()
{
    QObject::disconnect(m_awake);
    QObject::disconnect(m_aboutToBlock);
    if (m_events) {
        // The application object may already be gone at shutdown.
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(m_events.get());
        m_events.reset();
    }
}

} // namespace tessaly
