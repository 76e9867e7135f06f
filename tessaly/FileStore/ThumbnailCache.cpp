/*
 * Loads images in the pool and keeps the decoded results under keys of path, file version and
 * size. image() reads the version, looks the key up, then joins a decode already running for it or
 * starts one and stores the result; cachedImage() uses the remembered version instead and never
 * waits. A replacement report raises a counter and drops the version, and a load compares that
 * counter before and after reading the file. The version table and the pressure generation have a
 * lock each; the in-flight table has none and relies on image() staying on one thread.
 */
#include "tessaly/FileStore/ThumbnailCache.h"

#include "Core/Clock.h"
#include "Persistence/FileReplacement.h"
#include "tessaly/FileStore/ImageSource.h"
#include "Platform/MemoryPressure/LinuxMemoryPressureSource.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryService.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <cmath>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceDateOffset = 978'307'200.0;

// The caches alive now, for replacement reports from any thread. Made once and never destroyed,
// so a pool thread that reports a replacement at exit still finds it.
struct LiveCaches {
    // Held for the whole walk in fileReplaced(), so a cache being destroyed on another thread
    // waits in its destructor until the walk is over.
    std::mutex lock;
    QSet<ThumbnailCache *> caches;
};

LiveCaches &liveCaches()
{
    static LiveCaches *live = new LiveCaches;
    return *live;
}

} // namespace

ThumbnailCache::ThumbnailCache(
    Clock &clock, MemoryPressureSource *pressure, uint64_t physicalMemory, QObject *parent)
    : QObject(parent)
    , addBreadcrumb([](const QString &message, const QString &category) {
        TelemetryService::addBreadcrumb(message, category, TelemetryLevel::info);
    })
    , formattedFootprint([] { return MemoryFootprint::formattedMegabytes(); })
    , m_clock(clock)
    , m_cache(thumbnailCountLimit, thumbnailCostLimit)
    , m_fullSizeCache(fullSizeCountLimit, fullSizeCostLimit(physicalMemory))
{
    // The direct connection runs the handler on the thread that raises the notice, so memory is
    // released without waiting for this object's event loop.
    if (pressure)
        connect(
            pressure, &MemoryPressureSource::pressureRaised, this, [this] { handleMemoryPressure(); },
            Qt::DirectConnection);
    // Files replaced under their name below the file store (seals, restores) reach every cache.
    static std::once_flag observing;
    // One observer serves the whole process, however many caches are made; fileReplaced() passes
    // each report on to the live ones.
    std::call_once(observing, [] { FileReplacement::addObserver(&ThumbnailCache::fileReplaced); });
    LiveCaches &live = liveCaches();
    std::lock_guard lock(live.lock);
    live.caches.insert(this);
}

ThumbnailCache::~ThumbnailCache()
{
    LiveCaches &live = liveCaches();
    std::lock_guard lock(live.lock);
    live.caches.remove(this);
}

void ThumbnailCache::fileReplaced(const QString &path)
{
    LiveCaches &live = liveCaches();
    std::lock_guard lock(live.lock);
    // Lock order is the live list first, then each cache's m_versionLock inside forgetVersion().
    // Code holding m_versionLock must not take the list's lock, or the two could deadlock.
    for (ThumbnailCache *cache : std::as_const(live.caches))
        cache->forgetVersion(path);
}

void ThumbnailCache::forgetVersion(const QString &path)
{
    std::lock_guard lock(m_versionLock);
    // Counted even when the path has no remembered version: a first load may be reading the old
    // file right now, and the changed count is what tells it so.
    ++m_replacements;
    m_versionByPath.remove(path);
}

int64_t ThumbnailCache::replacementCount() const
{
    std::lock_guard lock(m_versionLock);
    return m_replacements;
}

bool ThumbnailCache::rememberVersionIfCurrent(
    const QString &path, const QString &version, int64_t replacements)
{
    std::lock_guard lock(m_versionLock);
    // Comparing and inserting under one lock leaves no gap in which a report could arrive and then
    // be overwritten by the older version.
    if (m_replacements != replacements)
        return false;
    // Tested before the insert, so the table can reach 4001 entries; the next insert empties it
    // and leaves one. Forgotten paths miss in cachedImage() until they are loaded again, but their
    // images stay cached.
    if (m_versionByPath.size() > versionTableLimit)
        m_versionByPath.clear();
    m_versionByPath.insert(path, version);
    return true;
}

ThumbnailCache &ThumbnailCache::shared()
{
    // Never deleted, so sharedImage() can use it after an await without checking that it is still
    // alive.
    static ThumbnailCache *instance = [] {
        auto *cache = new ThumbnailCache(Clock::system(), nullptr);
        QObject::connect(
            &LinuxMemoryPressureSource::shared(), &MemoryPressureSource::pressureRaised, cache,
            [cache] { cache->handleMemoryPressure(); }, Qt::DirectConnection);
        // Without an application object the cache stays on the thread that made it.
        if (QCoreApplication::instance())
            cache->moveToThread(QCoreApplication::instance()->thread());
        return cache;
    }();
    return *instance;
}

uint64_t ThumbnailCache::systemPhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf() gives -1 for a value it cannot tell. The resulting 0 makes fullSizeCostLimit()
    // choose its floor.
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

int64_t ThumbnailCache::fullSizeCostLimit(uint64_t physicalMemory)
{
    constexpr int64_t floor = 134'217'728; // 128 MiB
    constexpr int64_t ceiling = 536'870'912; // 512 MiB
    // 16 GiB gives a share of 256 MiB. 8 GiB or less ends at the floor, 32 GiB or more at the
    // ceiling.
    const int64_t share = int64_t(physicalMemory / 64);
    return share <= floor ? floor : std::min(share, ceiling);
}

QString ThumbnailCache::cacheKey(const QString &path, const QString &version, double maxPixelSize)
{
    // Sizes 300 and 300.7 share the key ending in "@300". decodeImage() cuts the fraction off as
    // well, so both would decode to the same size.
    return path + QLatin1Char('#') + version + QLatin1Char('@')
        + QString::number(int64_t(std::trunc(maxPixelSize)));
}

QString ThumbnailCache::fileVersion(const QString &path)
{
    struct stat info { };
    // A failed stat still yields a usable version: the load goes on, and the decode decides
    // whether there is an image.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("unavailable");
    // Linux has no file generation number readable without opening the file; the inode, the
    // nanosecond modification time and the size already change with every replacement.
    const double modified
        = double(info.st_mtim.tv_sec) - referenceDateOffset + double(info.st_mtim.tv_nsec) / 1e9;
    // The doubled colon keeps the place of the generation field, which stays empty here.
    return QString::number(uint64_t(info.st_ino)) + QStringLiteral("::")
        + QString::number(modified, 'g', QLocale::FloatingPointShortest) + QLatin1Char(':')
        + QString::number(int64_t(info.st_size));
}

QString ThumbnailCache::refreshVersion(const QString &path)
{
    // Must be read before the file. Read afterwards, the count would already include a replacement
    // that happened in between, and the old version would be remembered as current.
    const int64_t replacements = replacementCount();
    const QString version = fileVersion(path);
    rememberVersionIfCurrent(path, version, replacements);
    return version;
}

std::optional<QString> ThumbnailCache::knownVersion(const QString &path) const
{
    std::lock_guard lock(m_versionLock);
    const auto found = m_versionByPath.constFind(path);
    if (found == m_versionByPath.constEnd())
        return std::nullopt;
    return *found;
}

int ThumbnailCache::knownVersionCount() const
{
    std::lock_guard lock(m_versionLock);
    return int(m_versionByPath.size());
}

QImage ThumbnailCache::decodeImage(const QString &path, double maxPixelSize)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    // Written as a negated comparison so that NaN is refused along with sizes below 1.
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || !(maxPixelSize >= 1))
        return {};
    reader.setAutoTransform(true);
    // The reader reports the size before rotation. A quarter turn swaps the sides but leaves the
    // longest one as it is, so the limit still holds after the transform.
    const QSize target = ImageSource::scaledToFit(size, int(maxPixelSize));
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Drawn later on the GUI thread without conversion.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A failed conversion keeps the image in its own format rather than losing it.
        if (!converted.isNull())
            image = std::move(converted);
    }
    return image;
}

int64_t ThumbnailCache::cost(const QImage &image)
{
    // Widened before multiplying so large images do not overflow int. A 1200 x 800 image costs
    // 3,840,000, so 96 MiB holds 26 of them and the cost limit is met long before the count of
    // 400.
    return std::max<int64_t>(1, int64_t(image.width()) * int64_t(image.height()) * 4);
}

void ThumbnailCache::storeThumbnail(const QImage &image, const QString &key)
{
    m_cache.setObject(key, image, cost(image));
}

void ThumbnailCache::storeFullSize(const QImage &image, const QString &key)
{
    m_fullSizeCache.setObject(key, image, cost(image));
}

QCoro::Task<QImage> ThumbnailCache::image(QString path, TaskPriority priority, double maxPixelSize)
{
    // The cache may go while a decode runs (a screen's own cache with its screen): nothing of it
    // is touched after an await that finds it gone, and the pool's work holds none of it.
    QPointer<ThumbnailCache> alive(this);
    // A version read before a replacement was reported may name the file as it was: read again,
    // so the key and the remembered version both name the file now in place. Replacements of
    // other files count too, so after a few tries the version is used without remembering it.
    QString version;
    // At most three reads. The third version is used even if another report came in meanwhile; it
    // then keys this load but is not remembered.
    for (int attempt = 0;; ++attempt) {
        const int64_t replacements = replacementCount();
        QFuture<QString> versioning = runDetached(priority, [path] { return fileVersion(path); });
        version = co_await versioning;
        if (!alive)
            co_return QImage();
        if (rememberVersionIfCurrent(path, version, replacements) || attempt == 2)
            break;
    }
    // From here to the insert into m_inFlight a miss does not suspend, so two requests on this
    // thread cannot both start a decode for the same key.
    const QString key = cacheKey(path, version, maxPixelSize);
    const bool fullSize = maxPixelSize > largestThumbnail;
    ImageCostCache &target = fullSize ? m_fullSizeCache : m_cache;
    if (std::optional<QImage> hit = target.object(key))
        co_return *hit;
    if (const auto running = m_inFlight.constFind(key); running != m_inFlight.constEnd()) {
        // The future is copied out because the table may change while this coroutine is suspended,
        // which would leave the iterator dangling. After the await only locals are used, so no
        // liveness check is needed; the request that started the decode stores the image.
        QFuture<QImage> joined = *running;
        const QImage shared = co_await joined;
        co_return shared;
    }
    QFuture<QImage> decode
        = runDetached(priority, [path, maxPixelSize] { return decodeImage(path, maxPixelSize); });
    m_inFlight.insert(key, decode);
    const QImage result = co_await decode;
    // The caller still gets its image when the cache has gone; only the storing is skipped.
    if (!alive)
        co_return result;
    // Removed for a failed decode too, so a later request tries the file again instead of joining
    // the old failure.
    m_inFlight.remove(key);
    if (!result.isNull()) {
        if (fullSize)
            storeFullSize(result, key);
        else
            storeThumbnail(result, key);
    }
    co_return result;
}

QCoro::Task<QImage> ThumbnailCache::sharedImage(QString path, TaskPriority priority, double maxPixelSize)
{
    ThumbnailCache &cache = shared();
    auto load = cache.image(path, priority, maxPixelSize);
    const QImage result = co_await load;
    // A cache hit adds the breadcrumb as well, since image() does not tell a hit from a fresh
    // decode.
    if (!result.isNull() && cache.addBreadcrumb) {
        const QString footprint
            = cache.formattedFootprint ? cache.formattedFootprint() : QStringLiteral("unknown");
        cache.addBreadcrumb(
            QStringLiteral("full image decode, footprint_mb=") + footprint, QStringLiteral("memory"));
    }
    co_return result;
}

QImage ThumbnailCache::cachedImage(const std::optional<QString> &path, double pointSize) const
{
    if (!path)
        return {};
    const std::optional<QString> version = knownVersion(*path);
    if (!version)
        return {};
    auto &cache = const_cast<ImageCostCache &>(m_cache);
    // A point size of 100 looks for 300 px, then 200 px; 400 looks for 1200, then 800. From 600 up
    // both are 1200, and the second look-up is skipped. Images match only if they were loaded at
    // exactly these sizes.
    const double s1 = std::min(largestThumbnail, 3 * pointSize);
    if (std::optional<QImage> hit = cache.object(cacheKey(*path, *version, s1)))
        return *hit;
    const double s2 = std::min(largestThumbnail, 2 * pointSize);
    if (s2 == s1)
        return {};
    return cache.object(cacheKey(*path, *version, s2)).value_or(QImage());
}

void ThumbnailCache::handleMemoryPressure()
{
    m_fullSizeCache.removeAllObjects();
    int64_t generation = 0;
    {
        // The limits and the generation change under one lock, so an older timer cannot restore
        // the full limits between the two steps.
        std::lock_guard lock(m_pressureLock);
        m_cache.setLimits(reducedCountLimit, reducedCostLimit);
        generation = ++m_pressureGeneration;
    }
    // Each notice starts its own timer. With notices at 0 s and 2 s, the timer at 3 s carries
    // generation 1, finds 2 and does nothing; the one at 5 s restores the limits.
    m_clock.scheduleAfter(restoreDelay, this, [this, generation] { restoreLimits(generation); });
}

void ThumbnailCache::restoreLimits(int64_t generation)
{
    std::lock_guard lock(m_pressureLock);
    if (m_pressureGeneration == generation)
        m_cache.setLimits(thumbnailCountLimit, thumbnailCostLimit);
}

int64_t ThumbnailCache::pressureGeneration() const
{
    std::lock_guard lock(m_pressureLock);
    return m_pressureGeneration;
}

} // namespace tessaly
