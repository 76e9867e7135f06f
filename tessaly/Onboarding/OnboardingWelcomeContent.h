#pragma once

#include "tessaly/Onboarding/OnboardingStepLayout.h"

class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The first onboarding page: what Tessaly is. Continue records the click, then moves on.
class OnboardingWelcomeContent : public OnboardingStepLayout {
    Q_OBJECT
public:
    OnboardingWelcomeContent(OnboardingEngine &engine, QWidget *parent = nullptr);

    QPushButton *continueButton() const { return m_continue; }

private:
    QPushButton *m_continue = nullptr;
};

} // namespace tessaly
