#include "tessaly/Shell/OpenRequestHandler.h"

#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "tessaly/Shell/InProcessNotificationCenter.h"
#include "tessaly/Shell/LaunchArguments.h"

#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcOpen, "capture")

OpenRequestHandler::OpenRequestHandler(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

bool OpenRequestHandler::continueScreenshotActivity(const QString &activityType, const QVariantMap &userInfo)
{
    QString key;
    if (activityType == QLatin1String(viewScreenshotActivity))
        key = QStringLiteral("screenshotID");
    else if (activityType == QLatin1String(searchResultActivity))
        key = QLatin1String(searchResultIdentifierKey);
    else
        return false;
    const QVariant value = userInfo.value(key);
    if (value.userType() != QMetaType::QString)
        return false;
    const auto id = parseUuid(value.toString());
    if (!id)
        return false;
    if (m_deps.presentHistoryPanel)
        m_deps.presentHistoryPanel(false, false);
    const QVariant preview = userInfo.value(QStringLiteral("openPreview"));
    const bool openPreview = preview.userType() == QMetaType::Bool && preview.toBool();
    if (m_deps.notificationCenter) {
        m_deps.notificationCenter->post(QStringLiteral("tessaly.handoffScreenshot"),
            { { QStringLiteral("screenshotID"), QVariant::fromValue(*id) },
                { QStringLiteral("openPreview"), openPreview } });
    }
    return true;
}

void OpenRequestHandler::openScreenshot(const QUuid &id, bool openPreview)
{
    continueScreenshotActivity(QLatin1String(viewScreenshotActivity),
        { { QStringLiteral("screenshotID"), uuidText(id) }, { QStringLiteral("openPreview"), openPreview } });
}

void OpenRequestHandler::handleOpenURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (const auto id = deepLinkScreenshotId(url)) {
            qCInfo(lcOpen) << "handleOpenURLs: opening screenshot" << uuidText(*id).left(8);
            openScreenshot(*id, false);
        }
    }
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty())
        return;
    if (!m_deps.importer || !m_deps.importer()) {
        qCInfo(lcOpen) << "handleOpenURLs: no importer yet," << files.size() << "opened files ignored";
        return;
    }
    importOpenedFiles(files);
}

QCoro::Task<> OpenRequestHandler::importOpenedFiles(QList<QUrl> files)
{
    QPointer<OpenRequestHandler> self = this;
    OpenedFilesImporter *importer = m_deps.importer ? m_deps.importer() : nullptr;
    if (!importer)
        co_return;
    const OpenedFilesImporter::Counts counts = co_await importer->importFiles(files);
    if (!self)
        co_return;
    if (counts.newCount > 0 || counts.duplicates > 0) {
        if (m_deps.showImportedToast)
            m_deps.showImportedToast(counts.newCount, counts.newCount + counts.duplicates + counts.failures);
        if (m_deps.presentHistoryPanel)
            m_deps.presentHistoryPanel(true, false);
        co_return;
    }
    if (m_deps.reportFailure)
        m_deps.reportFailure(QStringLiteral("mac_app_open_files_import"), QStringLiteral("Opened files import failed"));
    if (m_deps.showFailureToast)
        m_deps.showFailureToast(tr("Couldn't import those screenshots"));
}

QCoro::Task<OpenedFilesImporter::Counts> OpenRequestHandler::importDroppedFiles(
    OpenedFilesImporter *importer, QStringList paths)
{
    if (!importer) {
        qCInfo(lcOpen) << "importDroppedFiles: no importer yet," << paths.size() << "dropped files not imported";
        co_return OpenedFilesImporter::Counts { 0, 0, int(paths.size()) };
    }
    QList<QUrl> files;
    files.reserve(paths.size());
    for (const QString &path : paths)
        files.append(QUrl::fromLocalFile(path));
    QCoro::Task<OpenedFilesImporter::Counts> importing = importer->importFiles(std::move(files));
    co_return co_await std::move(importing);
}

} // namespace tessaly
