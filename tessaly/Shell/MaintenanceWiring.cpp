/*
 * Creates the junk triage and data export presenters and hands them their surroundings as
 * callbacks. start() must run before either open call, and neither may follow takeDown(), which
 * destroys the presenters. The callbacks look up the services and the settings windows when they
 * run, so start() can come before the services exist.
 */
#include "tessaly/Shell/MaintenanceWiring.h"

#include "tessaly/Export/DataExportPresenter.h"
#include "tessaly/Maintenance/JunkTriagePresenter.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/LibraryExportInputs.h"
#include "tessaly/Shell/SettingsWiring.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

namespace tessaly {

namespace {
// The export's outcome in the design's green or red, after its symbol in the same colour.
void lookOfOutcome(DataExportPresenter::Dependencies &deps)
{
    // A cancelled export takes the secondary colour here and an empty pixmap below, so it looks
    // like neither a success nor an error.
    deps.look.colour = [](DataExportProgressView::Outcome outcome) {
        using Outcome = DataExportProgressView::Outcome;
        return outcome == Outcome::completed ? AppColor::green()
            : outcome == Outcome::failed     ? AppColor::red()
                                             : AppColor::secondary();
    };
    deps.look.symbol
        = [](DataExportProgressView::Outcome outcome, const QColor &colour, int size, qreal ratio) {
              using Outcome = DataExportProgressView::Outcome;
              if (outcome == Outcome::cancelled)
                  return QPixmap();
              // Any outcome but completed gets the error badge here, so a new outcome needs its
              // own test above. The lambda's return type is deduced, so both returns must be
              // QPixmap.
              return symbolIconTinted(
                  outcome == Outcome::completed ? SymbolIcon::checkmarkCircleFill : SymbolIcon::errorBadge,
                  colour, size, ratio);
          };
}
} // namespace

MaintenanceWiring::MaintenanceWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings)
    : m_app(app)
    , m_parts(parts)
    , m_settings(settings)
{
}

MaintenanceWiring::~MaintenanceWiring() = default;

void MaintenanceWiring::start()
{
    // Becomes null once the application object is gone; the callbacks that capture it test it
    // before they touch m_parts or m_settings.
    QPointer<TrayApplication> self = &m_app;
    JunkTriagePresenter::Dependencies junkDeps;
    junkDeps.isFeatureEnabled = m_parts.env.isFeatureEnabled;
    junkDeps.present = [self, this](QWidget *window) {
        if (self)
            m_settings.windows()->trackRegularWindow(window);
    };
    // Must see the dependencies before they are moved into the presenter.
    m_parts.hooks.record(junkDeps);
    m_junkTriage = std::make_unique<JunkTriagePresenter>(std::move(junkDeps));
    DataExportPresenter::Dependencies exportDeps;
    exportDeps.inputs = [self, this]() -> std::optional<DataExportModel::Inputs> {
        if (!self || !m_parts.services)
            return std::nullopt;
        // The fetcher is looked up at each download through a QPointer, so an export still running
        // after the services are gone gets null and not a dangling pointer.
        return LibraryExportInputs::make(m_parts.services->store(),
            [services = QPointer<AppServices>(m_parts.services.get())]() -> FeedOriginalFetcher * {
                return services ? services->feedOriginalFetcher() : nullptr;
            });
    };
    exportDeps.present = [self, this](QWidget *window) {
        if (self)
            m_settings.windows()->trackRegularWindow(window);
    };
    // Asked for from Settings, the export is a sheet of the settings window; from the tray menu
    // it stands alone.
    exportDeps.parentWindow = [self, this]() -> QWidget * {
        QWidget *settings = self ? m_settings.windows()->settingsWindow() : nullptr;
        // A settings window that exists but is hidden counts as none.
        return settings && settings->isVisible() ? settings : nullptr;
    };
    lookOfOutcome(exportDeps);
    m_parts.hooks.record(exportDeps);
    m_dataExport = std::make_unique<DataExportPresenter>(std::move(exportDeps));
}

void MaintenanceWiring::openJunkTriage(ScreenshotStore *store)
{
    m_junkTriage->open(store);
}

void MaintenanceWiring::openDataExport()
{
    m_dataExport->open();
}

void MaintenanceWiring::takeDown()
{
    // The presenters' callbacks refer to the parts and the settings wiring, so this has to run
    // while those still exist.
    m_junkTriage.reset();
    m_dataExport.reset();
}

} // namespace tessaly
