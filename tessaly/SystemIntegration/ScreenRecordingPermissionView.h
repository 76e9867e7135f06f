#pragma once

#include "Core/Clock.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermissionModel.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace tessaly {

class ScreenRecordingPermission;

// The screen that explains why Tessaly reads the screen, asks for access, offers "Quit &
// Reopen" so that a grant takes effect, and confirms when access is there. It serves the
// stand-alone permission window and the onboarding page alike. Opened with access already
// granted, it shows the explanation first and the granted look 3 s later. Where the desktop has
// no permission to grant (X11), one line says so and Continue moves on. Main thread.
class ScreenRecordingPermissionView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds grantedRevealDelay { 3000 };

    struct Dependencies {
        ScreenRecordingPermissionModel::Dependencies model;
        // "Continue" once granted, and before a relaunch.
        std::function<void()> onDismiss;
        // Access turned on while the screen is up.
        std::function<void()> onGranted;
        // The screen is an onboarding page: its buttons report "onboarding_action_clicked".
        bool isOnboarding = false;
    };

    explicit ScreenRecordingPermissionView(Dependencies dependencies, QWidget *parent = nullptr);
    ~ScreenRecordingPermissionView() override;

    ScreenRecordingPermissionModel &model() { return *m_model; }
    bool showsGrantedState() const { return m_model->granted() && !m_delayGrantedReveal; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *quitAndReopenButton() const { return m_quitAndReopen; }
    QPushButton *openSettingsButton() const { return m_openSettings; }
    QLabel *statusTitle() const { return m_statusTitle; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    // Whether the desktop has a permission to ask for at all; the one line said where it has none.
    bool needsGrant() const;
    QString noPermissionLine() const;
    void refreshLook();
    void trackAction(const char *action);
    void continueClicked();
    void quitAndReopen();

    Dependencies m_deps;
    std::unique_ptr<ScreenRecordingPermissionModel> m_model;
    bool m_delayGrantedReveal;
    Clock::Handle m_revealTimer;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusBody = nullptr;
    QLabel *m_settingsCaption = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_quitAndReopen = nullptr;
    QPushButton *m_openSettings = nullptr;
};

} // namespace tessaly
