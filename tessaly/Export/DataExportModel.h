#pragma once

#include "Core/CancellationToken.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

class Clock;
class ZipArchiveWriter;

// The library as the export reads it: every screenshot oldest first (trashed and private ones
// included) without those shared with the user for viewing only, and how many those were.
struct DataExportSelection {
    std::vector<Screenshot> screenshots;
    int64_t viewOnlyNotExportedCount = 0;
};

// What the export asks of the sync engine: the screenshot's full-resolution original on this
// machine, fetched from the cloud when needed; nothing when it cannot be had. Never throws.
class DataExportOriginalSource {
public:
    virtual ~DataExportOriginalSource() = default;
    virtual QCoro::Task<std::optional<QString>> fetchOriginalIfNeeded(Screenshot screenshot) = 0;
};

// One export of the whole library into a ZIP archive, and the phase it has reached: the model
// behind the export sheet. It runs at most one export; exporting again takes a new model.
// Main thread; the file work runs on the thread pool, one step at a time.
class DataExportModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { preparing, exporting, recoveringOriginals, completed, failed, cancelled };
        Kind kind = Kind::preparing;
        int64_t done = 0; // exporting, recoveringOriginals
        int64_t total = 0; // exporting, recoveringOriginals
        bool fetchingFromCloud = false; // exporting
        QString fileURL; // completed: the archive's path
        int64_t originalsUnavailable = 0; // completed
        QString message; // failed: shown to the user as it is

        static Phase preparing() { return {}; }
        static Phase exporting(int64_t done, int64_t total, bool fetchingFromCloud)
        {
            return { Kind::exporting, done, total, fetchingFromCloud, {}, 0, {} };
        }
        static Phase recoveringOriginals(int64_t done, int64_t total)
        {
            return { Kind::recoveringOriginals, done, total, false, {}, 0, {} };
        }
        static Phase completed(QString fileURL, int64_t originalsUnavailable)
        {
            return { Kind::completed, 0, 0, false, std::move(fileURL), originalsUnavailable, {} };
        }
        static Phase failed(QString message)
        {
            return { Kind::failed, 0, 0, false, {}, 0, std::move(message) };
        }
        static Phase cancelled() { return { Kind::cancelled, 0, 0, false, {}, 0, {} }; }

        bool isRunning() const
        {
            return kind == Kind::preparing || kind == Kind::exporting || kind == Kind::recoveringOriginals;
        }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    struct Inputs {
        // The library's export list (ScreenshotStore::fetchAllForExport); throws its errors.
        std::function<QCoro::Task<DataExportSelection>()> exportableScreenshots;
        // The sync engine; without it nothing is fetched from the cloud.
        std::shared_ptr<DataExportOriginalSource> syncEngine;
        QString appVersion;
        QString buildNumber;
        QString deviceModel;
        QString osVersion;
        // The private folder the archive is written into (created 0700, nothing else swept).
        QString exportsFolder;
        Clock *clock = nullptr; // the system clock when unset
        // How the archive is written; tests inject a failing disk (ZipArchiveWriter::WriteFunction).
        std::function<std::unique_ptr<ZipArchiveWriter>(const QString &path)> makeWriter;
        // How many screenshots are made ready (rendered) ahead of the writer; 0 chooses from the
        // processor count, 1 handles one screenshot at a time. The archive is the same either way.
        size_t readyAhead = 0;
    };

    explicit DataExportModel(QObject *parent = nullptr);
    // Cancels a run still under way, which then removes its unfinished archive.
    ~DataExportModel() override;

    const Phase &phase() const { return m_phase; }
    // Notifies only when the value changes.
    void setPhase(const Phase &phase);
    bool hasStarted() const { return m_started; }

    // Starts the export unless this model already started one.
    void start(Inputs inputs);
    // Asks the run to stop at its next check; it then ends in `cancelled`. Nothing after it ended.
    void cancel();

    // The run: publishes intermediate phases through `publish` and returns the final one
    // (completed, failed or cancelled). Never throws.
    static QCoro::Task<Phase> performExport(
        Inputs inputs, std::function<void(const Phase &)> publish, CancellationToken cancellation);

Q_SIGNALS:
    void phaseChanged(const tessaly::DataExportModel::Phase &phase);

private:
    Phase m_phase;
    bool m_started = false;
    CancellationToken m_cancellation;
};

} // namespace tessaly
