#pragma once

#include "tessaly/Onboarding/OnboardingPageServices.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"

class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The first onboarding page: what Tessaly is. It promises sync across computers and generated
// names only where this installation gives them; otherwise each says what it is here and where
// it is turned on. Continue records the click, then moves on.
class OnboardingWelcomeContent : public OnboardingStepLayout {
    Q_OBJECT
public:
    struct Texts {
        QString subtitle;
        QString namingCallout;
        QString privacyCallout;
    };
    // The page's texts with sync set up or not, and a language model set up or not.
    static Texts texts(bool cloudConfigured, bool languageModelConfigured);

    explicit OnboardingWelcomeContent(
        OnboardingEngine &engine, const OnboardingPageServices &services = {}, QWidget *parent = nullptr);

    QPushButton *continueButton() const { return m_continue; }

private:
    QPushButton *m_continue = nullptr;
};

} // namespace tessaly
