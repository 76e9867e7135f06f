#include "tessaly/Shell/LibraryExportInputs.h"

#include "Core/CancellationToken.h"
#include "Persistence/AppFileLocations.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/Feed/FeedOriginalFetcher.h"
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

// The export's originals through the sync engine's download, joined when one runs. The engine is
// looked up at each fetch, so an export that outlives it gets nothing rather than a dead engine.
class EngineOriginals final : public DataExportOriginalSource {
public:
    explicit EngineOriginals(std::function<FeedOriginalFetcher *()> fetcher)
        : m_fetcher(std::move(fetcher))
    {
    }
    QCoro::Task<std::optional<QString>> fetchOriginalIfNeeded(Screenshot screenshot) override
    {
        FeedOriginalFetcher *fetcher = m_fetcher();
        if (!fetcher)
            co_return std::nullopt;
        try {
            QCoro::Task<std::optional<QString>> fetching = fetcher->fetchOriginalIfNeeded(std::move(screenshot));
            std::optional<QString> path = co_await std::move(fetching);
            co_return path;
        } catch (...) {
            // The engine stopped under the fetch: the original counts as unavailable.
            co_return std::nullopt;
        }
    }

private:
    std::function<FeedOriginalFetcher *()> m_fetcher;
};

} // namespace

QString exportsFolder()
{
    return QDir(AppFileLocations::cacheDirectory()).filePath(QStringLiteral("TessalyDataExports"));
}

std::optional<DataExportModel::Inputs> make(ScreenshotStore *store, std::function<FeedOriginalFetcher *()> originals)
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
    if (originals)
        inputs.syncEngine = std::make_shared<EngineOriginals>(std::move(originals));
    return inputs;
}

} // namespace LibraryExportInputs

} // namespace tessaly
