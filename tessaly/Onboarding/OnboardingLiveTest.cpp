#include "tessaly/Onboarding/OnboardingLiveTest.h"

#include "Core/Logging.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Onboarding/OnboardingEngine.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

OnboardingLiveTest::OnboardingLiveTest(OnboardingEngine &engine, OnboardingStepKind own,
    InProcessNotificationCenter *notifications, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_engine(&engine)
    , m_own(own)
    , m_clock(clock)
{
    if (notifications)
        connect(notifications, &InProcessNotificationCenter::posted, this, [this](const QString &name) {
            if (name == QLatin1String("tessaly.panelDidReveal"))
                panelDidReveal();
        });
}

void OnboardingLiveTest::advanceOnce()
{
    if (m_didAdvance || !m_engine || m_engine->currentStep() != m_own)
        return;
    m_didAdvance = true;
    m_wait.cancel();
    m_engine->advance();
}

void OnboardingLiveTest::panelDidReveal()
{
    if (m_hasTried || !m_engine || m_engine->currentStep() != m_own)
        return;
    m_hasTried = true;
    qCInfo(lcOnboarding).noquote() << QStringLiteral("live test of %1: the panel revealed, moving on in 3 s")
                                          .arg(OnboardingSteps::name(m_own));
    Q_EMIT tried();
    m_wait = m_clock.scheduleAfter(advanceDelay, this, [this] {
        if (m_engine && m_engine->currentStep() == m_own)
            advanceOnce();
    });
}

} // namespace tessaly
