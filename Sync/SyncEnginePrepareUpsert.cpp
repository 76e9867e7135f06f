#include "Sync/SyncEngine.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/PathComponent.h"
#include "Core/ThreadContext.h"
#include "Core/ThreadHop.h"
#include "Core/Uuid.h"
#include "Drawing/DisplayPicture.h"
#include "Persistence/AppFileLocations.h"
#include "Sync/DownloadedAsset.h"
#include "Sync/SyncLatencyProbe.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncMerge.h"
#include "Sync/SyncRecordReading.h"
#include "Sync/SyncStagedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <functional>

namespace tessaly {

// Decoding fetched "Screenshot" records into items for the batch merge, and placing their files.
//
// Downloaded files never land on a screenshot's own file names here: the merge may still keep
// the local row (a newer local edit, a failed savepoint), and its files must then stay as they
// are. Each download goes to a hidden staging name beside its final one; the item lists the
// pairs, and the merge moves a staged file into place only when it adopts the remote content.

namespace {

constexpr int kHiThumbMaxSide = 800;
constexpr int kHiThumbJpegQuality = 85;
// The display thumbnail, as the file store writes it.
constexpr int kThumbnailMaxSide = 1200;
constexpr int kThumbnailJpegQuality = 70;
// What one decoded image may take. Screenshots stay far below it; a file claiming more is
// taken for a decompression bomb and not decoded at all.
constexpr int kHiThumbAllocationLimitMB = 512;
// The largest decoded picture a render thread keeps for the next: a 1920 x 1080 screenshot.
constexpr qsizetype kKeptDecodeBytes = 1920 * 1080 * 4;
// Records of one fetched batch prepared at once. A preparation mostly waits for its downloads to
// be copied to their staging names on the pool, so many run side by side; the few that render a
// hi-thumb do so on a pool of their own (kConcurrentRenders).
constexpr int kConcurrentPreparations = 16;
// Hi-thumbs rendered at once, each holding a decoded picture (the full original for an annotated
// screenshot) while it runs.
constexpr int kConcurrentRenders = 4;

QDateTime dateOf(const CloudDate &date)
{
    return QDateTime::fromMSecsSinceEpoch(date.msSinceEpoch, Qt::UTC);
}

// The asset under `key` when it carries a local file; none otherwise.
std::optional<CloudAsset> assetWithFile(const CloudRecord &record, const QString &key)
{
    std::optional<CloudAsset> asset = record.valueAs<CloudAsset>(key);
    if (!asset || asset->filePath.isEmpty())
        return std::nullopt;
    return asset;
}

// The facts of one record against its local row that decide which files it brings.
struct RecordFacts {
    std::optional<QDateTime> remoteEditedAt;
    bool localEditIsNewer = false;
    bool carriesOriginal = false;
    bool localFilesCurrent = false;
    // The local row already holds this very picture in full: the record's copy would only be a
    // second file of the same bytes (as for a record this library sent itself and fetches back).
    bool localOriginalCurrent = false;
    bool annotated = false;
    // The record's strokes, and whether its non-empty text did not read (the row's two fields).
    std::optional<std::vector<Stroke>> strokes;
    bool annotationsUnreadable = false;
};

RecordFacts recordFacts(const CloudRecord &record, const SyncEngine::RecordScalars &scalars,
    const SyncEngine::PersistencePolicy::Row *local)
{
    RecordFacts facts;
    if (const auto editedAt = record.valueAs<CloudDate>(QStringLiteral("editedAt")))
        facts.remoteEditedAt = dateOf(*editedAt);
    // An absent remote edit date is the earliest date there is.
    facts.localEditIsNewer = local && local->localEditedAt
        && (!facts.remoteEditedAt || *local->localEditedAt > *facts.remoteEditedAt);
    facts.carriesOriginal = record.valueAs<CloudAsset>(QStringLiteral("original")).has_value();
    facts.localFilesCurrent = !facts.localEditIsNewer && local && local->sha256 && *local->sha256 == scalars.sha256
        && local->localEditedAt == facts.remoteEditedAt && local->thumbnailPath
        && QFileInfo::exists(*local->thumbnailPath)
        && ((local->hiThumbPath && QFileInfo::exists(*local->hiThumbPath)) || !facts.carriesOriginal);
    facts.localOriginalCurrent = !facts.localEditIsNewer && local && local->sha256
        && *local->sha256 == scalars.sha256 && local->localEditedAt == facts.remoteEditedAt
        && local->originalPath && !local->originalIsPlaceholder && QFileInfo::exists(*local->originalPath);
    facts.strokes = decodeAnnotations(record);
    if (facts.strokes) {
        facts.annotated = !facts.strokes->empty();
    } else {
        const std::optional<QString> text = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
        facts.annotated = text && !text->isEmpty();
        facts.annotationsUnreadable = facts.annotated;
    }
    return facts;
}

} // namespace

bool isCanonicalRecordName(const QString &name)
{
    const std::optional<QUuid> id = parseUuid(name);
    return id && uuidText(*id) == name && isSinglePathComponent(name);
}

QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> SyncEngine::prepareUpsertItem(
    CloudRecord record, bool reportLatency, PersistencePolicy policy, bool fullRecord)
{
    if (m_recordOperations.prepareUpsertItem) {
        auto scripted = m_recordOperations.prepareUpsertItem(
            *this, std::move(record), reportLatency, std::move(policy), fullRecord);
        std::optional<PreparedUpsertItem> scriptedItem = co_await scripted;
        co_return scriptedItem;
    }

    const std::optional<RecordScalars> readScalars = RecordScalars::make(record);
    if (!readScalars)
        co_return std::nullopt;
    const RecordScalars scalars = *readScalars;
    const QString name = record.recordID().recordName;
    if (record.recordType() != CloudConfig::recordType() || !isCanonicalRecordName(name)) {
        qCWarning(lcSync).noquote() << QStringLiteral("prepareUpsertItem: skipped record %1 of type %2: not named by a screenshot id")
                                           .arg(name.left(64), record.recordType().left(64));
        co_return std::nullopt;
    }

    if (reportLatency) {
        const SyncTrigger trigger = m_currentFetchTrigger;
        std::optional<QDateTime> modifiedAt;
        if (const std::optional<CloudDate> modified = record.modificationDate())
            modifiedAt = dateOf(*modified);
        auto sampling = SyncLatencyProbe::shared().addSample(modifiedAt, scalars.createdAt,
            toString(scalars.source), trigger, QStringLiteral("private"), m_clock.now());
        co_await sampling;
    }

    const auto localEntry = policy.rows.constFind(name);
    const PersistencePolicy::Row *local = localEntry != policy.rows.constEnd() ? &*localEntry : nullptr;
    const RecordFacts facts = recordFacts(record, scalars, local);

    const QString thumbsFolder = AppFileLocations::thumbsDirectory();
    const QString originalsFolder = AppFileLocations::originalsDirectory();
    const QString finalThumb = thumbsFolder + QLatin1Char('/') + name + QStringLiteral(".jpg");
    const QString finalOriginal = originalsFolder + QLatin1Char('/') + name + QStringLiteral(".png");
    const QString finalHi = thumbsFolder + QLatin1Char('/') + name + QStringLiteral("-hi.jpg");
    const std::optional<CloudAsset> thumbAsset = assetWithFile(record, QStringLiteral("thumbnail"));
    const std::optional<CloudAsset> originalAsset = assetWithFile(record, QStringLiteral("original"));

    using StagedFile = PreparedUpsertItem::StagedFile;
    std::vector<StagedFile> staged;
    // Each copy runs on the pool: the preparations of a batch copy their downloads side by side,
    // and the actor is not held up by the disk.
    const auto copyToStaging = [](const CloudAsset &source, const QString &finalPath) {
        return hopAndReturn<std::optional<StagedFile>>(
            hopToPool(), [source, finalPath]() -> std::optional<StagedFile> {
                // Bytes that are not the asset's own are not stored: the file counts as missing.
                if (!DownloadedAsset::matchesDigest(source, finalPath))
                    return std::nullopt;
                bool linked = false;
                const std::optional<QString> copied
                    = copyAsset(source.filePath, stagingPathFor(finalPath), &linked);
                if (!copied)
                    return std::nullopt;
                // Another name of the back-end's own flushed file needs only its name flushed.
                return StagedFile { *copied, finalPath, std::nullopt, linked && source.durable };
            });
    };
    // The kept original is wanted: not kept when absent, already here, or not to be persisted.
    const auto keepsOriginal = [&] {
        return facts.carriesOriginal && originalAsset && !facts.localOriginalCurrent
            && policy.shouldPersistOriginal(name, scalars.createdAt, m_clock.now());
    };

    std::optional<QString> thumbnailPath;
    std::optional<QString> originalPath;
    std::optional<QString> hiThumbPath;
    bool hiThumbLater = false;
    // The original copied to its staging name; none when not kept or not copied.
    std::optional<QString> copiedOriginal;
    if (!facts.localEditIsNewer && keepsOriginal()) {
        auto copying = copyToStaging(*originalAsset, finalOriginal);
        if (const std::optional<StagedFile> copied = (co_await copying).value_or(std::nullopt)) {
            copiedOriginal = copied->stagingPath;
            staged.push_back(*copied);
            originalPath = finalOriginal;
        }
    }
    if (facts.localEditIsNewer) {
        // The local edit wins: nothing of the record's files is wanted.
    } else if (facts.localFilesCurrent) {
        thumbnailPath = local->thumbnailPath;
        hiThumbPath = local->hiThumbPath;
    } else {
        if (thumbAsset) {
            auto copying = copyToStaging(*thumbAsset, finalThumb);
            if (const std::optional<StagedFile> copied = (co_await copying).value_or(std::nullopt)) {
                staged.push_back(*copied);
                thumbnailPath = finalThumb;
            }
        }
        // The thumbnail shows the annotations burnt in (the sender made it so); an annotated
        // screenshot's hi-thumb comes from the original, with the same annotations burnt in
        // here (a redaction must not be left to the viewer drawing it over the picture: the file
        // itself would still show what it covers). When the row will hold the original itself,
        // the hi-thumb is made after the merge (the row is listed with its thumbnail meanwhile);
        // otherwise only the download has it, and it is made now.
        const bool rowHoldsSource = facts.annotated ? copiedOriginal.has_value() : thumbnailPath.has_value();
        if (facts.carriesOriginal && rowHoldsSource) {
            hiThumbLater = true;
        } else if (facts.carriesOriginal) {
            std::optional<QString> source;
            if (!facts.annotated && thumbAsset)
                source = thumbAsset->filePath;
            else if (copiedOriginal)
                source = copiedOriginal;
            else if (originalAsset)
                source = originalAsset->filePath;
            if (source) {
                const QString stagingHi = stagingPathFor(finalHi);
                auto rendering
                    = renderHiThumb(*source, stagingHi, facts.strokes, facts.annotationsUnreadable);
                if (co_await rendering) {
                    staged.push_back({ stagingHi, finalHi });
                    hiThumbPath = finalHi;
                }
            }
        }
    }

    const QByteArray systemFields = record.encodeSystemFields();
    PreparedUpsertItem item;
    item.name = name;
    item.newShot
        = screenshotFromRecord(record, scalars, thumbnailPath, originalPath, hiThumbPath, systemFields, fullRecord);
    item.sha256 = scalars.sha256;
    if (originalPath)
        item.originalFilename = AppFileLocations::fileName(*originalPath);
    if (hiThumbPath)
        item.hiFilename = AppFileLocations::fileName(*hiThumbPath);
    item.remoteEditedAt = facts.remoteEditedAt;
    item.remoteAnnotationsJSON = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
    item.remoteAISummary = record.valueAs<QString>(QStringLiteral("aiSummary"));
    item.remoteAISummaryRevision = record.valueAs<int64_t>(QStringLiteral("aiSummaryRevision")).value_or(0);
    item.remoteGeneratedName = record.valueAs<QString>(QStringLiteral("generatedName"));
    item.remoteGeneratedNameRevision = record.valueAs<int64_t>(QStringLiteral("generatedNameRevision")).value_or(0);
    item.recordHasOriginalAsset = facts.carriesOriginal;
    item.systemFields = systemFields;
    item.recordIsShared = record.shareReference().has_value();
    item.incomingIndex = incomingIndex(record);
    item.stagedFiles = std::move(staged);
    item.hiThumbLater = hiThumbLater;
    co_return item;
}

int SyncEngine::preparationWidth()
{
    return std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, kConcurrentPreparations);
}

QCoro::Task<std::vector<SyncEngine::PreparedUpsertItem>> SyncEngine::prepareUpsertItems(
    std::vector<CloudRecord> records, std::function<QCoro::Task<std::optional<PreparedUpsertItem>>(const CloudRecord &)> prepare)
{
    // Started several at a time and taken in the records' order. A preparation spends most of
    // its time off the actor, staging downloads on the pool and perhaps rendering the hi-thumb,
    // so a fetched batch of hundreds neither copies its files nor renders its hi-thumbs one after
    // another. The renders, which hold a decoded picture each, are bounded by their own pool.
    const size_t width = size_t(preparationWidth());
    std::deque<QCoro::Task<std::optional<PreparedUpsertItem>>> running;
    std::vector<PreparedUpsertItem> items;
    items.reserve(records.size());
    size_t next = 0;
    while (next < records.size() || !running.empty()) {
        while (next < records.size() && running.size() < width)
            running.push_back(prepare(records[next++]));
        QCoro::Task<std::optional<PreparedUpsertItem>> oldest = std::move(running.front());
        running.pop_front();
        std::optional<PreparedUpsertItem> item = co_await oldest;
        if (item)
            items.push_back(std::move(*item));
    }
    // The downloads go to disk here, while the batch before this one is still being written,
    // rather than at the start of this batch's own write, which then only checks that each name
    // still holds the file flushed. A flush that fails is left to the write, which tries again
    // and fails the batch when it fails again.
    const bool staged = std::any_of(
        items.begin(), items.end(), [](const PreparedUpsertItem &item) { return !item.stagedFiles.empty(); });
    if (!staged)
        co_return items;
    auto flushing = std::make_shared<std::vector<PreparedUpsertItem>>(std::move(items));
    auto flushed = hopAndReturn<bool>(hopToPool(), [flushing] { return makeStagedFilesDurable(*flushing); });
    co_await flushed;
    co_return std::move(*flushing);
}

void SyncEngine::discardStagedFiles(const std::vector<PreparedUpsertItem> &items)
{
    for (const PreparedUpsertItem &item : items) {
        for (const PreparedUpsertItem::StagedFile &file : item.stagedFiles)
            QFile::remove(file.stagingPath);
    }
}

namespace {
// The renders' own pool: the number of pictures decoded at once stays bounded however many
// preparations wait for one.
ThreadHopDispatch hopToRenderPool()
{
    static SizedThreadPool pool(kConcurrentRenders);
    return hopToPool(pool);
}
} // namespace

QCoro::Task<bool> SyncEngine::renderHiThumb(QString sourcePath, QString destination,
    std::optional<std::vector<Stroke>> strokes, bool annotationsUnreadable)
{
    auto hop
        = hopAndReturn<bool>(hopToRenderPool(), [sourcePath, destination, strokes, annotationsUnreadable] {
              return makeHiThumb(sourcePath, destination, strokes, annotationsUnreadable);
          });
    const std::optional<bool> written = co_await hop;
    co_return written.value_or(false);
}

std::optional<QByteArray> SyncEngine::encodeHiThumb(
    const QString &sourcePath, const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    return encodePicture(sourcePath, kHiThumbMaxSide, kHiThumbJpegQuality, strokes, annotationsUnreadable);
}

std::optional<QByteArray> SyncEngine::encodeThumbnail(
    const QString &sourcePath, const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    return encodePicture(
        sourcePath, kThumbnailMaxSide, kThumbnailJpegQuality, strokes, annotationsUnreadable);
}

std::optional<QByteArray> SyncEngine::encodePicture(const QString &sourcePath, int maxSide, int quality,
    const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    // Strokes are placed on the whole picture: burnt in at the source's own size, as on the
    // machine that made them, and scaled after.
    const bool burnsIn = DisplayPicture::burnsIn(strokes, annotationsUnreadable);
    if (annotationsUnreadable)
        return std::nullopt;
    QImageReader reader(sourcePath);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kHiThumbAllocationLimitMB);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    // Refused before decoding, whether or not the format's reader honours the limit itself.
    if (int64_t(size.width()) * size.height() * 4 > int64_t(kHiThumbAllocationLimitMB) * 1024 * 1024)
        return std::nullopt;
    // A source less than twice the size (such as the 1200-pixel thumbnail) is decoded whole and scaled
    // after: the JPEG decoder's in-between scales (6/8, 7/8) take a slow path that costs more than
    // the whole decode and the scaling together.
    const int longer = std::max(size.width(), size.height());
    if (longer >= 2 * maxSide && !burnsIn)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // Each render thread decodes into the same buffer from one picture to the next (the
    // readers reuse an image of the size and format they decode): a picture this large is
    // mapped on its own (keepLargeBlocksOutOfHeap), and a download of 10,000 screenshots took
    // about 30 GB of fresh pages for its hi-thumbs' decoded pictures alone. Kept while the
    // thread lives (an idle pool thread ends after half a minute), and only up to the size of a
    // 1920 x 1080 screenshot.
    thread_local QImage decoded;
    const auto releaseLarge = qScopeGuard([] {
        if (decoded.sizeInBytes() > kKeptDecodeBytes)
            decoded = QImage();
    });
    // Cleared first: a reader that stops short of the last row (a cut file) leaves blank rows,
    // never rows of the picture before.
    if (!decoded.isNull())
        decoded.fill(0);
    if (!reader.read(&decoded) || decoded.isNull())
        return std::nullopt;
    QImage image = decoded;
    if (burnsIn) {
        std::optional<QImage> picture = DisplayPicture::render(image, strokes, false);
        if (!picture)
            return std::nullopt;
        image = std::move(*picture);
    }
    // A format that cannot decode at a scaled size leaves the scaling to the encoder.
    return DisplayPicture::encodeJpeg(std::move(image), maxSide, quality);
}

bool SyncEngine::makeHiThumb(const QString &sourcePath, const QString &destination,
    const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable)
{
    const std::optional<QByteArray> bytes = encodeHiThumb(sourcePath, strokes, annotationsUnreadable);
    if (!bytes)
        return false;
    QDir().mkpath(QFileInfo(destination).path());
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // Private like every other picture of the library.
    QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace tessaly
