#pragma once

class QWidget;

namespace tessaly {

// Onboarding actions are at most 260 px wide, centred in the width they are given.
struct OnboardingActionWidthModifier {
    static constexpr int maximumWidth = 260;
    // Returns a full-width row holding `action` (reparented to it), limited and centred.
    static QWidget *wrap(QWidget *action);
};

} // namespace tessaly
