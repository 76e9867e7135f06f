#pragma once

#include "Core/Clock.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace tessaly {

// Turns the store's raw clean-up progress into a steady display: a phase of fewer than 5
// screenshots counts as no clean-up, the first value and every count within a phase show at once,
// a new phase replaces the shown one only after that one was shown for 0.8 s, and the display
// stays 2 s after the raw value has gone. Waits run on the injected clock. Main thread.
class LibraryCleanupProgressCoalescer : public QObject {
    Q_OBJECT
public:
    using Progress = ScreenshotStore::LibraryCleanupProgress;

    static constexpr int64_t smallestShown = 5;
    static constexpr std::chrono::milliseconds shortestPhase { 800 };
    static constexpr std::chrono::milliseconds lingering { 2000 };

    explicit LibraryCleanupProgressCoalescer(Clock &clock, QObject *parent = nullptr);
    ~LibraryCleanupProgressCoalescer() override;

    const std::optional<Progress> &displayed() const { return m_displayed; }
    // The current raw value (none when no clean-up runs).
    void ingest(std::optional<Progress> raw);

Q_SIGNALS:
    void displayedChanged();

private:
    void setDisplayed(std::optional<Progress> value);
    void scheduleHide();
    void schedulePhaseSwap();

    Clock &m_clock;
    std::optional<Progress> m_displayed;
    std::optional<Progress> m_latestRaw;
    std::chrono::milliseconds m_phaseDisplayedAt;
    Clock::Handle m_hideTask;
    Clock::Handle m_phaseSwapTask;
};

} // namespace tessaly
