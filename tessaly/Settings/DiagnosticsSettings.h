#pragma once

#include "tessaly/Settings/SettingsLogExport.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QFileDialog;
class QPushButton;
class QSettings;
class QVBoxLayout;

namespace tessaly {

class ActivityCenter;
class ScreenshotStore;
class SyncProgressModel;

// The "Diagnostics" card: the consent to share anonymous diagnostics (locked on in tester
// builds), the privacy policy link, the last sync errors, and "Export Logs", which writes the
// diagnostics header and the sync logs to one text file and offers to save it. Main thread; the
// log reads and the file write run on a worker.
class DiagnosticsSettings : public QWidget {
    Q_OBJECT
public:
    struct Sources {
        QSettings *defaults = nullptr;
        ScreenshotStore *store = nullptr;
        SyncProgressModel *progressModel = nullptr;
        ActivityCenter *activity = nullptr;
        // Stores the decision and starts or stops the telemetry clients.
        std::function<void(bool)> setConsent;
        std::function<void(const QString &, const QString &)> alert;
        // The program's sync log store: the recent errors it kept at launch and the export of its
        // files. Without one the list is empty and the export holds the program's own lines only.
        SyncLogStore *syncLogStore = nullptr;
    };

    explicit DiagnosticsSettings(Sources sources, QWidget *parent = nullptr);

    // Reads the store's recent sync errors again (the window calls it each time it comes on
    // screen); they are the ones the store kept when it started.
    QCoro::Task<> loadRecentErrors();
    // Writes the export file and opens the save dialog; an alert when the file cannot be written.
    QCoro::Task<> exportLogs();
    SyncLogStore::ExportContext exportContext() const;

    QCheckBox *consentToggle() const { return m_consent; }
    QPushButton *exportButton() const { return m_export; }
    const std::vector<SyncLogStore::ParsedEntry> &parsedErrors() const { return m_errors; }
    QWidget *errorBox() const { return m_errorBox; }
    QFileDialog *saveDialog() const { return m_saveDialog; }
    // The file the last export wrote.
    QString lastExportFile() const { return m_lastExportFile; }

Q_SIGNALS:
    void consentChanged(bool shared);
    void logsExported(const QString &file);

private:
    void showErrors();
    void offerToSave(const QString &file);

    Sources m_sources;
    QCheckBox *m_consent = nullptr;
    QPushButton *m_export = nullptr;
    QWidget *m_busy = nullptr;
    QWidget *m_errorBox = nullptr;
    QVBoxLayout *m_errorRows = nullptr;
    std::vector<SyncLogStore::ParsedEntry> m_errors;
    QPointer<QFileDialog> m_saveDialog;
    QString m_lastExportFile;
};

} // namespace tessaly
