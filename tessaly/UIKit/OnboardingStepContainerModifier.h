#pragma once

class QWidget;

namespace tessaly {

// The frame of one onboarding step: the content at most 560 px wide, centred and at the top,
// with 32 px of space on every side.
struct OnboardingStepContainerModifier {
    static constexpr int maximumWidth = 560;
    static constexpr int margin = 32;
    // Returns a container holding `content` (reparented to it).
    static QWidget *wrap(QWidget *content);
};

} // namespace tessaly
