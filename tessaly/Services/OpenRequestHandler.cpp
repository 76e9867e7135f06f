/*
 * Routes links, activities and files from outside to the history panel, the sharing side or the
 * importer. Screenshot links and activities meet in continueScreenshotActivity, which validates
 * them and raises a generation counter, so that a slow library check can tell whether a later
 * request has replaced it. Files take their own path through the importer and end in a toast. Work
 * that waits is a coroutine on this object and looks at its members again only after making sure
 * it still exists.
 */
#include "tessaly/Services/OpenRequestHandler.h"

#include "Core/Debouncer.h"
#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Sharing/ShareLink.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/App/LaunchArguments.h"

#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcOpen, "capture")

OpenRequestHandler::OpenRequestHandler(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Without a clock the pointer stays null, and reportRefusals then tells each report at once.
    if (m_deps.clock)
        m_refusalBurst
            = std::make_unique<Debouncer>(*m_deps.clock, refusalBurstQuiet, [this] { tellRefusedLinks(); });
}

// Defined here because the header only forward-declares Debouncer, and unique_ptr needs the
// complete type to delete it.
OpenRequestHandler::~OpenRequestHandler() = default;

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
    // A missing key yields an invalid QVariant and is refused here too. A QUuid stored as such
    // also fails: the id must come as text.
    if (value.userType() != QMetaType::QString)
        return false;
    const auto id = parseUuid(value.toString());
    if (!id)
        return false;
    const QVariant preview = userInfo.value(QStringLiteral("openPreview"));
    const bool openPreview = preview.userType() == QMetaType::Bool && preview.toBool();
    // Raised only once the request has proved valid, so a malformed one doesn't cancel a check
    // still under way.
    const quint64 generation = ++m_openGeneration;
    if (!m_deps.openable) {
        reveal(*id, openPreview);
        return true;
    }
    // A QCoro task starts at once and runs on after its handle is dropped, so true means the
    // request was accepted, not that the screenshot was shown.
    [[maybe_unused]] auto checking = revealWhenOpenable(*id, openPreview, generation);
    return true;
}

void OpenRequestHandler::reveal(const QUuid &id, bool openPreview)
{
    if (m_deps.presentHistoryPanel)
        m_deps.presentHistoryPanel(false, false);
    if (m_deps.notificationCenter) {
        m_deps.notificationCenter->post(QStringLiteral("tessaly.handoffScreenshot"),
            { { QStringLiteral("screenshotID"), QVariant::fromValue(id) },
                { QStringLiteral("openPreview"), openPreview } });
    }
}

QCoro::Task<> OpenRequestHandler::revealWhenOpenable(QUuid id, bool openPreview, quint64 generation)
{
    // The handler may be destroyed during the wait; the generation is a member, so the pointer has
    // to be tested before it.
    QPointer<OpenRequestHandler> self = this;
    QCoro::Task<Openable> asking = m_deps.openable(id);
    const Openable state = co_await std::move(asking);
    // A flood of requests ends in the latest one: the earlier ones neither show nor tell.
    if (!self || generation != m_openGeneration)
        co_return;
    if (state == Openable::live) {
        reveal(id, openPreview);
        co_return;
    }
    qCInfo(lcOpen) << "openScreenshot: not opened," << uuidText(id).left(8)
                   << (state == Openable::isPrivate        ? "is private"
                              : state == Openable::trashed ? "is in the Trash"
                                                           : "is not in the library");
    tellFailure(refusalMessage(state));
}

QString OpenRequestHandler::refusalMessage(Openable state)
{
    switch (state) {
    case Openable::live:
        return {};
    case Openable::isPrivate:
        return tr("That screenshot is private, so links don't open it.");
    case Openable::trashed:
        return tr("That screenshot is in the Trash.");
    case Openable::missing:
        // Leaves the switch for the shared return below, which also serves a value outside the
        // enumerators.
        break;
    }
    return tr("That screenshot isn't in your library.");
}

void OpenRequestHandler::tellFailure(const QString &message)
{
    if (m_deps.showFailureToast)
        m_deps.showFailureToast(message);
}

void OpenRequestHandler::reportRefusals(const QStringList &refusals)
{
    // Files are never refused here: the import reads them and tells what it could not take.
    const int links = int(refusals.count(QStringLiteral("bad deep link")));
    // Leaves before the counters and the debouncer are touched, so a report without bad links
    // neither counts towards a burst nor prolongs it.
    if (links == 0)
        return;
    ++m_refusalReports;
    m_refusedLinks += links;
    // A toast per refusal would bury the user (and the main thread) under a flood of them.
    if (m_refusalBurst)
        m_refusalBurst->trigger();
    else
        tellRefusedLinks();
}

void OpenRequestHandler::tellRefusedLinks()
{
    // Both counters are emptied before anything is told, so the next burst counts from zero.
    // Reports of 2 links and 1 link give reports = 2 and links = 3, hence the toast with the
    // number 3; a single report gets the plain sentence, whatever its number of links.
    const int reports = std::exchange(m_refusalReports, 0);
    const int links = std::exchange(m_refusedLinks, 0);
    if (links == 0)
        return;
    if (reports == 1) {
        tellFailure(tr("That link doesn't name a screenshot."));
        return;
    }
    qCInfo(lcOpen) << "reportRefusals:" << links << "links refused in one burst";
    tellFailure(tr("%1 links could not be opened").arg(links));
}

void OpenRequestHandler::openScreenshot(const QUuid &id, bool openPreview)
{
    // The id goes in as text because the receiving check accepts nothing else. Taking this route
    // gives internal callers the same library check and generation as outside requests.
    continueScreenshotActivity(QLatin1String(viewScreenshotActivity),
        { { QStringLiteral("screenshotID"), uuidText(id) }, { QStringLiteral("openPreview"), openPreview } });
}

void OpenRequestHandler::handleOpenURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (ShareLink::isShareLink(url)) {
            if (m_deps.openShareLink)
                m_deps.openShareLink(url);
            else
                qCInfo(lcOpen) << "handleOpenURLs: sharing is not available, share link ignored";
            continue;
        }
        if (const auto id = deepLinkScreenshotId(url)) {
            qCInfo(lcOpen) << "handleOpenURLs: opening screenshot" << uuidText(*id).left(8);
            openScreenshot(*id, false);
        }
    }
    // Files are collected from the whole list first, so that one call makes one import and one
    // toast rather than one per file.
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
    // Asked for again, since this method is public and can be called without the check in
    // handleOpenURLs.
    OpenedFilesImporter *importer = m_deps.importer ? m_deps.importer() : nullptr;
    if (!importer)
        co_return;
    const OpenedFilesImporter::Counts counts = co_await importer->importFiles(files);
    if (!self)
        co_return;
    // Duplicates count as success, as those pictures are already in the library. With 2 new, 1
    // duplicate and 1 failure the toast gets 2 and 4; only when nothing was new or duplicate, an
    // empty result included, is failure told.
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
    // Static, so it shows no toast itself: the caller learns the outcome from the counts alone.
    // Three paths without an importer return 0, 0 and 3.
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
