#pragma once

#include "Intelligence/LiveTextAnalysis.h"

#include <QCache>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// The analyses of the few most recently previewed screenshots, so that a screenshot previewed
// again shows Live Text without a new analysis. Memory only; used on the main thread only.
class LiveTextAnalysisCache {
public:
    static constexpr int countLimit = 5;
    static constexpr qsizetype totalCostLimit = 20971520; // 20 MiB
    static constexpr qsizetype entryCost = 4194304; // a fixed estimate, 4 MiB

    LiveTextAnalysisCache();

    // The one instance, created on first use.
    static LiveTextAnalysisCache &shared();

    // The screenshot's canonical id, a hyphen, and its last edit as seconds since 1970 written as
    // a decimal number with at least one decimal place ("0.0" when never edited): an edit
    // leads to a new key.
    static QString key(const QUuid &id, const std::optional<QDateTime> &editedAt);

    std::shared_ptr<const LiveTextAnalysis> object(const QString &key) const;
    void setObject(const QString &key, std::shared_ptr<const LiveTextAnalysis> analysis);
    int count() const { return int(m_cache.count()); }

private:
    // The cache owns a holder per entry; the analysis itself may outlive its eviction while shown.
    QCache<QString, std::shared_ptr<const LiveTextAnalysis>> m_cache;
};

} // namespace tessaly
