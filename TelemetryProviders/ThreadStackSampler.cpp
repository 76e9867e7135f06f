/*
 * Captures another thread's call stack by sending it a signal whose handler records the frames.
 * The handler fills a static buffer, stores the count and posts a semaphore, on which sample()
 * waits until a deadline. Since buffer, count and semaphore are shared by the process, a mutex
 * lets one sample run at a time.
 */
#include "TelemetryProviders/ThreadStackSampler.h"

#include <QMutex>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <execinfo.h>
#include <semaphore.h>

namespace tessaly {

namespace {

constexpr int kMaxFrames = 128;

void *g_frames[kMaxFrames];
std::atomic<int> g_frameCount { 0 };
sem_t g_answered;

int samplingSignal()
{
    return SIGRTMIN + 7;
}

void recordStack(int, siginfo_t *, void *)
{
    // The count is stored before the post, so the waiting thread finds it ready when it wakes.
    g_frameCount.store(::backtrace(g_frames, kMaxFrames));
    ::sem_post(&g_answered);
}

void installOnce()
{
    static const bool installed = [] {
        ::sem_init(&g_answered, 0, 0);
        void *warmUp[2];
        ::backtrace(warmUp, 2); // loads the unwinder outside any handler
        struct sigaction action {};
        action.sa_sigaction = &recordStack;
        // SA_RESTART lets many system calls the signal interrupts in the sampled thread resume
        // instead of failing with EINTR.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(samplingSignal(), &action, nullptr) == 0;
    }();
    Q_UNUSED(installed);
}

} // namespace

std::optional<QStringList> ThreadStackSampler::sample(pthread_t thread, std::chrono::milliseconds timeout)
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    installOnce();
    while (::sem_trywait(&g_answered) == 0) {
        // An answer that came after an earlier sample gave up.
    }
    g_frameCount.store(0);
    if (::pthread_kill(thread, samplingSignal()) != 0)
        return std::nullopt;
    timespec deadline {};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    // Carries whole seconds over, as tv_nsec must stay below one billion: 250 ms added to
    // 900,000,000 ns gives 1,150,000,000, so one second and 150,000,000 ns.
    const auto total = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count() + deadline.tv_nsec;
    deadline.tv_sec += time_t(total / 1'000'000'000);
    deadline.tv_nsec = long(total % 1'000'000'000);
    // The deadline is absolute, so retrying after EINTR does not lengthen the wait.
    while (::sem_timedwait(&g_answered, &deadline) != 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    const int count = g_frameCount.load();
    QStringList frames;
    // The first two frames are the handler and the signal trampoline.
    if (count > 2) {
        char **symbols = ::backtrace_symbols(g_frames + 2, count - 2);
        if (symbols) {
            for (int i = 0; i < count - 2; ++i)
                frames.append(QString::fromUtf8(symbols[i]));
            std::free(symbols);
        }
    }
    return frames;
}

} // namespace tessaly
