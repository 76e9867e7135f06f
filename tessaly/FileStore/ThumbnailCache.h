#pragma once

#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/ImageCostCache.h"
#include "Platform/MemoryPressure/MemoryPressureSource.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace tessaly {

class Clock;

// The one in-memory cache of decoded images for display. Images are decoded from files on disk,
// downsampled while reading, into two caches keyed by path, file version and pixel size:
// requests up to 1200 px go to the thumbnail cache (400 images, 96 MiB), larger ones to a small
// full-size cache sized from physical memory. A changed file has a new version and so a new key.
// The synchronous look-up cannot read the disk, so it trusts the version remembered at the last
// load; the file store therefore reports every file it puts in place under an existing name
// (fileReplaced()), and every live cache forgets that name's version, so none of them shows the
// file as it was (a seal rewrites the image under the same name to hide what it covered). Two
// requests for one key share one decode. Under memory pressure the full-size cache is emptied and
// the thumbnail cache halved for 3 s after the last notice.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int thumbnailCountLimit = 400;
    static constexpr int64_t thumbnailCostLimit = 100'663'296; // 96 MiB
    static constexpr int reducedCountLimit = 200;
    static constexpr int64_t reducedCostLimit = 50'331'648; // 48 MiB
    static constexpr int fullSizeCountLimit = 6;
    static constexpr double largestThumbnail = 1200;
    static constexpr std::chrono::milliseconds restoreDelay { 3000 };
    static constexpr int versionTableLimit = 4000;

    // `pressure` may be null; the cache reacts to its notices. `clock` must outlive the cache.
    ThumbnailCache(Clock &clock, MemoryPressureSource *pressure,
        uint64_t physicalMemory = systemPhysicalMemory(), QObject *parent = nullptr);
    ~ThumbnailCache() override;

    // The process-wide instance, on the application's thread, made on first use.
    static ThumbnailCache &shared();
    static uint64_t systemPhysicalMemory();
    // physical / 64, at least 128 MiB and at most 512 MiB.
    static int64_t fullSizeCostLimit(uint64_t physicalMemory);

    // The telemetry breadcrumb (by default through the telemetry facade, at info level) and the
    // memory footprint text (by default this process's); tests may replace them.
    std::function<void(const QString &message, const QString &category)> addBreadcrumb;
    std::function<QString()> formattedFootprint;

    // image() on the shared cache; a served image adds the breadcrumb
    // "full image decode, footprint_mb=<footprint>" in the category "memory".
    static QCoro::Task<QImage> sharedImage(QString path, TaskPriority priority, double maxPixelSize);
    // The image of the file at path, at most maxPixelSize on its longest side; null when it cannot
    // be decoded (not remembered). Call on the cache's thread.
    QCoro::Task<QImage> image(QString path, TaskPriority priority, double maxPixelSize);
    // Never touches the disk: the thumbnail cache's image of a path already keyed, at 3x then 2x
    // the point size (both at most 1200 px). Null when none.
    QImage cachedImage(const std::optional<QString> &path, double pointSize) const;

    // Computes and remembers the file version of path; a replacement reported while it read the
    // file leaves nothing remembered. Any thread.
    QString refreshVersion(const QString &path);
    // The file at path was put in place anew (renamed over the old one): every live cache
    // forgets its version, so the next synchronous look-up misses and the next load keys the new
    // file. Call after the rename; any thread.
    static void fileReplaced(const QString &path);
    std::optional<QString> knownVersion(const QString &path) const;
    int knownVersionCount() const;
    // path + "#" + version + "@" + the pixel size truncated to a whole number.
    static QString cacheKey(const QString &path, const QString &version, double maxPixelSize);
    // "<inode>:<generation>:<mtime since 2001>:<size>", or "unavailable".
    static QString fileVersion(const QString &path);
    // Reads the image scaled to maxPixelSize with its orientation applied, as premultiplied ARGB in
    // sRGB; null on any failure. Blocking; any thread.
    static QImage decodeImage(const QString &path, double maxPixelSize);
    // width x height x 4, at least 1.
    static int64_t cost(const QImage &image);
    void storeThumbnail(const QImage &image, const QString &key);
    void storeFullSize(const QImage &image, const QString &key);

    ImageCostCache &cache() { return m_cache; }
    ImageCostCache &fullSizeCache() { return m_fullSizeCache; }

    // Empties the full-size cache and reduces the thumbnail cache's limits until restoreDelay
    // after the last call. Any thread.
    void handleMemoryPressure();
    int64_t pressureGeneration() const;

private:
    void restoreLimits(int64_t generation);
    // Replacements reported to this cache so far; a version read before a replacement is stale.
    int64_t replacementCount() const;
    // Remembers version unless a replacement was reported since `replacements` was read.
    bool rememberVersionIfCurrent(const QString &path, const QString &version, int64_t replacements);
    void forgetVersion(const QString &path);

    Clock &m_clock;
    ImageCostCache m_cache;
    ImageCostCache m_fullSizeCache;
    QHash<QString, QFuture<QImage>> m_inFlight; // the cache's thread only
    mutable std::mutex m_versionLock;
    QHash<QString, QString> m_versionByPath;
    int64_t m_replacements = 0; // under m_versionLock
    mutable std::mutex m_pressureLock;
    int64_t m_pressureGeneration = 0;
};

} // namespace tessaly
