#pragma once

namespace tessaly {

// Which onboarding step is shown now, and which step a view belongs to. The onboarding flow
// gives one to each step's content.
struct OnboardingStepFocusContext {
    int currentIndex = 0;
    int ownIndex = 0;

    bool isCurrent() const { return currentIndex == ownIndex; }
    friend bool operator==(const OnboardingStepFocusContext &, const OnboardingStepFocusContext &) = default;
};

} // namespace tessaly
