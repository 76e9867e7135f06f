#pragma once

#include "tessaly/Onboarding/OnboardingPageServices.h"

#include <QWidget>

#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;
class QSettings;

namespace tessaly {

class MiddleElidedLabel;
class OnboardingEngine;

// The onboarding page that chooses the folder Tessaly reads screenshots from. It shows the path
// of the granted folder, else of the desktop's screenshot folder; "Change…" picks another and stays,
// "Continue" without a grant picks one and moves on once it is stored, "Skip" moves on and
// stores nothing. Every failure to get access ends in the "Action Failed" alert saying what to
// do; a cancelled dialog says nothing.
class ImportFolderStep : public QWidget {
    Q_OBJECT
public:
    enum class FolderPickerIntent { change, syncAndContinue };

    ImportFolderStep(
        OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent = nullptr);

    QString folderPath() const { return m_folderPath; }
    bool hasGranted() const { return m_hasGranted; }
    std::optional<QString> folderAccessError() const { return m_error; }
    // The failure alert while one is up.
    QMessageBox *alert() const;
    QPushButton *changeButton() const { return m_change; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *continueButton() const { return m_continue; }
    // The folder's path, its middle elided when the row is too narrow.
    MiddleElidedLabel *folderName() const { return m_name; }

    // The end of a folder dialog: the chosen folder, or none when cancelled (with `failure`
    // when the dialog itself failed).
    void pickerFinished(std::optional<QString> folder, std::optional<QString> failure);

    // The alert texts.
    static QString pickerFailureText();
    static QString accessFailureText(const QString &folder, bool exists, std::optional<int> accessError);

private:
    void openPicker(FolderPickerIntent intent);
    // Puts the folder's path in the row.
    void showFolder();
    void showFailure(const QString &message);
    QString startFolder() const;
    QSettings &defaults() const;

    OnboardingEngine &m_engine;
    OnboardingPageServices m_services;
    QString m_folderPath;
    bool m_hasGranted = false;
    std::optional<FolderPickerIntent> m_intent;
    std::optional<QString> m_error;
    MiddleElidedLabel *m_name = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_continue = nullptr;
    QMessageBox *m_alert = nullptr;
};

} // namespace tessaly
