#pragma once

#include <QWidget>

class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The diagnostics page: stores the user's telemetry consent. "Opt Out" refuses and moves on;
// "Allow & Continue" records its click, grants and moves on. Where consent cannot be refused
// (test builds) Opt Out is shown disabled and the primary button reads "Continue".
class OnboardingDiagnosticsContent : public QWidget {
    Q_OBJECT
public:
    OnboardingDiagnosticsContent(OnboardingEngine &engine, QWidget *parent = nullptr);

    QPushButton *optOutButton() const { return m_optOut; }
    QPushButton *allowButton() const { return m_allow; }

private:
    QPushButton *m_optOut = nullptr;
    QPushButton *m_allow = nullptr;
};

} // namespace tessaly
