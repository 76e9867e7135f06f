#pragma once

#include "tessaly/Onboarding/CloudAccountProviding.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The sync page: whether the cloud the user set up can sync the library, and a way on with or
// without it. Each time it comes on screen it asks the engine to check the account again and
// follows the engine's answer; its one button (not Return's) moves the flow on, and is disabled
// while the check runs. The program's own step list does not hold it; a host that puts the
// `iCloud` step into an engine's steps shows it. Main thread.
class OnboardingCloudContent : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString status;
        QString button;
        bool enabled = false;
    };
    static Look lookOf(CloudAvailability availability);

    OnboardingCloudContent(OnboardingEngine &engine, QWidget *parent = nullptr);

    QLabel *statusLine() const { return m_status; }
    QProgressBar *spinner() const { return m_spinner; }
    QPushButton *continueButton() const { return m_continue; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow(CloudAvailability availability);

    OnboardingEngine &m_engine;
    QLabel *m_status = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_continue = nullptr;
};

} // namespace tessaly
