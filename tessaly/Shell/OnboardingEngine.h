#pragma once

#include "tessaly/Onboarding/OnboardingSteps.h"

#include <QObject>

#include <functional>

namespace tessaly {

class AppSettings;

// The onboarding's step machine: the effective steps, the position, the position persisted in
// the settings ("macOnboardingStep", as the canonical index) and the finish. Main thread.
class OnboardingEngine : public QObject {
    Q_OBJECT
public:
    // The desktop engine from the persisted step; rewrites the persisted step when a granted
    // screen-recording step is skipped.
    static std::unique_ptr<OnboardingEngine> forMac(AppSettings &settings, bool showSystemShortcuts,
        bool screenRecordingGranted, std::function<void()> finish);

    OnboardingEngine(AppSettings &settings, OnboardingSteps::Start start, std::function<void()> finish,
        QObject *parent = nullptr);

    const QList<OnboardingStepKind> &steps() const { return m_steps; }
    const QList<OnboardingStepKind> &canonicalSteps() const { return OnboardingSteps::canonical(); }
    int index() const { return m_index; }
    OnboardingStepKind currentStep() const { return m_steps.value(m_index, OnboardingStepKind::done); }
    OnboardingStepKind restoredKind() const { return m_restoredKind; }
    bool persistsStep() const { return true; }
    bool hasNavigated() const { return m_hasNavigated; }
    bool isLast() const { return m_index >= int(m_steps.size()) - 1; }
    bool canGoBack() const { return m_index > 0; }

    // The next step; past the last one the flow finishes.
    void next();
    void back();

Q_SIGNALS:
    void stepChanged();

private:
    void moveTo(int index);

    AppSettings &m_settings;
    QList<OnboardingStepKind> m_steps;
    int m_index = 0;
    OnboardingStepKind m_restoredKind;
    bool m_hasNavigated = false;
    bool m_finished = false;
    std::function<void()> m_finish;
};

} // namespace tessaly
