// Generated names, language-model resets and stack names.

#include "tessaly/Store/ScreenshotStore.h"

#include "Intelligence/GridDisplayItem.h"

#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Intelligence/ScreenshotCluster.h"

#include <QStringList>

#include <algorithm>
#include <span>

namespace tessaly {

// Writes the row first and touches the loaded copies only if the database reports a change. False
// covers a failed write, an unchanged row and a store destroyed during the wait; in the last case
// the row may still have been written.
QCoro::Task<bool> ScreenshotStore::setGeneratedName(
    QUuid id, std::optional<QString> name, int64_t revision, std::optional<int64_t> contentRevision)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    bool changed = false;
    try {
        auto write = database->setGeneratedName(id, contentRevision, name, revision);
        changed = co_await write;
    } catch (...) {
        co_return false;
    }
    if (!self || !changed)
        co_return false;
    mutateLoadedScreenshot(id, [&name, revision](Screenshot &s) {
        s.generatedName = name;
        s.generatedNameRevision = revision;
    });
    if (hooks.onUpdated)
        hooks.onUpdated(id);
    co_return true;
}

// Raises the row's content revision, then drops the generated name and summary from the loaded
// copy and asks for new ones through onForceRecompute. An empty revision from the database ends it
// with false and no hook.
QCoro::Task<bool> ScreenshotStore::recomputeAI(QUuid id)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    std::optional<int64_t> revision;
    try {
        auto bump = database->bumpContentRevision(id);
        revision = co_await bump;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote()
                << QStringLiteral("recomputeAI %1 failed: %2")
                       .arg(shortID(id), errorDescription(std::current_exception()));
        co_return false;
    }
    if (!self || !revision)
        co_return false;
    const int64_t newRevision = *revision;
    mutateLoadedScreenshot(id, [newRevision](Screenshot &s) {
        // The loaded copy takes the revision the database returned rather than counting up by
        // itself, so the two cannot drift apart.
        s.contentRevision = newRevision;
        s.generatedName.reset();
        s.generatedNameRevision = 0;
        s.aiSummary.reset();
        s.aiSummaryRevision = 0;
    });
    if (hooks.onForceRecompute)
        hooks.onForceRecompute(id);
    co_return true;
}

// The set is taken by value because the coroutine still needs it after the await, when a caller's
// own set could be gone.
QCoro::Task<> ScreenshotStore::clearGeneratedNames(QSet<QUuid> ids)
{
    if (ids.isEmpty())
        co_return;
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    std::vector<QString> idTexts;
    idTexts.reserve(size_t(ids.size()));
    for (const QUuid &id : ids)
        idTexts.push_back(uuidText(id));
    try {
        auto write = database->dbWriter().write([idTexts](SqlConnection &db) {
            // An SQL statement accepts a limited number of bound values, so the ids go in slices,
            // all inside one write. The min shortens the last slice: with slices of 100, 250 ids
            // run as 100, 100 and 50.
            for (size_t start = 0; start < idTexts.size(); start += clearGeneratedNamesChunk) {
                const size_t count = std::min(clearGeneratedNamesChunk, idTexts.size() - start);
                SqlStatement statement = db.prepare(QStringLiteral(
                    "UPDATE \"screenshot\" SET \"generatedName\" = NULL, \"generatedNameRevision\" = 0 "
                    "WHERE \"id\" IN (%1)")
                                                        .arg(SqlStatement::placeholders(int(count))));
                statement.bindRange(1, std::span<const QString>(idTexts.data() + start, count));
                statement.execute();
            }
        });
        co_await write;
    } catch (...) {
        if (self)
            qCCritical(logger()).noquote() << QStringLiteral("clearGeneratedNames (%1 ids) failed: %2")
                                                  .arg(ids.size())
                                                  .arg(errorDescription(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;

    // Clears the names in place and reports whether the list held any of the ids, so a list
    // without a match sends no signal. The three lists hold their own copies of a row, so each
    // needs its own pass.
    const auto clearIn = [&ids](std::vector<Screenshot> &list) {
        bool changed = false;
        for (Screenshot &s : list) {
            if (!ids.contains(s.id()))
                continue;
            s.generatedName.reset();
            s.generatedNameRevision = 0;
            changed = true;
        }
        return changed;
    };
    if (clearIn(m_screenshots))
        Q_EMIT screenshotsChanged();
    if (clearIn(m_loadedPageItems))
        Q_EMIT loadedPageItemsChanged();
    if (clearIn(m_allLoaded)) {
        Q_EMIT allLoadedChanged();
        // The revision rises only when m_allLoaded held one of the ids.
        setAllLoadedRevision(m_allLoadedRevision + 1);
    }
}

// Asks only for clusters whose key has no name yet, and returns at once. The candidates hold what
// the task needs, so the caller's list may go away afterwards.
void ScreenshotStore::requestGroupNames(const std::vector<ScreenshotCluster> &clusters)
{
    std::vector<GroupNamingCandidate> candidates;
    for (const ScreenshotCluster &cluster : clusters) {
        if (!m_groupNames.contains(cluster.groupKey))
            candidates.push_back({ cluster.groupKey, cluster.memberScreenshots });
    }
    if (candidates.empty() || !m_services.groupNamingService)
        return;
    // Nothing waits for the names: the task keeps itself alive until the service answers.
    runGroupNaming(m_services.groupNamingService, std::move(candidates), QPointer<ScreenshotStore>(this));
}

// Picks the unnamed clusters out of a mixed grid and leaves the rest to the other overload.
// Without a naming service it returns before copying any cluster.
void ScreenshotStore::requestGroupNames(const std::vector<GridDisplayItem> &items)
{
    if (!m_services.groupNamingService)
        return;
    std::vector<ScreenshotCluster> unnamed;
    for (const GridDisplayItem &item : items) {
        if (item.isCluster() && !m_groupNames.contains(item.clusterValue().groupKey))
            unnamed.push_back(item.clusterValue());
    }
    requestGroupNames(unnamed);
}

// Works through the store pointer passed in, which may become null while the service answers; the
// names are then dropped.
QCoro::Task<> ScreenshotStore::runGroupNaming(GroupNamingService *service,
    std::vector<GroupNamingCandidate> candidates, QPointer<ScreenshotStore> store)
{
    auto naming = service->nameGroups(std::move(candidates));
    const QHash<QString, QString> names = co_await naming;
    if (names.isEmpty() || !store)
        co_return;
    // The current names are read after the wait, so names that landed meanwhile survive the merge.
    // For a key present in both, the new answer wins.
    QHash<QString, QString> merged = store->groupNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    store->setGroupNames(std::move(merged));
}

} // namespace tessaly
