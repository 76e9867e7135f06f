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

// Notices the GUI thread not answering. Every interval the watchdog, on a thread of its own,
// posts a ping to the GUI thread's event loop; a ping still unanswered one interval after it
// was posted is a hang. A hang is reported once, with the GUI thread's stack taken at that
// moment; the next hang can be reported after the GUI thread has answered again. All timing
// goes through the clock.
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

    void start();
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    void tick();
    void scheduleTick();

    Clock &m_clock;
    QObject *m_guiContext;
    pthread_t m_guiThread;
    std::chrono::milliseconds m_interval;
    std::function<void(const Hang &)> m_onHang;
    QThread m_thread;
    QObject *m_monitor = nullptr; // lives on m_thread
    // Set by the GUI thread when it runs the ping; shared so that a late ping stays harmless.
    std::shared_ptr<std::atomic<bool>> m_answered = std::make_shared<std::atomic<bool>>(false);
    // Touched only on the watchdog's thread.
    bool m_pingOutstanding = false;
    bool m_reported = false;
    std::chrono::milliseconds m_pingSentAt { 0 };
};

} // namespace tessaly
