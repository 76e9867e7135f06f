#pragma once

#include "tessaly/UIKit/OnboardingStepFocusContext.h"

#include <QObject>

#include <optional>

class QLabel;

namespace tessaly {

// Makes a label the title of an onboarding step: at most two wrapped lines, read as a heading by
// assistive technology, and given accessibility focus when its step is the one shown: when
// first shown and whenever the step context changes. It never takes the focus away again, and
// a title without a context never takes it.
class OnboardingTitleModifier : public QObject {
    Q_OBJECT
public:
    // Attaches to `title` (which owns the modifier) and returns it.
    static OnboardingTitleModifier *apply(QLabel *title);

    static constexpr int maximumLines = 2;

    void setStepFocusContext(std::optional<OnboardingStepFocusContext> context);
    std::optional<OnboardingStepFocusContext> stepFocusContext() const { return m_context; }
    bool hasAccessibilityFocus() const { return m_focused; }

Q_SIGNALS:
    // Emitted each time the title takes accessibility focus.
    void accessibilityFocusTaken();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OnboardingTitleModifier(QLabel *title);
    void evaluate();
    void fitLines();

    QLabel *m_title;
    std::optional<OnboardingStepFocusContext> m_context;
    bool m_shown = false;
    bool m_focused = false;
};

} // namespace tessaly
