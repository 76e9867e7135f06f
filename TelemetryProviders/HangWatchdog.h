#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <pthread.h>

namespace tessaly {

class Clock;

// Notices the GUI thread not answering, without waking an idle program. The watchdog sleeps
// until the GUI thread handles an event; that arms it. Armed, it posts a ping to the GUI
// thread and looks again one interval later: a ping still unanswered then is a hang, reported
// once with the GUI thread's stack taken at that moment. An answered ping with no other event
// since disarms it, so an idle event loop costs no wake-up at all, and a hang can only begin
// while the GUI thread handles something. All timing goes through the clock.
class HangWatchdog {
public:
    struct Hang {
        std::chrono::milliseconds unanswered { 0 };
        // The GUI thread's stack, innermost frame first (empty when it could not be taken).
        QStringList frames;
    };

    // Construct on the GUI thread: its stack is the one sampled, and `guiContext` must live
    // there. `onHang` runs on the watchdog's thread. The clock must outlive the watchdog.
    HangWatchdog(Clock &clock, QObject *guiContext, std::chrono::milliseconds interval,
        std::function<void(const Hang &)> onHang);
    // Stops the watchdog's thread.
    ~HangWatchdog();

    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

    // Starts the thread and follows the GUI thread's events from now on.
    void start();
    std::chrono::milliseconds interval() const { return m_interval; }
    // Whether a look is scheduled (tests).
    bool isArmed() const;

private:
    struct Shared;
    class ActivityFilter;
    void arm();
    void tick();
    void sendPing(std::chrono::milliseconds now);
    void scheduleTick();

    Clock &m_clock;
    pthread_t m_guiThread;
    std::chrono::milliseconds m_interval;
    std::function<void(const Hang &)> m_onHang;
    QThread m_thread;
    QObject *m_monitor = nullptr; // lives on m_thread
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<ActivityFilter> m_filter; // lives on the GUI thread
    // Touched only on the watchdog's thread.
    bool m_pingOutstanding = false;
    bool m_reported = false;
    std::chrono::milliseconds m_pingSentAt { 0 };
};

} // namespace tessaly
