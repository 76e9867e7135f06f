#include "TelemetryProviders/HangWatchdog.h"

#include "Core/Clock.h"
#include "TelemetryProviders/ThreadStackSampler.h"

#include <QMetaObject>

namespace tessaly {

HangWatchdog::HangWatchdog(Clock &clock, QObject *guiContext, std::chrono::milliseconds interval,
    std::function<void(const Hang &)> onHang)
    : m_clock(clock)
    , m_guiContext(guiContext)
    , m_guiThread(::pthread_self())
    , m_interval(interval)
    , m_onHang(std::move(onHang))
{
    m_thread.setObjectName(QStringLiteral("HangWatchdog"));
    m_monitor = new QObject;
    m_monitor->moveToThread(&m_thread);
}

HangWatchdog::~HangWatchdog()
{
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing of it runs any more.
    delete m_monitor;
}

void HangWatchdog::start()
{
    m_thread.start();
    scheduleTick();
}

void HangWatchdog::scheduleTick()
{
    // Dropped with the monitor, so nothing runs after destruction.
    m_clock.scheduleAfter(m_interval, m_monitor, [this] { tick(); });
}

void HangWatchdog::tick()
{
    const std::chrono::milliseconds now = m_clock.elapsed();
    if (m_pingOutstanding && m_answered->load())
        m_pingOutstanding = false;
    if (m_pingOutstanding) {
        const std::chrono::milliseconds unanswered = now - m_pingSentAt;
        if (!m_reported && unanswered >= m_interval) {
            m_reported = true;
            Hang hang;
            hang.unanswered = unanswered;
            hang.frames = ThreadStackSampler::sample(m_guiThread).value_or(QStringList());
            if (m_onHang)
                m_onHang(hang);
        }
    } else {
        m_answered->store(false);
        m_pingOutstanding = true;
        m_reported = false;
        m_pingSentAt = now;
        QMetaObject::invokeMethod(
            m_guiContext, [answered = m_answered] { answered->store(true); }, Qt::QueuedConnection);
    }
    scheduleTick();
}

} // namespace tessaly
