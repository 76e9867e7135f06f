#include "tessaly/Shell/AppServices.h"

#include "tessaly/App/AppSettings.h"

#include "Core/Logging.h"

#include <QSettings>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

namespace {
constexpr std::chrono::seconds indexerBackfillDelay { 20 };
} // namespace

void AppServices::startIndexing()
{
    VisionIndexerService *indexer = m_deps.visionIndexer;
    if (m_indexingStarted || !indexer)
        return;
    m_indexingStarted = true;
    indexer->start();
    // The indexer is looked up when the delay ends: stop() releases it and cancels this.
    m_indexerBackfill = m_clock->scheduleAfter(indexerBackfillDelay, this, [this] {
        m_indexerBackfill = {};
        if (VisionIndexerService *current = m_deps.visionIndexer) {
            // The launch's last pass: the start benchmark counts the program at rest after it.
            qCInfo(lcLaunch) << "indexing: launch's delayed backfill asked for";
            [[maybe_unused]] auto backfill = current->backfill(false);
        }
    });
    indexer->installSpotlightReindexHandlers();
    if (!m_appSettings->defaults().value(QStringLiteral("spotlight.namedIndexReDonated"), false).toBool())
        indexer->redonateNamedIndexOnce();
}

} // namespace tessaly
