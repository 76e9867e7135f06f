/*
 * Walks a fixed list of steps and writes each new position to the settings, so that a later engine
 * can resume there. next() and back() both change the position through moveTo(); at the last step
 * next() calls the finish callback instead, and after that neither moves again.
 */
#include "tessaly/Shell/OnboardingEngine.h"

#include "tessaly/App/AppSettings.h"

namespace tessaly {

std::unique_ptr<OnboardingEngine> OnboardingEngine::forMac(
    AppSettings &settings, bool showSystemShortcuts, bool screenRecordingGranted, std::function<void()> finish)
{
    OnboardingSteps::Start start
        = OnboardingSteps::forMac(settings.macOnboardingStep(), showSystemShortcuts, screenRecordingGranted);
    if (start.rewrittenStep)
        settings.setMacOnboardingStep(*start.rewrittenStep);
    return std::make_unique<OnboardingEngine>(settings, std::move(start), std::move(finish));
}

OnboardingEngine::OnboardingEngine(
    AppSettings &settings, OnboardingSteps::Start start, std::function<void()> finish, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_steps(std::move(start.steps))
    , m_index(start.index)
    , m_restoredKind(start.restoredKind)
    , m_finish(std::move(finish))
{
}

void OnboardingEngine::moveTo(int index)
{
    m_index = index;
    m_hasNavigated = true;
    // `m_index` counts in this flow's own list, so the step is translated before it is stored. A
    // negative result leaves the stored position as it was.
    const int persisted = OnboardingSteps::canonicalIndex(currentStep());
    if (persisted >= 0)
        m_settings.setMacOnboardingStep(persisted);
    Q_EMIT stepChanged();
}

void OnboardingEngine::next()
{
    if (m_finished)
        return;
    if (isLast()) {
        // Set before the callback, so a nested next() returns at once.
        m_finished = true;
        if (m_finish)
            m_finish();
        return;
    }
    moveTo(m_index + 1);
}

void OnboardingEngine::back()
{
    if (!m_finished && canGoBack())
        moveTo(m_index - 1);
}

} // namespace tessaly
