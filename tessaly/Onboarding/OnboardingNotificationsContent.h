#pragma once

#include "tessaly/Onboarding/NotificationAuthorizationProviding.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The notifications page: asks to show sync notices. Its buttons follow the engine's
// notification state: not asked yet, "Not Now" and "Continue" (which asks); allowed, "Continue"
// alone; refused, "Not Now" and "Open Settings" (the desktop's notification settings). "Not Now"
// warns before skipping. The state is read again when the page comes on screen and each time
// the program becomes active, so a change made in the desktop's settings shows at once. The
// program's own step list does not hold it; a host that puts the `notifications` step into an
// engine's steps shows it. Main thread.
class OnboardingNotificationsContent : public QWidget {
    Q_OBJECT
public:
    OnboardingNotificationsContent(OnboardingEngine &engine, QWidget *parent = nullptr);
    ~OnboardingNotificationsContent() override;

    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *openSettingsButton() const { return m_openSettings; }
    // The skip warning while it is open, else null.
    QMessageBox *skipWarning() const { return m_warning; }

    // The buttons of the warning, in order.
    static QString allowText();
    static QString skipText();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow(NotificationAuthorizationStatus status);
    void showSkipWarning();
    void closeSkipWarning();
    void askForPermission();
    void skip();
    QCoro::Task<> refresh();
    QCoro::Task<> request();
    bool isCurrent() const;

    OnboardingEngine &m_engine;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_openSettings = nullptr;
    QPointer<QMessageBox> m_warning;
};

} // namespace tessaly
