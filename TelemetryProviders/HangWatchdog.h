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
class HangWatchdogActivity;

// Notices the GUI thread not answering, without waking an idle program. A GUI thread waiting in
// its event loop cannot hang, so the watchdog looks only while that thread is busy: each thing it
// takes up (a wake-up, an event to handle) starts a new round and arms the watchdog, which looks
// again one interval later. A thread still inside the same round then is hung: reported once per
// round, with its stack taken at that moment. A thread back to waiting disarms the watchdog, which
// then sleeps with no timer at all. All timing goes through the clock.
class HangWatchdog {
public:
    struct Hang {
        // How long the GUI thread has been inside the round that does not end.
        std::chrono::milliseconds unanswered { 0 };
        // The GUI thread's stack, innermost frame first (empty when it could not be taken).
        QStringList frames;
    };

    // Construct on the GUI thread: its stack is the one sampled, and it follows the event
    // dispatcher and the event deliveries of `guiContext`'s thread. `onHang` runs on the watchdog's thread. The clock must
    // outlive the watchdog.
    HangWatchdog(Clock &clock, QObject *guiContext, std::chrono::milliseconds interval,
        std::function<void(const Hang &)> onHang);
    // The same with the GUI thread's activity from `activity` (tests hand in their own).
    HangWatchdog(Clock &clock, std::unique_ptr<HangWatchdogActivity> activity, std::chrono::milliseconds interval,
        std::function<void(const Hang &)> onHang);
    // Stops the watchdog's thread.
    ~HangWatchdog();

    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

    // Starts the thread and follows the GUI thread's activity from now on. Called on the GUI
    // thread, which counts as running from here.
    void start();
    std::chrono::milliseconds interval() const { return m_interval; }
    // Whether a look is scheduled (tests).
    bool isArmed() const;
    // How many looks the watchdog has taken (tests).
    int looksTaken() const;

private:
    struct Shared;
    void onRunning();
    void arm();
    void tick();
    void look();
    void scheduleTick();

    Clock &m_clock;
    pthread_t m_guiThread;
    std::chrono::milliseconds m_interval;
    std::function<void(const Hang &)> m_onHang;
    std::unique_ptr<HangWatchdogActivity> m_activity;
    QThread m_thread;
    QObject *m_monitor = nullptr; // lives on m_thread
    std::shared_ptr<Shared> m_shared;
    // Touched only on the watchdog's thread.
    quint64 m_lookedRound = 0;
    quint64 m_reportedRound = 0;
};

} // namespace tessaly
