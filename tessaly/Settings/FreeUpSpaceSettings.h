#pragma once

#include "tessaly/Maintenance/FolderCleaner.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSettings;

namespace tessaly {

class ScreenshotStore;
class SettingsProgressRow;
class SettingsResultLine;

// The "Free Up Space" card: the files of the watched folder whose screenshots are safely in the
// cloud (uploaded, original confirmed, not in the Trash) only take space twice. The card counts
// them, shows the space they take and, after the user confirms, moves them to the desktop's
// Trash, from where they can still be taken back. The library's own copies are untouched.
//
// Nothing from a row is trusted: the folder cleaner keeps only regular files inside the watched
// folder whose content still has the row's digest, both when it lists them and again just before
// each move. The checks, the size sum and the moves run on the thread pool. Main thread; a
// clean-up runs to its end even when the window closes.
class FreeUpSpaceSettings : public QWidget {
    Q_OBJECT
public:
    struct Sources {
        ScreenshotStore *store = nullptr;
        // The settings that hold the watched folder's grant.
        QSettings *defaults = nullptr;
        // Shows the watched folder in the file manager before its files go; unset: nothing shown.
        std::function<void(const QString &folder)> revealFolder;
    };

    explicit FreeUpSpaceSettings(Sources sources, QWidget *parent = nullptr);

    // Lists the files that may go and sums their sizes; runs when the window comes on screen and
    // after each clean-up. A newer refresh wins over one still running.
    QCoro::Task<> refreshDeletable();
    // The card's button: asks for the confirmation unless a clean-up runs.
    void requestCleanup();
    // The confirmation's "Move to Trash": starts the one clean-up.
    void confirmCleanup();
    // The folder changed or importing stopped: the last messages no longer apply.
    void clearMessages();

    static QString resultText(int moved, int64_t freedBytes);
    static QString failureText(int failed);
    static QString formattedSize(int64_t bytes);

    QStringList deletablePaths() const;
    int64_t deletableSizeBytes() const { return m_sizeBytes; }
    bool isCleaningFolder() const { return m_isCleaning; }
    QPushButton *moveButton() const { return m_move; }
    QMessageBox *confirmation() const { return m_confirmation; }
    SettingsResultLine *countLine() const { return m_count; }
    QLabel *sizeLabel() const { return m_size; }
    SettingsResultLine *resultLine() const { return m_result; }
    SettingsResultLine *failureLine() const { return m_failure; }

Q_SIGNALS:
    void refreshed();
    void cleanupFinished();

private:
    QCoro::Task<> cleanUp();
    void showState();

    Sources m_sources;
    QPointer<ScreenshotStore> m_store;
    std::vector<FolderCleaner::Item> m_deletable;
    int64_t m_sizeBytes = 0;
    int m_refreshGeneration = 0;
    bool m_isCleaning = false;

    SettingsResultLine *m_count = nullptr;
    QWidget *m_sizeRow = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_safeText = nullptr;
    QPushButton *m_move = nullptr;
    QLabel *m_emptyText = nullptr;
    SettingsProgressRow *m_progress = nullptr;
    SettingsResultLine *m_result = nullptr;
    SettingsResultLine *m_failure = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tessaly
