#pragma once

#include "Core/Clock.h"
#include "tessaly/Onboarding/OnboardingSteps.h"

#include <QObject>
#include <QPointer>

namespace tessaly {

class InProcessNotificationCenter;
class OnboardingEngine;

// The live test of a slide that teaches a key (capture shortcuts, the panel): the first panel
// reveal while its step is current counts as success; 3 s later the flow moves on, unless it has
// moved already. Its button and that wait share one guard, so together they move the flow at
// most once. Owned by the slide: when the slide goes, the wait ends with it. Main thread.
class OnboardingLiveTest : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds advanceDelay { 3000 };

    OnboardingLiveTest(OnboardingEngine &engine, OnboardingStepKind own,
        InProcessNotificationCenter *notifications, Clock &clock, QObject *parent = nullptr);

    bool hasTried() const { return m_hasTried; }
    bool didAdvance() const { return m_didAdvance; }
    // Moves the flow on unless this slide already did or its step is no longer current.
    void advanceOnce();

Q_SIGNALS:
    // The first reveal while the step is current.
    void tried();

private:
    void panelDidReveal();

    QPointer<OnboardingEngine> m_engine;
    OnboardingStepKind m_own;
    Clock &m_clock;
    bool m_hasTried = false;
    bool m_didAdvance = false;
    Clock::Handle m_wait;
};

} // namespace tessaly
