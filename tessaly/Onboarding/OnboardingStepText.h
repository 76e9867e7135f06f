#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Onboarding/OnboardingSteps.h"

#include <QCoreApplication>
#include <QString>

namespace tessaly {

// What an onboarding step says. The onboarding window shows it; the done page repeats the last
// step's sentence, which names the capture keys the program grabs now.
struct OnboardingStepText {
    Q_DECLARE_TR_FUNCTIONS(OnboardingStepText)

public:
    QString title;
    QString body;

    static OnboardingStepText of(OnboardingStepKind kind, const HotKeyConfig::CaptureDigits &digits);
};

} // namespace tessaly
