/*
 * Runs each public operation as a job on the executor, so the assignment, the content inputs and
 * the cached build are touched by one job at a time and need no lock. A display request goes
 * through `build`, which compares a key of all its arguments with the last one and either returns
 * the stored items or runs the builder. Changing the content inputs or resetting drops that key,
 * so the next request builds again. Whether a build may change the remembered assignment depends
 * on the ids last passed with the content inputs.
 */
#include "Intelligence/ScreenshotClusterEngine.h"

#include <utility>

namespace tessaly {

ScreenshotClusterEngine::ScreenshotClusterEngine()
    : m_executor(QStringLiteral("ScreenshotClusterEngine"))
{
}

QCoro::Task<> ScreenshotClusterEngine::reset()
{
    return m_executor.run([this] {
        m_clusterAssignment = {};
        m_lastBuildKey.reset();
    });
}

QCoro::Task<> ScreenshotClusterEngine::updateContentInputs(ScreenshotClusterBuilder::ContentInputs inputs, QSet<QUuid> ids)
{
    return m_executor.run([this, inputs = std::move(inputs), ids = std::move(ids)]() mutable {
        if (ids == m_contentInputIDs)
            return;
        // The key holds ids and the warm flag but not the inputs themselves. Two cold builds
        // around this change could have equal keys, so the old one must go.
        m_contentInputs = std::move(inputs);
        m_contentInputIDs = std::move(ids);
        m_lastBuildKey.reset();
    });
}

QCoro::Task<ScreenshotClusterBuilder::ContentInputs> ScreenshotClusterEngine::contentInputs()
{
    return m_executor.run([this] { return m_contentInputs; });
}

QCoro::Task<std::vector<GridDisplayItem>> ScreenshotClusterEngine::displayItems(
    std::vector<Screenshot> screenshots, QString searchQuery, QSet<QUuid> liveIDs)
{
    return m_executor.run([this, screenshots = std::move(screenshots), searchQuery = std::move(searchQuery),
                              liveIDs = std::move(liveIDs)]() mutable {
        return build(std::move(screenshots), std::move(searchQuery), std::move(liveIDs));
    });
}

QCoro::Task<int> ScreenshotClusterEngine::buildCount()
{
    return m_executor.run([this] { return m_buildCount; });
}

// Must run inside an executor job, as it reads and writes the fields without a lock.
std::vector<GridDisplayItem> ScreenshotClusterEngine::build(
    std::vector<Screenshot> screenshots, QString searchQuery, QSet<QUuid> liveIDs)
{
    QSet<QUuid> ids;
    ids.reserve(qsizetype(screenshots.size()));
    for (const Screenshot &screenshot : screenshots)
        ids.insert(screenshot.id());
    // Sets are compared, so order and repeats do not matter, but a subset is not enough: with
    // inputs held for A and B, a list of only A builds cold.
    const bool isWarm = ids == m_contentInputIDs;
    BuildKey key { std::move(screenshots), std::move(searchQuery), std::move(ids), std::move(liveIDs), isWarm };
    if (m_lastBuildKey && *m_lastBuildKey == key)
        return m_lastBuildResult;

    // A cold build works on a copy, so only builds with the content at hand teach the assignment.
    ScreenshotClusterBuilder::ClusterAssignment scratch;
    // Both branches are lvalues, so a warm build binds to the member without copying it. A cold
    // build still follows earlier placements, but its new groups and its pruning of covers vanish
    // with `scratch`.
    ScreenshotClusterBuilder::ClusterAssignment &assignment = isWarm ? m_clusterAssignment : (scratch = m_clusterAssignment);
    ++m_buildCount;
    m_lastBuildResult = ScreenshotClusterBuilder::displayItems(key.screenshots, assignment, key.liveIDs,
        m_contentInputs, key.searchQuery, ScreenshotClusterBuilder::defaultMaxGap,
        ScreenshotClusterBuilder::defaultMaxSpan, ScreenshotClusterBuilder::defaultAspectTolerance,
        ScreenshotClusterBuilder::defaultMaxMembers);
    // Moved only after the build, which reads the screenshots, query and live ids out of `key`.
    m_lastBuildKey = std::move(key);
    return m_lastBuildResult;
}

} // namespace tessaly
