#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QSettings;

namespace tessaly {

class MiddleElidedLabel;

// The "Watched Folder" card: the folder Tessaly reads existing screenshots from, with Choose /
// Change (a folder dialog) and Stop Importing. A chosen folder that cannot be read, or that has
// gone by the time it is chosen, is refused with "Action Failed" and the earlier folder stays.
// Every change restarts the import, which reads the folder grant afresh. Main thread.
class WatchedFolderSettings : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Restarts the import of the desktop's screenshots; unset without an import.
        std::function<void()> restartImport;
        // The window's alert (title, message).
        std::function<void(const QString &, const QString &)> alert;
    };

    WatchedFolderSettings(QSettings &defaults, Actions actions, QWidget *parent = nullptr);

    std::optional<QString> folderPath() const { return m_path; }
    // What the dialog's confirmation does; false when the folder was refused.
    bool applyChosenFolder(const QString &folder);
    void stopImporting();
    // Opens the folder dialog (window-modal, never a nested event loop).
    void chooseFolder();

    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *stopButton() const { return m_stop; }
    MiddleElidedLabel *pathLabel() const { return m_pathLabel; }
    QFileDialog *folderDialog() const { return m_dialog; }

Q_SIGNALS:
    // The folder changed or importing stopped: the clean-up card's messages no longer apply.
    void folderChanged();

private:
    void refresh();

    QSettings &m_defaults;
    Actions m_actions;
    std::optional<QString> m_path;
    QWidget *m_folderRow = nullptr;
    MiddleElidedLabel *m_pathLabel = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_stop = nullptr;
    QPointer<QFileDialog> m_dialog;
};

} // namespace tessaly
