#include "tessaly/Shell/LibraryExportInputs.h"

#include "Core/CancellationToken.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QDir>
#include <QPointer>
#include <QSysInfo>

namespace tessaly {

namespace LibraryExportInputs {

namespace {

QCoro::Task<DataExportSelection> readExportList(QPointer<ScreenshotStore> store)
{
    if (!store)
        throw CancellationError();
    try {
        QCoro::Task<ScreenshotStore::ExportSelection> reading = store->fetchAllForExport();
        ScreenshotStore::ExportSelection selection = co_await std::move(reading);
        co_return DataExportSelection { std::move(selection.screenshots), selection.skippedViewOnlyShared };
    } catch (const ScreenshotStore::ExportCancelled &) {
        throw CancellationError();
    }
}

} // namespace

QString exportsFolder()
{
    return QDir(AppFileLocations::cacheDirectory()).filePath(QStringLiteral("TessalyDataExports"));
}

std::optional<DataExportModel::Inputs> make(ScreenshotStore *store)
{
    if (!store)
        return std::nullopt;
    DataExportModel::Inputs inputs;
    inputs.exportableScreenshots
        = [store = QPointer<ScreenshotStore>(store)] { return readExportList(store); };
    inputs.appVersion = AppIdentity::version();
    inputs.buildNumber = QStringLiteral("?"); // Linux builds carry no separate build number
    const QString host = QSysInfo::machineHostName();
    inputs.deviceModel = host.isEmpty() ? QStringLiteral("Computer") : host;
    inputs.osVersion = QSysInfo::prettyProductName();
    inputs.exportsFolder = exportsFolder();
    return inputs;
}

} // namespace LibraryExportInputs

} // namespace tessaly
