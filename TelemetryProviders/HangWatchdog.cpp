#include "TelemetryProviders/HangWatchdog.h"

#include "Core/Clock.h"
#include "TelemetryProviders/ThreadStackSampler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace tessaly {

// State both threads touch.
struct HangWatchdog::Shared {
    // The GUI thread handled an event (other than a ping) since the watchdog last looked.
    std::atomic<bool> activity { false };
    // A look is scheduled or about to be; the GUI thread posts arm() only when this was clear.
    std::atomic<bool> armed { false };
    // Set by the GUI thread when it runs the ping.
    std::atomic<bool> answered { false };
    std::atomic<bool> stopped { false };
};

// On the GUI thread: sees every event the thread's objects receive (an application event
// filter), and receives the pings, which do not count as activity.
class HangWatchdog::ActivityFilter : public QObject {
public:
    ActivityFilter(std::shared_ptr<Shared> shared, std::function<void()> arm)
        : m_shared(std::move(shared))
        , m_arm(std::move(arm))
    {
    }
    static QEvent::Type pingType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != this) {
            m_shared->activity.store(true, std::memory_order_relaxed);
            if (!m_shared->armed.load(std::memory_order_relaxed) && !m_shared->armed.exchange(true)
                && !m_shared->stopped.load())
                m_arm();
        }
        return QObject::eventFilter(watched, event);
    }
    bool event(QEvent *event) override
    {
        if (event->type() == pingType()) {
            m_shared->answered.store(true);
            return true;
        }
        return QObject::event(event);
    }

private:
    std::shared_ptr<Shared> m_shared;
    std::function<void()> m_arm;
};

HangWatchdog::HangWatchdog(Clock &clock, QObject *guiContext, std::chrono::milliseconds interval,
    std::function<void(const Hang &)> onHang)
    : m_clock(clock)
    , m_guiThread(::pthread_self())
    , m_interval(interval)
    , m_onHang(std::move(onHang))
    , m_shared(std::make_shared<Shared>())
{
    m_thread.setObjectName(QStringLiteral("HangWatchdog"));
    m_monitor = new QObject;
    m_monitor->moveToThread(&m_thread);
    QObject *monitor = m_monitor;
    m_filter = std::make_unique<ActivityFilter>(m_shared, [this, monitor] {
        // Queued to the watchdog's thread, which is the only one that schedules looks.
        QMetaObject::invokeMethod(monitor, [this] { arm(); }, Qt::QueuedConnection);
    });
    if (guiContext && guiContext->thread() != m_filter->thread())
        m_filter->moveToThread(guiContext->thread());
}

HangWatchdog::~HangWatchdog()
{
    m_shared->stopped.store(true);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(m_filter.get());
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing of it runs any more.
    delete m_monitor;
}

void HangWatchdog::start()
{
    m_thread.start();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(m_filter.get());
}

bool HangWatchdog::isArmed() const
{
    return m_shared->armed.load();
}

void HangWatchdog::arm()
{
    m_shared->activity.store(false);
    if (!m_pingOutstanding)
        sendPing(m_clock.elapsed());
    scheduleTick();
}

void HangWatchdog::sendPing(std::chrono::milliseconds now)
{
    m_shared->answered.store(false);
    m_pingOutstanding = true;
    m_reported = false;
    m_pingSentAt = now;
    QCoreApplication::postEvent(m_filter.get(), new QEvent(ActivityFilter::pingType()));
}

void HangWatchdog::scheduleTick()
{
    // Dropped with the monitor, so nothing runs after destruction.
    m_clock.scheduleAfter(m_interval, m_monitor, [this] { tick(); });
}

void HangWatchdog::tick()
{
    const std::chrono::milliseconds now = m_clock.elapsed();
    if (m_pingOutstanding && !m_shared->answered.load()) {
        const std::chrono::milliseconds unanswered = now - m_pingSentAt;
        if (!m_reported && unanswered >= m_interval) {
            m_reported = true;
            Hang hang;
            hang.unanswered = unanswered;
            hang.frames = ThreadStackSampler::sample(m_guiThread).value_or(QStringList());
            if (m_onHang)
                m_onHang(hang);
        }
        scheduleTick();
        return;
    }
    m_pingOutstanding = false;
    if (m_shared->activity.exchange(false)) {
        sendPing(now);
        scheduleTick();
        return;
    }
    // Answered, and nothing else happened since: sleep until the next event.
    m_shared->armed.store(false);
    // An event between the exchange above and this store saw the watchdog armed and did not
    // arm it: look once more.
    if (m_shared->activity.load() && !m_shared->armed.exchange(true))
        arm();
}

} // namespace tessaly
