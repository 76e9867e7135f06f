#include "TelemetryProviders/HangWatchdogDispatcherActivity.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace tessaly {

HangWatchdogDispatcherActivity::HangWatchdogDispatcherActivity(QThread *thread)
    : m_thread(thread)
{
}

HangWatchdogDispatcherActivity::~HangWatchdogDispatcherActivity()
{
    unwatch();
}

void HangWatchdogDispatcherActivity::watch(std::function<void()> awake, std::function<void()> aboutToBlock)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(m_thread);
    if (!dispatcher)
        return;
    // Direct: the callbacks run on the GUI thread inside the dispatcher, before it waits.
    m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, std::move(awake),
        Qt::DirectConnection);
    m_aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
        std::move(aboutToBlock), Qt::DirectConnection);
}

void HangWatchdogDispatcherActivity::unwatch()
{
    QObject::disconnect(m_awake);
    QObject::disconnect(m_aboutToBlock);
}

} // namespace tessaly
