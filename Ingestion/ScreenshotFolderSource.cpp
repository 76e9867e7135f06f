#include "Ingestion/ScreenshotFolderSource.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Core/NextSignal.h"
#include "Ingestion/FileFacts.h"
#include "Ingestion/FolderWatcher.h"
#include "Ingestion/ImageMetadataReader.h"
#include "Ingestion/ScreenshotFolderError.h"
#include "Ingestion/XdgUserDirs.h"

#include <QCoro/QCoroFuture>
#include <QSettings>
#include <QtConcurrent/QtConcurrent>

#include <iterator>
#include <memory>
#include <span>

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

ScreenshotFolderSource::FolderFiles folderFilesOf(const std::vector<ScreenshotFinder::Listed> &listed)
{
    ScreenshotFolderSource::FolderFiles files;
    files.reserve(qsizetype(listed.size()));
    for (const ScreenshotFinder::Listed &file : listed)
        files.insert({ file.folder, file.inode }, file.modifiedMs);
    return files;
}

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
            qCCritical(lcSource)
                << "Failed to resolve security-scoped bookmark: the stored folder grant is unreadable";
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
    m_liveQueue.reset();
    m_queuedFolderFiles.clear();
    m_liveScanRunning = false;
}

void ScreenshotFolderSource::noteScanned(const ScreenshotMeta &meta, bool handled)
{
    const FolderFileKey key { meta.folder, meta.inode };
    m_queuedFolderFiles.remove(key);
    if (handled)
        m_knownFolderFiles.insert(key, meta.modifiedAt.toMSecsSinceEpoch());
    else
        m_knownFolderFiles.remove(key);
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
    // Dates and serial numbers only: opening each file to read its size would block on a FIFO put
    // in its place, and the scan reads every file once anyway, without blocking. Names are found
    // a page at a time, so a folder of tens of thousands of files is never held as names at once.
    using Listing = std::shared_ptr<const std::vector<ScreenshotFinder::Listed>>;
    auto listing = onPool([folders] {
        auto listed = std::make_shared<const std::vector<ScreenshotFinder::Listed>>(
            ScreenshotFinder::listWithoutNames(folders));
        return std::pair { Listing(listed), folderFilesOf(*listed) };
    });
    auto [listed, folderFiles] = co_await listing;
    if (!self || !isCurrent(generation))
        co_return;
    const int total = int(listed->size());
    if (m_callbacks.onScanPlanned)
        m_callbacks.onScanPlanned(total);
    m_knownFolderFiles = std::move(folderFiles);
    size_t position = 0;
    NextPage next
        = [folders, listed, position]() mutable -> QCoro::Task<std::optional<std::vector<ScreenshotMeta>>> {
        if (position >= listed->size())
            co_return std::nullopt;
        const size_t count = std::min(listed->size() - position, size_t(scanPageSize));
        const std::span<const ScreenshotFinder::Listed> page(listed->data() + position, count);
        position += count;
        auto resolving = onPool([folders, listed, page] { return ScreenshotFinder::resolve(folders, page); });
        co_return co_await resolving;
    };
    auto scanning = scanPages(
        std::move(next), total, true, [self, generation] { return !self || !self->isCurrent(generation); },
        nullptr);
    co_await scanning;
    if (!self || !isCurrent(generation))
        co_return;
    m_hasCompletedInitialGather = true;
    if (m_callbacks.onScanComplete)
        m_callbacks.onScanComplete(true);
    if (!self || !isCurrent(generation))
        co_return;
    qCInfo(ScreenshotFinder::logger()).noquote()
        << QStringLiteral("FolderGrant: initial scan done (%1 files), starting live watcher").arg(total);
    m_initialScanDone = true;
    if (std::exchange(m_settleScanOwed, false)) [[maybe_unused]]
        auto settling = scanAfterSettle(folders, generation);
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
    qCDebug(ScreenshotFinder::logger())
        << "FolderWatcher: directory settled after a write event, scanning for new files";
    // Only the files that are new or changed since a scan saw them get their names found: a
    // file cut short at a scan, or rewritten in place, is tried again now, as the scan's log
    // promised.
    auto listing = onPool([folders, known = m_knownFolderFiles] {
        std::vector<ScreenshotFinder::Listed> changed;
        for (const ScreenshotFinder::Listed &file : ScreenshotFinder::listWithoutNames(folders)) {
            const auto seen = known.constFind(FolderFileKey { file.folder, file.inode });
            if (seen == known.cend() || *seen != file.modifiedMs)
                changed.push_back(file);
        }
        return ScreenshotFinder::resolve(folders, changed);
    });
    std::vector<ScreenshotMeta> listed = co_await listing;
    if (!self)
        co_return;
    m_settleScanRunning = false;
    const bool owed = std::exchange(m_settleScanOwed, false);
    if (!isCurrent(generation))
        co_return;
    std::vector<ScreenshotMeta> fresh;
    for (ScreenshotMeta &meta : listed) {
        // A file still being written is left for the settle that follows its closing; one queued
        // already is scanned once.
        const auto queued = m_queuedFolderFiles.constFind(FolderFileKey { meta.folder, meta.inode });
        if (queued != m_queuedFolderFiles.cend() && *queued == meta.modifiedAt.toMSecsSinceEpoch())
            continue;
        if (!(m_watcher && m_watcher->isBeingWritten(meta.path)))
            fresh.push_back(std::move(meta));
    }
    if (owed) [[maybe_unused]]
        auto again = scanAfterSettle(folders, generation);
    if (fresh.empty()) {
        qCDebug(ScreenshotFinder::logger()) << "FolderWatcher: no new screenshots found";
        // A run that waited for this settle has seen the folder come to rest.
        if (m_liveQueue && !m_liveScanRunning && !(m_watcher && m_watcher->isSettling()))
            endLiveRun();
        co_return;
    }
    qCInfo(ScreenshotFinder::logger()).noquote()
        << QStringLiteral("FolderWatcher: %1 new screenshot(s) — firing conflict hook + ingesting")
               .arg(fresh.size());
    if (m_callbacks.onSystemScreenshotIngested)
        m_callbacks.onSystemScreenshotIngested();
    if (!self || !isCurrent(generation))
        co_return;
    // Queued until a scan reads them: only a file read whole (taken, or refused for good) is
    // known and not fresh again until it changes. A scan cancelled before it read them, or that
    // met them cut short, leaves them to the next settle.
    for (const ScreenshotMeta &meta : fresh)
        m_queuedFolderFiles.insert(
            FolderFileKey { meta.folder, meta.inode }, meta.modifiedAt.toMSecsSinceEpoch());
    // A batch found while another is scanned joins it rather than replacing it: the files of
    // the first are known already, and a scan of the second alone would never take them.
    if (!m_liveQueue)
        m_liveQueue = std::make_shared<std::vector<ScreenshotMeta>>();
    const int found = int(fresh.size());
    std::move(fresh.begin(), fresh.end(), std::back_inserter(*m_liveQueue));
    if (m_callbacks.onMoreFound)
        m_callbacks.onMoreFound(found);
    if (!self || !isCurrent(generation) || m_liveScanRunning)
        co_return;
    [[maybe_unused]] auto scanning = scanLiveQueue(generation);
}

QCoro::Task<> ScreenshotFolderSource::scanLiveQueue(quint64 generation)
{
    QPointer<ScreenshotFolderSource> self(this);
    const std::shared_ptr<std::vector<ScreenshotMeta>> queue = m_liveQueue;
    m_liveScanRunning = true;
    while (queue && !queue->empty()) {
        auto scanning = scan(std::exchange(*queue, {}), false, [self, generation] { return !self || !self->isCurrent(generation); });
        co_await scanning;
        if (!self || !isCurrent(generation) || m_liveQueue != queue)
            co_return;
    }
    m_liveScanRunning = false;
    // Files are still arriving: the settle that reports them continues this run, or ends it when
    // it finds nothing new.
    if (m_watcher && m_watcher->isSettling())
        co_return;
    endLiveRun();
}

void ScreenshotFolderSource::endLiveRun()
{
    m_liveQueue.reset();
    if (m_callbacks.onScanComplete)
        m_callbacks.onScanComplete(false);
}

QCoro::Task<> ScreenshotFolderSource::saveCursor()
{
    m_knownFiles = ScreenshotFolderBackfillCursor::trimmed(std::move(m_knownFiles));
    const quint64 serial = ++m_cursorSerial;
    auto writing = onPool([known = m_knownFiles, location = m_cursor.location(), writes = m_cursorWrites, serial] {
        const QByteArray blob = ScreenshotFolderBackfillCursor::encode(known);
        std::lock_guard guard(writes->lock);
        if (serial < writes->written)
            return;
        writes->written = serial;
        ScreenshotFolderBackfillCursor::storeEncoded(location, blob);
    });
    co_await writing;
}

QCoro::Task<QSet<QString>> ScreenshotFolderSource::scan(
    std::vector<ScreenshotMeta> metas, bool isInitial, std::function<bool()> cancelled)
{
    QPointer<ScreenshotFolderSource> self(this);
    const int total = int(metas.size());
    auto list = std::make_shared<std::vector<ScreenshotMeta>>(std::move(metas));
    NextPage next = [list]() -> QCoro::Task<std::optional<std::vector<ScreenshotMeta>>> {
        if (list->empty())
            co_return std::nullopt;
        co_return std::exchange(*list, {});
    };
    QSet<QString> recorded;
    auto scanning = scanPages(std::move(next), total, isInitial, std::move(cancelled), &recorded);
    co_await scanning;
    if (!self)
        co_return {};
    co_return recorded;
}

QCoro::Task<> ScreenshotFolderSource::scanPages(
    NextPage next, int total, bool isInitial, std::function<bool()> cancelled, QSet<QString> *recorded)
{
    QPointer<ScreenshotFolderSource> self(this);
    const ScreenshotFolderBackfillCursor::Map known = m_knownFiles;
    // Files are handed over several at a time: the next one is read and decoded while the owner
    // still takes the ones before it. A file counts as delivered (known, and in the cursor) only
    // once its handling returned, so a stop or a quit in between leaves it to the next scan.
    const auto deliveries = std::make_shared<Deliveries>();
    qsizetype savedAt = 0;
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
            co_return;
    }
    int i = 0;
    bool stopped = false;
    while (!stopped) {
        if (cancelled())
            break;
        auto paging = next();
        std::optional<std::vector<ScreenshotMeta>> page = co_await paging;
        if (!self)
            co_return;
        if (!page)
            break;
        for (const ScreenshotMeta &meta : *page) {
            if (cancelled()) {
                stopped = true;
                break;
            }
            if (isInitial && i > 0 && i % 25 == 0) {
                // The cutoff follows the rows the library holds: the files handed over go in
                // first, as they would have one at a time.
                while (deliveries->inFlight > 0) {
                    co_await nextSignal(this, &ScreenshotFolderSource::deliveryEnded);
                    if (!self)
                        co_return;
                }
                auto asking = askCutoff();
                cutoff = co_await asking;
                if (!self)
                    co_return;
            }
            if (cutoff && meta.createdAt <= *cutoff) {
                if (m_callbacks.onBeyondLimitSkipped)
                    m_callbacks.onBeyondLimitSkipped(std::max(1, total - i));
                stopped = true;
                break;
            }
            ++i;
            if (const auto it = known.constFind(meta.path); it != known.cend() && *it == meta.modifiedAt) {
                noteScanned(meta, true);
                continue;
            }
            const QString path = meta.path;
            // Read once and decoded once, off this thread: what the scan keeps is what it decoded.
            auto reading = onPool([path] { return readAndDecode(path); });
            const DecodedFile file = co_await reading;
            const std::optional<QByteArray> &bytes = file.bytes;
            const std::optional<QSize> &size = file.size;
            if (!self)
                co_return;
            if (!bytes) {
                qCInfo(lcSource) << "scan: could not read" << privateArg(path)
                                 << "; tried again by the next scan";
                noteScanned(meta, false);
                continue;
            }
            if (!ImageMetadataReader::looksComplete(*bytes)) {
                qCInfo(lcSource) << "scan: skipped" << privateArg(path)
                                 << ", its image is cut short; tried again by the next scan";
                noteScanned(meta, false);
                continue;
            }
            // The size comes from the bytes read here, never from the listing: the file may have
            // been replaced in between, by anything at all.
            if (!size || size->width() <= 0 || size->height() <= 0) {
                qCInfo(lcSource) << "scan: skipped" << privateArg(path) << ", not a readable image";
                noteScanned(meta, true);
                continue;
            }
            IngestedScreenshot item;
            item.localId = path;
            item.createdAt = meta.createdAt;
            item.imageData = *bytes;
            item.width = size->width();
            item.height = size->height();
            if (auto onNew = m_callbacks.onNew) {
                while (deliveries->inFlight >= deliveryWindow) {
                    co_await nextSignal(this, &ScreenshotFolderSource::deliveryEnded);
                    if (!self)
                        co_return;
                }
                ++deliveries->inFlight;
                [[maybe_unused]] auto handing = deliver(self, std::move(onNew), std::move(item), meta, deliveries);
            } else {
                deliveries->recordDelivered(*this, meta);
            }
            // Saved as it goes, not only at the end: a start that is stopped or restarted during a
            // long first scan (a limit answered, Quit) resumes where it stopped.
            if (deliveries->delivered - savedAt >= cursorSaveEvery) {
                savedAt = deliveries->delivered;
                auto saving = saveCursor();
                co_await saving;
                if (!self)
                    co_return;
            }
        }
    }
    while (deliveries->inFlight > 0) {
        co_await nextSignal(this, &ScreenshotFolderSource::deliveryEnded);
        if (!self)
            co_return;
    }
    if (recorded)
        *recorded += deliveries->recorded;
    if (deliveries->delivered != savedAt) {
        auto saving = saveCursor();
        co_await saving;
    }
}

void ScreenshotFolderSource::Deliveries::recordDelivered(ScreenshotFolderSource &source, const ScreenshotMeta &meta)
{
    source.m_knownFiles.insert(meta.path, meta.modifiedAt);
    source.noteScanned(meta, true);
    recorded.insert(meta.path);
    ++delivered;
}

QCoro::Task<> ScreenshotFolderSource::deliver(QPointer<ScreenshotFolderSource> self,
    std::function<QCoro::Task<>(IngestedScreenshot)> onNew, IngestedScreenshot item, ScreenshotMeta meta,
    std::shared_ptr<Deliveries> deliveries)
{
    bool handled = true;
    try {
        auto handing = onNew(std::move(item));
        co_await handing;
    } catch (...) {
        // Not taken: the next scan reads it again.
        handled = false;
    }
    --deliveries->inFlight;
    if (!self)
        co_return;
    if (handled) {
        deliveries->recordDelivered(*self, meta);
    } else {
        qCWarning(lcSource) << "scan: handing over" << privateArg(meta.path) << "failed; tried again by the next scan";
        self->noteScanned(meta, false);
    }
    Q_EMIT self->deliveryEnded();
}

} // namespace tessaly
