#pragma once

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tessaly {

class AppSettings;
class SettingsProgressRow;
class SettingsResultLine;

// "Developer & Beta Tools", shown in tester builds only: start the first run again, end the
// program through the crash reporter, and wipe the whole local library after a confirmation.
// Main thread; the wipe outlives the window.
class DeveloperToolsSettings : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        AppSettings *settings = nullptr;
        // Shows the onboarding window (reusing an open one).
        std::function<void()> presentOnboarding;
        // Ends the program so that the crash reporter records it.
        std::function<void()> simulateCrash;
        // The store's wipe; true only when every step succeeded. Unset without a library.
        std::function<QCoro::Task<bool>()> wipeAllData;
    };

    explicit DeveloperToolsSettings(Actions actions, QWidget *parent = nullptr);

    void resetOnboarding();
    void confirmWipe();
    QCoro::Task<> wipe();

    QPushButton *resetButton() const { return m_reset; }
    QPushButton *crashButton() const { return m_crash; }
    QPushButton *wipeButton() const { return m_wipe; }
    SettingsProgressRow *wipingRow() const { return m_wiping; }
    SettingsResultLine *wipeResult() const { return m_result; }
    QMessageBox *wipeConfirmation() const { return m_confirmation; }
    bool isWiping() const { return m_isWiping; }

Q_SIGNALS:
    void wipeFinished(bool ok);

private:
    void setWiping(bool value);

    Actions m_actions;
    bool m_isWiping = false;
    QPushButton *m_reset = nullptr;
    QPushButton *m_crash = nullptr;
    QPushButton *m_wipe = nullptr;
    SettingsProgressRow *m_wiping = nullptr;
    SettingsResultLine *m_result = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tessaly
