#include "tessaly/Shell/AppServices.h"

#include "Core/Logging.h"
#include "tessaly/Shell/WidgetActionDrain.h"
#include "tessaly/Shell/WidgetSnapshotProducer.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcWidgetRoot, "widget")

// ---- the widget's side of the app group ---------------------------------------------------

void AppServices::startWidgetExchange()
{
    // Tests of the root that do not ask for it keep the shared folder untouched.
    if (m_deps.isTestHost || !m_store || !m_database || m_widgetSnapshots)
        return;
    WidgetSnapshotProducer::Inputs inputs;
    inputs.database = m_database;
    inputs.clock = m_clock;
    if (m_store->libraryCapConfirmed())
        inputs.libraryCap = m_store->libraryCap();
    inputs.countsPendingSync = m_deps.syncEngine != nullptr;
    m_widgetSnapshots = std::make_unique<WidgetSnapshotProducer>(std::move(inputs));
    m_widgetSnapshots->start();

    m_widgetActions = std::make_unique<WidgetActionDrain>(static_cast<WidgetActionPerformer &>(*this));
    m_widgetActions->start();
}

void AppServices::importScreenshots()
{
    ImportCoordinatorService *importer = m_deps.importCoordinator;
    if (!importer) {
        qCWarning(lcWidgetRoot) << "widget action import skipped: no import in this program";
        return;
    }
    // A restart scans the screenshot folders again from the start; an import that has not
    // started yet (onboarding still open) starts with the onboarding's end as before.
    if (!importer->started()) {
        qCInfo(lcWidgetRoot) << "widget action import: the import has not started yet";
        return;
    }
    [[maybe_unused]] auto restarting = importer->requestRestart();
}

bool AppServices::canStartScrollingCapture() const
{
    return bool(m_deps.startScrollingCapture);
}

void AppServices::startScrollingCapture()
{
    m_deps.startScrollingCapture();
}

} // namespace tessaly
