#pragma once

#include "Core/Clock.h"
#include "Core/Debouncer.h"
#include "Persistence/AppDatabase.h"
#include "WidgetShared/WidgetSnapshot.h"
#include "WidgetShared/WidgetSnapshotStore.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace tessaly {

class SqlObservation;

// Keeps the widget's snapshot ("<library>/AppGroup/Widget/snapshot.json" and its thumbnails)
// in step with the library: one at start, then one after each change of the library's counts or
// newest rows, a quiet period after the last of a burst. A snapshot whose content equals the
// last one written is not written again.
//
// `recent` holds the six newest live, non-private screenshots; each thumbnail is the stored
// thumbnail as others may see it (redactions flattened onto it), scaled to at most 360 pixels,
// as JPEG; a screenshot whose annotations cannot be read gets no picture. A thumbnail's file name
// carries the screenshot's revision, so an edit (a new redaction) changes the snapshot and the
// widget never keeps an older picture.
//
// Main thread; the pictures and the files are made on a worker.
class WidgetSnapshotProducer : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<AppDatabase> database;
        Clock *clock = nullptr;
        // The confirmed library limit, if any: rows beyond it are not shown.
        std::optional<int64_t> libraryCap;
        // Whether a sync engine runs: only then does anything wait to be synchronised.
        bool countsPendingSync = false;
    };

    static constexpr std::chrono::seconds quietPeriod { 2 };
    static constexpr int recentCount = 6;
    static constexpr int thumbnailEdge = 360;
    // Looks for missing pictures, one quiet period apart; the snapshot is written again when one
    // of them has come.
    static constexpr int pictureRetries = 3;

    explicit WidgetSnapshotProducer(Inputs inputs, QObject *parent = nullptr);
    ~WidgetSnapshotProducer() override;

    // Observes the library; its first counts give the first snapshot at once.
    void start();

    // The snapshot of these rows and counts, and its thumbnails (worker thread).
    static WidgetSnapshot snapshotOf(const std::vector<Screenshot> &rows,
        const AppDatabase::SourceCounts &counts, int64_t pendingSync, const QDateTime &now);
    static WidgetSnapshotStore::Thumbnails thumbnailsOf(
        const std::vector<Screenshot> &rows, const std::vector<WidgetShotRef> &refs);
    // "<UUID>-<revision digest>.jpg".
    static QString thumbnailFileName(const Screenshot &row);

Q_SIGNALS:
    // A snapshot was written, or found equal to the last one and left.
    void snapshotWritten();
    void snapshotUnchanged();

private:
    // produce() runs produceOnce() until no change came in meanwhile.
    QCoro::Task<> produce();
    QCoro::Task<> produceOnce();
    void libraryChanged();
    void lookAgainForPictures(int missingPictures);

    Inputs m_inputs;
    Debouncer m_debouncer;
    std::unique_ptr<SqlObservation> m_countsObservation;
    std::unique_ptr<SqlObservation> m_windowObservation;
    std::unique_ptr<SqlObservation> m_pendingObservation;
    std::optional<AppDatabase::SourceCounts> m_counts;
    int64_t m_pendingSync = 0;
    std::optional<size_t> m_writtenFingerprint;
    // Of the snapshot on disk.
    int m_writtenPictures = 0;
    int m_pictureRetries = 0;
    bool m_lookForPictures = false;
    bool m_producing = false;
    bool m_produceAgain = false;
};

} // namespace tessaly
