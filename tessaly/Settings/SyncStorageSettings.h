#pragma once

#include "tessaly/Progress/SyncDashboard.h"
#include "tessaly/Settings/ServerPasswordRow.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tessaly {

class ActivityCenter;
class ImportCoordinator;
class ScreenshotStore;
class SettingsResultLine;
class SyncActivityReporter;
class SyncEngineService;
class SyncProgressModel;

// The "Sync & Indexing" card: the sync dashboard fed live from the library, the progress model
// and the activity centre, then "Re-run Import" with the result of the last import pass, and a
// footnote. The card itself keeps no figures: every change of a source rebuilds the dashboard's
// inputs. Main thread.
class SyncStorageSettings : public QWidget {
    Q_OBJECT
public:
    struct Sources {
        ScreenshotStore *store = nullptr; // required
        SyncProgressModel *progressModel = nullptr;
        ActivityCenter *activity = nullptr;
        SyncActivityReporter *syncActivity = nullptr;
        ImportCoordinator *importCoordinator = nullptr;
        SyncEngineService *syncEngine = nullptr;
        Clock *clock = nullptr;
        // Why the configured cloud is not used; shown above the dashboard when set.
        QString cloudRefusal;
        // Puts the sync server's password into the desktop keyring; set only while the cloud is
        // a server, which brings the password field.
        ServerPasswordRow::Store storeServerPassword;
        // Tells of each later change of cloudRefusal (see SettingsContext::watchCloudRefusal).
        std::function<void(QObject *receiver, std::function<void(const QString &reason)> changed)> watchCloudRefusal;
        // No cloud is set up: the dashboard shows the library as on this computer only.
        bool localOnly = false;
    };

    explicit SyncStorageSettings(Sources sources, QWidget *parent = nullptr);

    // The dashboard's inputs from the sources as they are now: uploads, downloads and failures held
    // to the confirmed limit, terminal failures folded into the failed count.
    static SyncDashboard::Inputs dashboardInputs(const Sources &sources);
    // "Up to date — no new screenshots" or "Imported 3 new · 120 scanned".
    static QString importSummaryText(const ImportCoordinator::ImportSummary &summary);

    // What "Re-run Import" does: nothing while an import runs or without an import.
    void rerunImport();
    // Asks the import to restart in a task that runs to its end even when the window closes.
    static void restartImport(QPointer<ImportCoordinator> importer);
    // What the dashboard's "Retry" does: re-queues failed uploads with the back-off cleared.
    void retryFailed();
    // What the originals-cache tile's "Purge Cache" does once confirmed.
    void purgeOriginalsCache();
    // What "Use This Library with This Account" does, while another account than the library's
    // is signed in.
    void adoptCurrentAccount();

    SyncDashboard *dashboard() const { return m_dashboard; }
    QPushButton *rerunButton() const { return m_rerun; }
    QWidget *importSpinner() const { return m_spinner; }
    SettingsResultLine *importResult() const { return m_result; }
    QWidget *accountMismatchRow() const { return m_accountRow; }
    // "Sync is off: <why>", shown while the configured cloud is refused.
    QLabel *cloudRefusalLabel() const { return m_cloudRefusal; }
    QPushButton *adoptAccountButton() const { return m_adoptAccount; }
    // The server's password field while the cloud is a server; null otherwise.
    ServerPasswordRow *serverPasswordRow() const { return m_serverPassword; }

protected:
    // Each time the section comes on screen it measures the originals folder: the figure the
    // engine reports follows only its own downloads and purges, not the captures and imports
    // that fill the folder as well.
    void showEvent(QShowEvent *event) override;

private:
    // Shows why the configured cloud is not used, or hides the line when it is.
    void showCloudRefusal(const QString &reason);
    void refresh();
    void follow();

    Sources m_sources;
    SyncDashboard *m_dashboard = nullptr;
    QPushButton *m_rerun = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_cloudRefusal = nullptr;
    ServerPasswordRow *m_serverPassword = nullptr;
    SettingsResultLine *m_result = nullptr;
    QWidget *m_accountRow = nullptr;
    QPushButton *m_adoptAccount = nullptr;
    bool m_refreshQueued = false;
};

} // namespace tessaly
