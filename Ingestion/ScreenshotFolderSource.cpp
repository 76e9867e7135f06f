#include "Ingestion/ScreenshotFolderSource.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Ingestion/FileFacts.h"
#include "Ingestion/FolderWatcher.h"
#include "Ingestion/ImageMetadataReader.h"
#include "Ingestion/ScreenshotFolderError.h"
#include "Ingestion/XdgUserDirs.h"

#include <QCoro/QCoroFuture>
#include <QSettings>
#include <QtConcurrent/QtConcurrent>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSource, "SpotlightSource")

namespace {

template<class F>
auto onPool(F f)
{
    return QtConcurrent::run(std::move(f));
}

struct DecodedFile {
    std::optional<QByteArray> bytes;
    std::optional<QSize> size;
};

DecodedFile readAndDecode(const QString &path)
{
    DecodedFile file { FileFacts::readRegularFile(path), std::nullopt };
    if (file.bytes && ImageMetadataReader::looksComplete(*file.bytes))
        file.size = ImageMetadataReader::decodedSize(*file.bytes);
    return file;
}

constexpr qsizetype cursorSaveEvery = 100;

QStringList paths(const std::vector<ScreenshotFinder::Folder> &folders)
{
    QStringList list;
    for (const auto &folder : folders)
        list << folder.path;
    return list;
}

} // namespace

std::vector<ScreenshotFinder::Folder> ScreenshotFolderSource::desktopScreenshotFolders()
{
    const QString pictures = XdgUserDirs::picturesDirectory();
    return { { pictures + QStringLiteral("/Screenshots"), false }, { pictures, true } };
}

ScreenshotFolderSource::ScreenshotFolderSource(Clock &clock, QSettings &settings, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_cursor(settings)
{
}

ScreenshotFolderSource::~ScreenshotFolderSource() = default;

void ScreenshotFolderSource::requireStopped(const char *what) const
{
    if (m_started)
        qFatal("SpotlightSource: %s while started", what);
}

void ScreenshotFolderSource::setCallbacks(Callbacks callbacks)
{
    requireStopped("setCallbacks");
    m_callbacks = std::move(callbacks);
}

void ScreenshotFolderSource::setFolderGrant(std::optional<QByteArray> grant)
{
    requireStopped("setFolderGrant");
    m_folderGrant = std::move(grant);
}

void ScreenshotFolderSource::setDefaultFolders(std::vector<ScreenshotFinder::Folder> folders)
{
    requireStopped("setDefaultFolders");
    m_defaultFolders = std::move(folders);
}

QCoro::Task<> ScreenshotFolderSource::start()
{
    requireStopped("start");
    m_started = true;
    const quint64 generation = ++m_generation;
    m_knownFiles = m_cursor.load();

    std::vector<ScreenshotFinder::Folder> folders;
    if (m_folderGrant) {
        const auto grant = FolderGrant::decode(*m_folderGrant);
        if (!grant) {
            qCCritical(lcSource) << "Failed to resolve security-scoped bookmark: the stored folder grant is unreadable";
            throw ScreenshotFolderError(ScreenshotFolderError::Kind::bookmarkUnresolvable);
        }
        switch (grant->check()) {
        case FolderGrant::Check::same:
            break;
        case FolderGrant::Check::missing:
            qCCritical(lcSource) << "Failed to resolve security-scoped bookmark: the granted folder is gone"
                                 << privateArg(grant->path);
            throw ScreenshotFolderError(ScreenshotFolderError::Kind::bookmarkUnresolvable, grant->path);
        case FolderGrant::Check::replaced:
            qCCritical(lcSource) << "Failed to start security-scoped access for" << privateArg(grant->path)
                                 << "(another folder now has its path)";
            throw ScreenshotFolderError(ScreenshotFolderError::Kind::scopeAccessDenied, grant->path);
        }
        folders.push_back({ grant->path, false });
    } else {
        folders = m_defaultFolders ? *m_defaultFolders : desktopScreenshotFolders();
    }
    // Fire and forget: the grant checks the generation after every wait.
    [[maybe_unused]] auto grantTask = runFolderGrant(std::move(folders), generation);
    co_return;
}

void ScreenshotFolderSource::stop()
{
    m_started = false;
    ++m_generation;
    delete m_watcher;
    m_settleScanOwed = false;
}

QCoro::Task<> ScreenshotFolderSource::runFolderGrant(
    std::vector<ScreenshotFinder::Folder> folders, quint64 generation)
{
    QPointer<ScreenshotFolderSource> self(this);
    // The watch begins before the listing: a screenshot saved while the initial scan runs is then
    // seen by the first settle after the scan instead of waiting for the next start.
    m_initialScanDone = false;
    m_settleScanOwed = false;
    startFolderWatcher(folders, generation);
    // Names and dates only: opening each file to read its size would block on a FIFO put in its
    // place, and the scan reads every file once anyway, without blocking.
    auto listing = onPool([folders] { return ScreenshotFinder::list(folders); });
    std::vector<ScreenshotMeta> metas = co_await listing;
    if (!self || !isCurrent(generation))
        co_return;
    if (m_callbacks.onScanPlanned)
        m_callbacks.onScanPlanned(int(metas.size()));
    m_knownFolderFiles.clear();
    for (const ScreenshotMeta &meta : metas)
        m_knownFolderFiles.insert(meta.path, meta.modifiedAt);
    auto scanning = scan(metas, true, [self, generation] { return !self || !self->isCurrent(generation); });
    co_await scanning;
    if (!self || !isCurrent(generation))
        co_return;
    m_hasCompletedInitialGather = true;
    if (m_callbacks.onScanComplete)
        m_callbacks.onScanComplete(true);
    if (!self || !isCurrent(generation))
        co_return;
    qCInfo(ScreenshotFinder::logger()).noquote()
        << QStringLiteral("FolderGrant: initial scan done (%1 files), starting live watcher").arg(metas.size());
    m_initialScanDone = true;
    if (std::exchange(m_settleScanOwed, false))
        [[maybe_unused]] auto settling = scanAfterSettle(folders, generation);
}

void ScreenshotFolderSource::startFolderWatcher(
    const std::vector<ScreenshotFinder::Folder> &folders, quint64 generation)
{
    auto *watcher = new FolderWatcher(m_clock, this);
    if (!watcher->watch(paths(folders))) {
        delete watcher;
        return; // this start runs on without live detection
    }
    watcher->onSettled = [this, folders, generation] {
        if (!isCurrent(generation))
            return;
        if (m_settleScanRunning || !m_initialScanDone) {
            m_settleScanOwed = true;
            return;
        }
        [[maybe_unused]] auto settling = scanAfterSettle(folders, generation);
    };
    m_watcher = watcher;
}

QCoro::Task<> ScreenshotFolderSource::scanAfterSettle(
    std::vector<ScreenshotFinder::Folder> folders, quint64 generation)
{
    QPointer<ScreenshotFolderSource> self(this);
    m_settleScanRunning = true;
    qCDebug(ScreenshotFinder::logger()) << "FolderWatcher: directory settled after a write event, scanning for new files";
    auto listing = onPool([folders] { return ScreenshotFinder::list(folders); });
    std::vector<ScreenshotMeta> listed = co_await listing;
    if (!self)
        co_return;
    m_settleScanRunning = false;
    const bool owed = std::exchange(m_settleScanOwed, false);
    if (!isCurrent(generation))
        co_return;
    std::vector<ScreenshotMeta> fresh;
    for (ScreenshotMeta &meta : listed) {
        // A file still being written is left for the settle that follows its closing.
        // New, or changed since a scan saw it: a file that was cut short then, or rewritten in
        // place, is tried again now, as the scan's log promised.
        const auto seen = m_knownFolderFiles.constFind(meta.path);
        const bool changed = seen == m_knownFolderFiles.cend() || *seen != meta.modifiedAt;
        if (changed && !(m_watcher && m_watcher->isBeingWritten(meta.path)))
            fresh.push_back(std::move(meta));
    }
    if (owed)
        [[maybe_unused]] auto again = scanAfterSettle(folders, generation);
    if (fresh.empty()) {
        qCDebug(ScreenshotFinder::logger()) << "FolderWatcher: no new screenshots found";
        co_return;
    }
    qCInfo(ScreenshotFinder::logger()).noquote()
        << QStringLiteral("FolderWatcher: %1 new screenshot(s) — firing conflict hook + ingesting").arg(fresh.size());
    if (m_callbacks.onSystemScreenshotIngested)
        m_callbacks.onSystemScreenshotIngested();
    if (!self || !isCurrent(generation))
        co_return;
    // Whatever the scan makes of them, they are not fresh again until they change.
    for (const ScreenshotMeta &meta : fresh)
        m_knownFolderFiles.insert(meta.path, meta.modifiedAt);
    const quint64 batch = ++m_scanBatchGeneration;
    auto scanning = scan(std::move(fresh), false,
        [self, generation, batch] { return !self || !self->isCurrent(generation) || self->m_scanBatchGeneration != batch; });
    co_await scanning;
    if (!self || !isCurrent(generation))
        co_return;
    if (m_scanBatchGeneration == batch && m_callbacks.onScanComplete)
        m_callbacks.onScanComplete(false);
}

ScreenshotFolderBackfillCursor::Map ScreenshotFolderSource::recordKnownFiles(
    const ScreenshotFolderBackfillCursor::Map &delivered)
{
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it)
        m_knownFiles.insert(it.key(), it.value());
    m_knownFiles = ScreenshotFolderBackfillCursor::trimmed(std::move(m_knownFiles));
    return m_knownFiles;
}

QCoro::Task<QSet<QString>> ScreenshotFolderSource::scan(
    std::vector<ScreenshotMeta> metas, bool isInitial, std::function<bool()> cancelled)
{
    QPointer<ScreenshotFolderSource> self(this);
    const ScreenshotFolderBackfillCursor::Map known = m_knownFiles;
    ScreenshotFolderBackfillCursor::Map delivered;
    auto askCutoff = [this]() -> QCoro::Task<std::optional<QDateTime>> {
        auto provider = m_callbacks.cutoffDateProvider;
        if (!provider)
            co_return std::nullopt;
        auto asking = provider();
        co_return co_await asking;
    };
    std::optional<QDateTime> cutoff;
    if (isInitial) {
        auto asking = askCutoff();
        cutoff = co_await asking;
        if (!self)
            co_return {};
    }
    const int n = int(metas.size());
    for (int i = 0; i < n; ++i) {
        if (cancelled())
            break;
        const ScreenshotMeta &meta = metas[size_t(i)];
        if (isInitial && i > 0 && i % 25 == 0) {
            auto asking = askCutoff();
            cutoff = co_await asking;
            if (!self)
                co_return {};
        }
        if (cutoff && meta.createdAt <= *cutoff) {
            if (m_callbacks.onBeyondLimitSkipped)
                m_callbacks.onBeyondLimitSkipped(n - i);
            break;
        }
        if (const auto it = known.constFind(meta.path); it != known.cend() && *it == meta.modifiedAt)
            continue;
        const QString path = meta.path;
        // Read once and decoded once, off this thread: what the scan keeps is what it decoded.
        auto reading = onPool([path] { return readAndDecode(path); });
        const DecodedFile file = co_await reading;
        const std::optional<QByteArray> &bytes = file.bytes;
        const std::optional<QSize> &size = file.size;
        if (!self)
            co_return {};
        if (!bytes) {
            qCInfo(lcSource) << "scan: could not read" << privateArg(path) << "; tried again by the next scan";
            continue;
        }
        if (!ImageMetadataReader::looksComplete(*bytes)) {
            qCInfo(lcSource) << "scan: skipped" << privateArg(path) << ", its image is cut short";
            continue;
        }
        // The size comes from the bytes read here, never from the listing: the file may have been
        // replaced in between, by anything at all.
        if (!size || size->width() <= 0 || size->height() <= 0) {
            qCInfo(lcSource) << "scan: skipped" << privateArg(path) << ", not a readable image";
            continue;
        }
        const int64_t width = size->width();
        const int64_t height = size->height();
        IngestedScreenshot item;
        item.localId = path;
        item.createdAt = meta.createdAt;
        item.imageData = *bytes;
        item.width = width;
        item.height = height;
        if (auto onNew = m_callbacks.onNew) {
            auto handing = onNew(std::move(item));
            co_await handing;
            if (!self)
                co_return {};
        }
        delivered.insert(path, meta.modifiedAt);
        // Saved as it goes, not only at the end: a start that is stopped or restarted during a
        // long first scan (a limit answered, Quit) resumes where it stopped.
        if (delivered.size() % cursorSaveEvery == 0)
            m_cursor.save(recordKnownFiles(delivered));
    }
    if (delivered.isEmpty())
        co_return {};
    m_cursor.save(recordKnownFiles(delivered));
    QSet<QString> recorded;
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it)
        recorded.insert(it.key());
    co_return recorded;
}

} // namespace tessaly
