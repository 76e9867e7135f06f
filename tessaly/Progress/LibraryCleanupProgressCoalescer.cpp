/*
 * Smooths raw clean-up values into the displayed one with two independent timers, one for hiding
 * and one for changing phase. Both read m_latestRaw when they fire, so a value that arrives during
 * a wait is not lost.
 */
#include "tessaly/Progress/LibraryCleanupProgressCoalescer.h"

namespace tessaly {

LibraryCleanupProgressCoalescer::LibraryCleanupProgressCoalescer(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_phaseDisplayedAt(clock.elapsed())
{
}

LibraryCleanupProgressCoalescer::~LibraryCleanupProgressCoalescer()
{
    m_hideTask.cancel();
    m_phaseSwapTask.cancel();
}

void LibraryCleanupProgressCoalescer::setDisplayed(std::optional<Progress> value)
{
    if (value == m_displayed)
        return;
    m_displayed = value;
    Q_EMIT displayedChanged();
}

void LibraryCleanupProgressCoalescer::ingest(std::optional<Progress> raw)
{
    // A total of 4 becomes an empty value here, so it can also start the hiding of a card already
    // shown.
    if (raw && raw->total < smallestShown)
        raw.reset();
    m_latestRaw = raw;
    if (!m_displayed) {
        if (!raw)
            return;
        setDisplayed(raw);
        m_phaseDisplayedAt = m_clock.elapsed();
        return;
    }
    if (!raw) {
        scheduleHide();
        return;
    }
    // Work is back, so a countdown to hide must not take the card away.
    m_hideTask.cancel();
    m_hideTask = {};
    if (raw->phase == m_displayed->phase) {
        // The raw value has returned to the phase on screen, which leaves nothing to swap.
        m_phaseSwapTask.cancel();
        m_phaseSwapTask = {};
        setDisplayed(raw);
        return;
    }
    schedulePhaseSwap();
}

void LibraryCleanupProgressCoalescer::scheduleHide()
{
    // The countdown that runs stands: the card goes 2 s after the first of several empty values.
    if (m_hideTask.isPending())
        return;
    m_hideTask = m_clock.scheduleAfter(lingering, this, [this] {
        m_hideTask = {};
        if (!m_latestRaw)
            setDisplayed(std::nullopt);
    });
}

void LibraryCleanupProgressCoalescer::schedulePhaseSwap()
{
    // A pending change stands and takes whatever value is latest when it fires.
    if (m_phaseSwapTask.isPending())
        return;
    auto swap = [this] {
        if (!m_latestRaw)
            return;
        setDisplayed(m_latestRaw);
        m_phaseDisplayedAt = m_clock.elapsed();
    };
    // A phase shown for 300 ms leaves 500 ms to wait; one shown for 1000 ms gives -200 and is
    // replaced at once.
    const std::chrono::milliseconds remaining = shortestPhase - (m_clock.elapsed() - m_phaseDisplayedAt);
    if (remaining <= std::chrono::milliseconds::zero()) {
        swap();
        return;
    }
    m_phaseSwapTask = m_clock.scheduleAfter(remaining, this, [this, swap] {
        m_phaseSwapTask = {};
        swap();
    });
}

} // namespace tessaly
