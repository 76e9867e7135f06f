#pragma once

#include "tessaly/UIKit/OnboardingStepLayout.h"

class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The privacy page (shown only by a step list that holds it): Continue moves on.
class OnboardingPrivacyContent : public OnboardingStepLayout {
    Q_OBJECT
public:
    OnboardingPrivacyContent(OnboardingEngine &engine, QWidget *parent = nullptr);

    QPushButton *continueButton() const { return m_continue; }

private:
    QPushButton *m_continue = nullptr;
};

} // namespace tessaly
