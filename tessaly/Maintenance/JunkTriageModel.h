#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <vector>

namespace tessaly {

class ScreenshotStore;

// The junk triage: gathers the finder's proposals from the library, preselects the older copies
// and moves what the user confirms to the Trash, one screenshot at a time. Nothing is kept
// between scans. Main thread; the search itself runs on the thread pool.
class JunkTriageModel : public QObject {
    Q_OBJECT
public:
    struct Entry {
        Screenshot shot;
        QString reason;
        const QUuid &id() const { return shot.id(); }
    };
    struct MoveResult {
        int moved = 0;
        int failed = 0;
        friend bool operator==(const MoveResult &, const MoveResult &) = default;
    };

    // The telemetry source of the store's per-screenshot event.
    static constexpr auto trashSourceLabel = "other";

    explicit JunkTriageModel(ScreenshotStore &store, QObject *parent = nullptr);
    ~JunkTriageModel() override;

    ScreenshotStore &store() const { return m_store; }
    const std::vector<Entry> &junkTriageRows() const { return m_rows; }
    const QSet<QUuid> &junkTriageSelection() const { return m_selection; }
    bool isAestheticsScoringPending() const { return m_scoringPending; }

    // Rebuilds rows and selection from the library (a failed read leaves none), then the
    // pending-scoring flag. The default selection is every older copy.
    QCoro::Task<> loadJunkTriage();
    // Moves the selection as it stands now, each screenshot on its own; the moved rows leave,
    // the others stay listed and selected.
    QCoro::Task<MoveResult> trashSelectedJunk();

    // Flips one row's selection; ids that are not listed are ignored.
    void toggle(const QUuid &id);

Q_SIGNALS:
    // Any of the state changed; the finer signals below come first where they apply.
    void changed();
    // The rows were replaced (a scan) or shrank (a move); the selection may have changed too.
    void rowsReplaced();
    // One row's selection flipped.
    void selectionToggled(const QUuid &id);

private:
    ScreenshotStore &m_store;
    std::vector<Entry> m_rows;
    QSet<QUuid> m_selection;
    bool m_scoringPending = false;
};

} // namespace tessaly
