#include "tessaly/Maintenance/JunkTriageModel.h"

#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Maintenance/JunkCandidateFinder.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

namespace tessaly {

JunkTriageModel::JunkTriageModel(ScreenshotStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

JunkTriageModel::~JunkTriageModel()
{
    // Thousands of records freed on the main thread would hold it as the window closes.
    if (m_rows.empty())
        return;
    [[maybe_unused]] auto freeing = runDetached(TaskPriority::background, [rows = std::move(m_rows)] {});
}

QCoro::Task<> JunkTriageModel::loadJunkTriage()
{
    QPointer<JunkTriageModel> self(this);
    // Both reads go to the database's own threads at once; the search waits only for the rows.
    QCoro::Task<bool> unscored = m_store.hasUnscoredScreenshots();
    QCoro::Task<std::vector<Screenshot>> fetching = m_store.fetchAllForJunkTriage();
    std::vector<Screenshot> library = co_await fetching;
    if (!self)
        co_return;
    // The rows and the selection are made on the pool too, and come back behind a pointer: a
    // future hands its result out by copy, and thousands of records copied (or freed) on the main
    // thread would hold it for a noticeable time.
    struct Scan {
        std::vector<Entry> rows;
        QSet<QUuid> selection;
    };
    QFuture<std::shared_ptr<Scan>> searching
        = runDetached(TaskPriority::utility, [library = std::move(library)]() mutable {
              auto scan = std::make_shared<Scan>();
              std::vector<JunkCandidateFinder::Candidate> found
                  = JunkCandidateFinder::candidates(std::move(library));
              scan->rows.reserve(found.size());
              for (JunkCandidateFinder::Candidate &candidate : found) {
                  if (candidate.isDuplicate)
                      scan->selection.insert(candidate.shot.id());
                  scan->rows.push_back({ std::move(candidate.shot), std::move(candidate.reason) });
              }
              return scan;
          });
    std::shared_ptr<Scan> scan = co_await searching;
    if (!self)
        co_return;
    auto previous = std::make_shared<std::vector<Entry>>(std::exchange(m_rows, std::move(scan->rows)));
    m_selection = std::move(scan->selection);
    [[maybe_unused]] auto freeing
        = runDetached(TaskPriority::background, [previous = std::move(previous)] {});
    Q_EMIT rowsReplaced();
    Q_EMIT changed();
    const bool pending = co_await unscored;
    if (!self)
        co_return;
    m_scoringPending = pending;
    Q_EMIT changed();
}

QCoro::Task<JunkTriageModel::MoveResult> JunkTriageModel::trashSelectedJunk()
{
    QPointer<JunkTriageModel> self(this);
    ScreenshotStore *store = &m_store;
    const QSet<QUuid> attempted = m_selection;
    QSet<QUuid> moved;
    for (const QUuid &id : attempted) {
        const bool trashed = co_await store->trash(id, QLatin1String(trashSourceLabel), true);
        if (!self)
            co_return MoveResult { int(moved.size()), int(attempted.size() - moved.size()) };
        if (trashed)
            moved.insert(id);
    }
    std::erase_if(m_rows, [&moved](const Entry &entry) { return moved.contains(entry.shot.id()); });
    m_selection.subtract(moved);
    if (!moved.isEmpty()) {
        Q_EMIT rowsReplaced();
        Q_EMIT changed();
    }
    co_return MoveResult { int(moved.size()), int(attempted.size() - moved.size()) };
}

void JunkTriageModel::toggle(const QUuid &id)
{
    if (m_selection.remove(id)) {
        Q_EMIT selectionToggled(id);
        Q_EMIT changed();
        return;
    }
    const bool listed = std::any_of(
        m_rows.begin(), m_rows.end(), [&id](const Entry &entry) { return entry.shot.id() == id; });
    if (!listed)
        return;
    m_selection.insert(id);
    Q_EMIT selectionToggled(id);
    Q_EMIT changed();
}

} // namespace tessaly
