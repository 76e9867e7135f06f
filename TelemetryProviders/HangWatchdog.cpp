#include "TelemetryProviders/HangWatchdog.h"

#include "Core/Clock.h"
#include "TelemetryProviders/HangWatchdogActivity.h"
#include "TelemetryProviders/HangWatchdogDispatcherActivity.h"
#include "TelemetryProviders/ThreadStackSampler.h"

#include <QMetaObject>

namespace tessaly {

// State both threads touch.
struct HangWatchdog::Shared {
    // The GUI thread is busy (took something up since it last announced waiting).
    std::atomic<bool> awake { false };
    // Counts what the GUI thread took up: the same round at two looks means it is still inside
    // one thing, without waiting or taking up anything else in between.
    std::atomic<quint64> round { 0 };
    // When the current round began, in the clock's elapsed milliseconds.
    std::atomic<qint64> roundStartedAt { 0 };
    // A look is scheduled or about to be; the GUI thread posts arm() only when this was clear.
    std::atomic<bool> armed { false };
    std::atomic<bool> stopped { false };
    std::atomic<int> looks { 0 };
};

HangWatchdog::HangWatchdog(Clock &clock, QObject *guiContext, std::chrono::milliseconds interval,
    std::function<void(const Hang &)> onHang)
    : HangWatchdog(clock,
        std::make_unique<HangWatchdogDispatcherActivity>(guiContext ? guiContext->thread() : QThread::currentThread()),
        interval, std::move(onHang))
{
}

HangWatchdog::HangWatchdog(Clock &clock, std::unique_ptr<HangWatchdogActivity> activity,
    std::chrono::milliseconds interval, std::function<void(const Hang &)> onHang)
    : m_clock(clock)
    , m_guiThread(::pthread_self())
    , m_interval(interval)
    , m_onHang(std::move(onHang))
    , m_activity(std::move(activity))
    , m_shared(std::make_shared<Shared>())
{
    m_thread.setObjectName(QStringLiteral("HangWatchdog"));
    m_monitor = new QObject;
    m_monitor->moveToThread(&m_thread);
}

HangWatchdog::~HangWatchdog()
{
    m_shared->stopped.store(true);
    m_activity->unwatch();
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing of it runs any more.
    delete m_monitor;
}

void HangWatchdog::start()
{
    m_thread.start();
    m_activity->watch([this] { onRunning(); }, [shared = m_shared] { shared->awake.store(false); });
    // Started from inside a round of the GUI thread's loop: that round is watched too.
    onRunning();
}

bool HangWatchdog::isArmed() const
{
    return m_shared->armed.load();
}

int HangWatchdog::looksTaken() const
{
    return m_shared->looks.load();
}

void HangWatchdog::onRunning()
{
    // On the GUI thread, for everything it takes up: a clock read and a few atomic stores, and one
    // queued call only when the watchdog sleeps.
    m_shared->roundStartedAt.store(m_clock.elapsed().count());
    m_shared->round.fetch_add(1);
    m_shared->awake.store(true);
    if (!m_shared->armed.load(std::memory_order_relaxed) && !m_shared->armed.exchange(true)
        && !m_shared->stopped.load())
        QMetaObject::invokeMethod(m_monitor, [this] { arm(); }, Qt::QueuedConnection);
}

void HangWatchdog::arm()
{
    m_lookedRound = m_shared->round.load();
    scheduleTick();
}

void HangWatchdog::scheduleTick()
{
    // Dropped with the monitor, so nothing runs after destruction.
    m_clock.scheduleAfter(m_interval, m_monitor, [this] { tick(); });
}

void HangWatchdog::tick()
{
    look();
    // Counted once the look is complete (its next one scheduled, or the watchdog asleep).
    m_shared->looks.fetch_add(1);
}

void HangWatchdog::look()
{
    if (m_shared->awake.load()) {
        const quint64 round = m_shared->round.load();
        if (round == m_lookedRound) {
            // The GUI thread has neither waited nor taken up anything else since the last look, an
            // interval ago: it is stuck.
            const std::chrono::milliseconds unanswered
                = m_clock.elapsed() - std::chrono::milliseconds(m_shared->roundStartedAt.load());
            if (m_reportedRound != round && unanswered >= m_interval) {
                m_reportedRound = round;
                Hang hang;
                hang.unanswered = unanswered;
                hang.frames = ThreadStackSampler::sample(m_guiThread).value_or(QStringList());
                if (m_onHang)
                    m_onHang(hang);
            }
        }
        m_lookedRound = round;
        scheduleTick();
        return;
    }
    // Waiting for events: nothing can hang until it wakes, so sleep without a timer.
    m_shared->armed.store(false);
    // A wake-up between the load above and this store saw the watchdog armed and did not arm
    // it: look once more.
    if (m_shared->awake.load() && !m_shared->armed.exchange(true))
        arm();
}

} // namespace tessaly
