#pragma once

#include "Core/SerialExecutor.h"
#include "Intelligence/GridDisplayItem.h"
#include "Intelligence/ScreenshotClusterBuilder.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tessaly {

// A caching front to the remembering stack builder: an unchanged call returns the previous items
// without building, and the remembered assignment learns only from warm builds (those for which
// the owner supplied content inputs for exactly the screenshots built). An actor: every
// operation runs on its own serial executor, one at a time.
class ScreenshotClusterEngine {
public:
    ScreenshotClusterEngine();

    // Forgets the assignment and the cached key; content inputs and the last result stay.
    QCoro::Task<> reset();
    // Takes the inputs only when `ids` differs from the set held, and then forces a rebuild.
    QCoro::Task<> updateContentInputs(ScreenshotClusterBuilder::ContentInputs inputs, QSet<QUuid> ids);
    QCoro::Task<ScreenshotClusterBuilder::ContentInputs> contentInputs();
    QCoro::Task<std::vector<GridDisplayItem>> displayItems(
        std::vector<Screenshot> screenshots, QString searchQuery, QSet<QUuid> liveIDs);

    // How many times the builder has run, for tests that tell a cached answer from a build.
    QCoro::Task<int> buildCount();

private:
    struct BuildKey {
        std::vector<Screenshot> screenshots;
        QString searchQuery;
        QSet<QUuid> contentInputIDs;
        QSet<QUuid> liveIDs;
        bool isWarm = false;
        friend bool operator==(const BuildKey &, const BuildKey &) = default;
    };

    std::vector<GridDisplayItem> build(std::vector<Screenshot> screenshots, QString searchQuery, QSet<QUuid> liveIDs);

    ScreenshotClusterBuilder::ClusterAssignment m_clusterAssignment;
    ScreenshotClusterBuilder::ContentInputs m_contentInputs;
    QSet<QUuid> m_contentInputIDs;
    std::optional<BuildKey> m_lastBuildKey;
    std::vector<GridDisplayItem> m_lastBuildResult;
    int m_buildCount = 0;
    SerialExecutor m_executor; // last member: destroyed (drained) first
};

} // namespace tessaly
