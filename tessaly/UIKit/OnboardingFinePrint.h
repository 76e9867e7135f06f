#pragma once

#include <QLabel>

namespace tessaly {

// A line of fine print under an onboarding step: small semibold accent text, centred, wrapping
// onto as many lines as it needs, 4 px below what is above it. Shows its text as given.
class OnboardingFinePrint : public QLabel {
    Q_OBJECT
public:
    explicit OnboardingFinePrint(const QString &text, QWidget *parent = nullptr);

    static constexpr int spaceAbove = 4;

private:
    void applyColor();
};

} // namespace tessaly
