#pragma once

#include "Ingestion/IngestedScreenshot.h"
#include "Ingestion/ScreenshotFileSource.h"
#include "Platform/Thermal/ThermalState.h"
#include "tessaly/Import/OrderedTurns.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/IndexingServices.h"
#include "tessaly/Store/LibraryWipeServices.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace tessaly {

class Clock;

class PowerStateSource;
class ScreenshotStore;
class ThermalStateSource;


// Keeps the library fed with the desktop's own screenshots: owns one running screenshot source
// at a time, hands every file it delivers to the file store (classified by SourceClassifier),
// turns the source's progress into counters for the interface, closes each scan with a summary,
// telemetry and the library-limit enforcement, and nudges the indexer. It also imports the files
// the user opens or drops (importFiles).
//
// Main thread. Callbacks of a source carry the session token of the start that made them and
// are ignored once a restart began a newer session.
class ImportCoordinator : public QObject,
                          public ImportCoordinatorService,
                          public ImportCoordinatorControl,
                          public OpenedFilesImporter {
    Q_OBJECT
public:
    struct Dependencies {
        ScreenshotStore *store = nullptr;
        FileStore *fileStore = nullptr;
        Clock *clock = nullptr;
        // The program's settings: the backfill cursor and the folder grant live here.
        QSettings *settings = nullptr;
        // Holds files back while the machine runs hot; none = never held.
        ThermalStateSource *thermal = nullptr;
        // On battery or in the power-saving profile files come more slowly, and in the
        // power-saving profile no launch backfill starts; none = mains power.
        PowerStateSource *power = nullptr;
        // True while onboarding holds background work back; unset = never.
        std::function<bool()> isOnboardingPacingEngaged;
        // Makes the source of each session; a ScreenshotFolderSource over the clock and settings when unset.
        std::function<std::unique_ptr<ScreenshotFileSource>()> makeSource;
        // Takes each file of the source in place of the file store's ingest (tests); unset: the
        // file store. The item's commitTurn is to be awaited before anything is stored.
        std::function<QCoro::Task<FileStore::IngestOutcome>(IngestedScreenshot, Screenshot::Source)> ingest;
    };

    struct ImportSummary {
        int64_t newCount = 0;
        int64_t scannedCount = 0;
        QDateTime finishedAt;
    };

    static constexpr auto folderGrantKey = "screenshotFolderBookmark";
    static constexpr int backfillKickEvery = 200;
    static constexpr std::chrono::milliseconds mirrorInterval { 80 };
    // The pauses before each file: while onboarding paces background work, and while the
    // machine is warm (fair) or saves energy.
    static constexpr std::chrono::milliseconds onboardingPause { 250 };
    static constexpr std::chrono::milliseconds warmPause { 200 };

    explicit ImportCoordinator(Dependencies dependencies, QObject *parent = nullptr);
    ~ImportCoordinator() override;

    // "halvrn7.tessaly.import".
    static const QLoggingCategory &logger();

    // ---- ImportCoordinatorService / ImportCoordinatorControl -----------------------------
    bool started() const override { return m_started; }
    bool initialScanComplete() const override { return m_initialScanComplete; }
    // Starts a new session and a new source; the caller checks started() first.
    QCoro::Task<> start() override { return startSource(); }
    QCoro::Task<> startSource();
    QCoro::Task<> requestRestart() override;
    QCoro::Task<> stop() override;
    VisionIndexerService *visionIndexer() const override { return m_visionIndexer; }
    void setVisionIndexer(VisionIndexerService *indexer) override { m_visionIndexer = indexer; }
    void setOnSystemScreenshotIngested(std::function<void()> callback) override
    {
        m_onSystemScreenshotIngested = std::move(callback);
    }

    // ---- the user's folder grant ----------------------------------------------------------
    // Follows this folder instead of the desktop's screenshot folders from the next start;
    // false when it is no folder. Clearing it returns to the desktop's folders.
    bool grantFolder(const QString &path);
    void clearFolderGrant();

    // ---- OpenedFilesImporter ----------------------------------------------------------------
    // Reads and ingests each file in turn (a folder counts as one unreadable file); counts new,
    // duplicate and failed files. Never throws.
    QCoro::Task<Counts> importFiles(QList<QUrl> files) override;

    // ---- observable state (progressChanged) ---------------------------------------------
    ScreenshotFileSource *source() const { return m_source.get(); }
    bool isImporting() const { return m_isImporting; }
    int importScanned() const { return m_importScanned; }
    int beyondLimitSkipped() const { return m_beyondLimitSkipped; }
    int importPlanned() const { return m_importPlanned; }
    std::optional<QDateTime> lastStartedAt() const { return m_lastStartedAt; }
    std::optional<ImportSummary> lastImportSummary() const { return m_lastImportSummary; }
    std::exception_ptr lastError() const { return m_lastError; }
    bool authDenied() const { return m_authDenied; }
    void setAuthDenied(bool value);
    std::optional<int64_t> preImportDBCount() const { return m_preImportDBCount; }
    int importSessionToken() const { return m_importSessionToken; }

Q_SIGNALS:
    void progressChanged();

private:
    QCoro::Task<> onNew(int token, IngestedScreenshot item);
    QCoro::Task<> handleScanComplete(int token, bool isInitial);
    QCoro::Task<> waitForIngestHeadroom();
    // The thermal state as the followed monitor last gave it.
    ThermalState readThermalState() const;
    bool isLowPowerMode() const;
    QCoro::Task<FileStore::IngestOutcome> ingest(IngestedScreenshot item);
    // What follows one file's ingest: counters, the import window, the progress mirror.
    void afterIngest(int token, int position, FileStore::IngestOutcome outcome);
    QCoro::Task<std::optional<int64_t>> readLiveRowCount();
    QCoro::Task<> runRestartLoop();
    void closeImportWindow();
    // Stops and drops the source, clears started and closes an open import window.
    void dropSource();
    void scheduleLibraryLimitEnforcement();
    QCoro::Task<> runLibraryLimitEnforcement(quint64 generation);
    void raiseImportScanned(int position);
    bool isCurrent(int token) const { return token == m_importSessionToken; }
    bool onboardingPacing() const { return m_deps.isOnboardingPacingEngaged && m_deps.isOnboardingPacingEngaged(); }
    void kickIndexer(bool force);
    QCoro::Task<> runBackfillKick();

    Dependencies m_deps;
    std::unique_ptr<ScreenshotFileSource> m_source;
    bool m_started = false;
    bool m_restartRunning = false;
    bool m_restartRequested = false;
    quint64 m_capEvictionGeneration = 0;
    int m_capEvictionRunning = 0; // enforcement tasks still running
    VisionIndexerService *m_visionIndexer = nullptr;
    bool m_isImporting = false;
    int m_importScanned = 0;
    int m_beyondLimitSkipped = 0;
    int m_importPlanned = 0;
    int m_beyondLimitCounter = 0;
    std::optional<QDateTime> m_lastStartedAt;
    std::optional<ImportSummary> m_lastImportSummary;
    std::exception_ptr m_lastError;
    bool m_authDenied = false;
    std::optional<int64_t> m_preImportDBCount = 0;
    int m_importSessionToken = 0;
    bool m_initialScanComplete = false;
    int m_scannedCounter = 0;
    int m_sessionScannedCounter = 0;
    // Files arriving after the initial scan are counted from the first of them on
    // (importScanned = m_sessionScannedCounter - m_runBase), while their run is open.
    int m_runBase = 0;
    bool m_liveRunOpen = false;
    int m_insertedCounter = 0;
    int m_backfillKickCounter = 0;
    bool m_backfillKickInFlight = false;
    bool m_windowOpened = false;
    std::chrono::milliseconds m_mirrorThrottle { 0 };
    int m_launchBackfillPassCount = 0;
    std::function<void()> m_onSystemScreenshotIngested;
    quint64 m_thermalNotices = 0;
    // The source hands over a few files at once. They pass the headroom wait one after another
    // in the order they came (so the pauses and a hot machine hold each file as before), and
    // store their rows and count in that order too, while their reading, hashing and thumbnails
    // overlap. Each file takes one ticket of both.
    OrderedTurns m_headroomTurns;
    OrderedTurns m_storeTurns;

Q_SIGNALS:
    void restartFinished();
    void capEvictionFinished();
    void thermalNoticed();
};

} // namespace tessaly
