#pragma once

#include "tessaly/Progress/ActivityProgressSource.h"
#include "tessaly/Services/OpenRequestHandler.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>

namespace tessaly {

class AppServices;
class ImportCoordinator;
class ScreenshotStore;
class UploadProgressSource;

// The pieces the tray application uses to connect the history panel and the open requests to
// the library: where a linked screenshot stands, the refresh button's re-read, the progress the
// panel's strip reports, and when the pointer has left the panel and its screen edge. Main thread.
struct TrayPanelWiring {
    // Reads the screenshot from the library: live and not private opens; a private, trashed or
    // unknown one (or no library yet) does not.
    static QCoro::Task<OpenRequestHandler::Openable> openableInLibrary(
        QPointer<ScreenshotStore> store, QUuid id);
    // The refresh button: fetches changes when a sync engine runs, then re-reads the feed's window
    // from the library and returns once that read has ended.
    static QCoro::Task<> refreshLibrary(QPointer<AppServices> services);
    // The models of the open library's background work (clean-up, import, sync counts, text
    // recognition), for the progress views.
    static ActivityProgressSource::Models progressModels(AppServices &services);
    // The panel progress strip's source over those models; null without a library.
    static std::unique_ptr<UploadProgressSource> makeProgressSource(AppServices &services);
    // The tray's tooltip line for the import, in the strip's words ("Importing 12 of 40"):
    // empty unless an import runs.
    static QString importActivityLine(const ImportCoordinator &importer);
};

} // namespace tessaly
