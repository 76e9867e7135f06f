#pragma once

#include "tessaly/Onboarding/OnboardingDoneSetup.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tessaly {

// The onboarding's last slide shown again on its own: what the capture keys are, the offer to
// launch at login, a word on sync when a sync service is set up, "Send Link" (the product's
// address to the clipboard) and the ways out. Later and Start both apply the checkbox (only then:
// clicking it alone writes nothing) and finish. With a link, Start replaces Later once the link
// was sent.
class OnboardingDoneContent : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingDoneContent(OnboardingDoneSetup setup, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *body() const { return m_body; }
    QCheckBox *openAtLoginToggle() const { return m_openAtLogin; }
    QPushButton *laterButton() const { return m_later; }
    QPushButton *startButton() const { return m_start; }
    // Null without a product link.
    QPushButton *sendLinkButton() const { return m_sendLink; }
    bool hasShared() const { return m_hasShared; }
    // The sync note; null without a sync service.
    QWidget *syncCard() const { return m_syncCard; }

    void start();
    void later();
    // Copies the product link with a toast; the first time, "Start" takes Later's place.
    void sendLink();

Q_SIGNALS:
    // The user left through Later or Start; the checkbox is applied by then.
    void finished();

protected:
    void changeEvent(QEvent *event) override;

private:
    void leave(const char *how);
    void arrangeButtons();

    OnboardingDoneSetup m_setup;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QWidget *m_syncCard = nullptr;
    QCheckBox *m_openAtLogin = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_sendLink = nullptr;
    bool m_hasShared = false;
    bool m_left = false;
    bool m_boxChanged = false; // the login box was changed in this window
};

} // namespace tessaly
