#pragma once

#include "tessaly/UIKit/OnboardingStepLayout.h"

class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The search page: screenshots are found by what is in them. Continue moves on.
class OnboardingSearchContent : public OnboardingStepLayout {
    Q_OBJECT
public:
    OnboardingSearchContent(OnboardingEngine &engine, QWidget *parent = nullptr);

    QPushButton *continueButton() const { return m_continue; }

private:
    QPushButton *m_continue = nullptr;
};

} // namespace tessaly
