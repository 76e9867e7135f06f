/*
 * Turns one screenshot record into the picture, text, detections, summary and file size the views
 * read, through coroutines chained by keys. The display image feeds the composite and Live Text;
 * the row's text feeds the detections, and these feed the summary and Live Text. A finished stage
 * stores its members, starts the stages that depend on them and emits changed(). Only the start of
 * a loader, up to its first suspension, runs inside the caller; after a suspension a loader checks
 * that the preview still exists and that its run is current before it touches members. The start
 * functions dereference m_shot without a check, so a screenshot must be set before they run.
 */
#include "tessaly/QuickLook/QuickLookPreview.h"

#include "Core/Clock.h"
#include "Core/Json.h"
#include "Core/Logging.h"
#include "Drawing/StrokeRenderer.h"
#include "Intelligence/DetectedDataDetector.h"
#include "Intelligence/LiveTextAnalysisCache.h"
#include "Intelligence/RedactionSafeText.h"
#include "Intelligence/ScreenshotClusterBuilder.h"
#include "Intelligence/ScreenshotContext.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Telemetry/SmartTextGenerationMilestones.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/Detail/DetectedBarcodesSection.h"
#include "tessaly/Export/FlattenedImage.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/QuickLook/QuickLookSummarizer.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcQuickLook, "quicklook")

namespace {

using namespace std::chrono_literals;

std::vector<Stroke> strokesOf(const Screenshot &shot)
{
    return shot.annotations.value_or(std::vector<Stroke> {});
}

// The shown screenshot with the text and lines of its freshly read row.
Screenshot withRowText(Screenshot shot, const std::optional<Screenshot> &row)
{
    // With no row both fields become empty instead of keeping those of the shown record, while the
    // strokes stay those of the shown record. Redactions are therefore applied as the user
    // currently sees them to text as the database currently holds it.
    shot.ocrText = row ? row->ocrText : std::nullopt;
    shot.ocrLines = row ? row->ocrLines : std::nullopt;
    return shot;
}

// The tables of an artifact row written for `row` as it is now; none for another revision or
// unreadable JSON.
std::vector<DocumentTable> tablesOf(const ScreenshotIntelligenceArtifact &artifact, const Screenshot &row)
{
    std::vector<DocumentTable> tables;
    // The revision is compared before parsing: tables stored for revision 4 are ignored once the
    // row is at revision 5, because they describe earlier content.
    if (artifact.contentRevision != row.contentRevision || !artifact.safeTablesJSON)
        return tables;
    const Result<JsonValue> json = parseJson(artifact.safeTablesJSON->toUtf8());
    const JsonValue::Array *entries = json ? json.value().toArray() : nullptr;
    if (!entries)
        return tables;
    for (const JsonValue &entry : *entries) {
        Result<DocumentTable> table = DocumentTable::fromJson(entry);
        // One unreadable entry discards the tables already collected too, so callers get the
        // complete set or nothing.
        if (!table)
            return {};
        tables.push_back(std::move(table).value());
    }
    return tables;
}

} // namespace

QuickLookPreview::QuickLookPreview(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Only the clock and the Live Text cache get defaults here, so later code uses these two
    // without null checks. The other services may stay null and are tested where they are used.
    if (!m_services.clock)
        m_services.clock = &Clock::system();
    if (!m_services.liveTextCache)
        m_services.liveTextCache = &LiveTextAnalysisCache::shared();
}

bool QuickLookPreview::isCloudConfigured() const
{
    return m_services.store && m_services.store->isCloudConfigured();
}

// Suspended loaders are not cancelled here. They hold a QPointer to the preview and return when
// they resume and find it null, so a new loader needs the same check after each co_await that is
// followed by member access.
QuickLookPreview::~QuickLookPreview() = default;

QString QuickLookPreview::signalsKey(const Screenshot &shot)
{
    // Revision 7 of a screenshot gives its upper-case id followed by "-7". The same text is the
    // summary key, the value of m_contentSignalsKey and a part of the composite key, so a change
    // of format reaches all three.
    return shot.id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-')
        + QString::number(shot.contentRevision);
}

QString QuickLookPreview::formattedFileSize(int64_t bytes)
{
    // The default locale chooses the separator and unit names, with one decimal: 1,500,000 bytes
    // reads "1.5 MB" in English.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Returns true when the caller must start a run with the slot's new generation. Raising the
// generation is also what retires the run in progress, since that run compares its own number
// after each wait.
bool QuickLookPreview::restartWhenChanged(Keyed &slot, const QString &key)
{
    // Generation 0 means the slot has never run, so even an empty key starts the first run.
    // Without this test a screenshot with no file path would match the slot's initial empty key.
    if (slot.generation != 0 && slot.key == key)
        return false;
    slot.key = key;
    ++slot.generation;
    return true;
}

void QuickLookPreview::setShot(const Screenshot &shot, std::optional<QString> originalPath)
{
    // Compared before m_shot is overwritten. A new revision of the same screenshot counts as
    // unchanged here, and the keys alone decide what reloads.
    const bool idChanged = !m_shot || m_shot->id() != shot.id();
    m_shot = shot;
    m_originalPath = std::move(originalPath);
    restartLoaders(idChanged);
    Q_EMIT changed();
}

// The order matters because a loader clears its old results synchronously, before its first
// suspension. The composite and Live Text keys are built from those members, so they are computed
// last; computed earlier, they would still describe the previous picture and signals.
void QuickLookPreview::restartLoaders(bool idChanged)
{
    const Screenshot &shot = *m_shot;
    const QString id = shot.id().toString(QUuid::WithoutBraces).toUpper();
    const QString rev = QString::number(shot.contentRevision);
    if (idChanged) {
        // Nothing of the screenshot shown before stays while the new one loads.
        m_displayImage = {};
        m_displayImageSourcePath.reset();
        m_fileSizeString.reset();
    }
    if (restartWhenChanged(m_imageTask, id + QLatin1Char('-') + rev)) [[maybe_unused]]
        auto loading = loadDisplayImage(m_imageTask.generation);
    const QString presented = m_isPresented ? QStringLiteral("true") : QStringLiteral("false");
    const QString indexed = shot.ocrIndexed ? QStringLiteral("true") : QStringLiteral("false");
    // The indexed flag makes the text load again when indexing finishes without a new revision.
    // The presented flag gives a second, full run: the run keyed "-false" stops after text and
    // tables, the one keyed "-true" goes on to the detections and the summary.
    if (restartWhenChanged(m_textTask,
            id + QLatin1Char('-') + rev + QLatin1Char('-') + indexed + QLatin1Char('-') + presented))
        [[maybe_unused]]
        auto loading = loadTextAndSignals(m_textTask.generation);
    // The same choice of path as in loadFileSize, so the key changes exactly when another file
    // would be measured. With neither path the key is empty and the loader yields no size.
    const QString sizePath = shot.originalPath.value_or(shot.thumbnailPath.value_or(QString()));
    if (restartWhenChanged(m_fileSizeTask, sizePath)) [[maybe_unused]]
        auto loading = loadFileSize(m_fileSizeTask.generation);
    const std::optional<QString> original = m_originalPath ? m_originalPath : shot.originalPath;
    // Comes after the display image loader. If that one has just restarted, the picture is null
    // and the upgrade returns at once, as the restarted load prefers the same original anyway.
    if (original && restartWhenChanged(m_upgradeTask, id + QLatin1Char('-') + *original)) [[maybe_unused]]
        auto upgrading = upgradeDisplayImage(*original, m_upgradeTask.generation);
    startCompositeIfNeeded();
    startLiveTextIfNeeded();
}

void QuickLookPreview::markPresented()
{
    // The second flag covers the millisecond before the timer fires, so repeated calls schedule
    // one timer. Neither flag is reset: a later setShot() finds the preview already presented.
    if (m_isPresented || m_presentScheduled)
        return;
    m_presentScheduled = true;
    // The detections wait for the preview to be on screen, and start a moment later so that
    // opening it draws first.
    m_services.clock->scheduleAfter(1ms, this, [this] {
        // Set before the loaders restart, because the text and Live Text keys contain it. Only
        // those two keys change here, so picture, composite and file size loads in progress carry
        // on.
        m_isPresented = true;
        if (m_shot)
            restartLoaders(false);
        Q_EMIT changed();
    });
}

QImage QuickLookPreview::shownImage() const
{
    if (!m_shot)
        return {};
    // A redacted or unreadable screenshot yields the composite even while that is null. Falling
    // back to the display image would show the hidden content during rendering or after a failed
    // one.
    if (m_shot->hasRedactions() || m_shot->annotationsUnreadable)
        return m_compositedImage;
    return m_displayImage;
}

bool QuickLookPreview::drawsAnnotations() const
{
    return m_shot && !m_shot->hasRedactions() && !m_shot->annotationsUnreadable;
}

// The path is taken by value so that the coroutine owns it while suspended. No member is touched
// after the wait, so no QPointer is needed here; the callers do their own check.
QCoro::Task<QImage> QuickLookPreview::loadImage(QString path)
{
    if (m_services.loadImage) {
        auto loading = m_services.loadImage(path, displayMaxPixelSize);
        co_return co_await loading;
    }
    auto loading = ThumbnailCache::sharedImage(path, TaskPriority::userInitiated, displayMaxPixelSize);
    co_return co_await loading;
}

// A missing store, an absent row and a failed read all come back as nullopt. The exception is
// logged and stops here, so callers continue without row text instead of ending midway.
QCoro::Task<std::optional<Screenshot>> QuickLookPreview::readRow(QUuid id)
{
    if (!m_services.store)
        co_return std::nullopt;
    try {
        auto reading = m_services.store->database().screenshot(id, std::nullopt);
        co_return co_await reading;
    } catch (...) {
        qCWarning(lcQuickLook) << "readRow failed";
    }
    co_return std::nullopt;
}

// Returns an empty list for a missing store, a missing artifact, an artifact of another revision
// and a failed read alike. The row is passed by value because its revision is still needed after
// the wait.
QCoro::Task<std::vector<DocumentTable>> QuickLookPreview::readSafeTables(Screenshot row)
{
    if (!m_services.store)
        co_return std::vector<DocumentTable> {};
    try {
        auto reading = m_services.store->database().intelligenceArtifact(row.id());
        const std::optional<ScreenshotIntelligenceArtifact> artifact = co_await reading;
        if (artifact)
            co_return tablesOf(*artifact, row);
    } catch (...) {
        qCWarning(lcQuickLook) << "readSafeTables failed";
    }
    co_return std::vector<DocumentTable> {};
}

QCoro::Task<> QuickLookPreview::loadDisplayImage(uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    const Screenshot shot = *m_shot;
    // Cleared before the first wait, so that restartLoaders() sees no picture when it builds the
    // composite and Live Text keys right after this call.
    m_displayImage = {};
    m_imageLoadFailed = false;
    m_displayImageSourcePath.reset();
    if (m_services.store) {
        auto marking = m_services.store->markAccessed(shot.id());
        co_await marking;
        if (!self || generation != m_imageTask.generation)
            co_return;
    }
    // Read after the access mark has been awaited, so an original that arrived meanwhile is
    // already picked up. The path given by the feed wins over the one in the record, and the
    // thumbnail is used only when neither exists.
    const std::optional<QString> preferred = m_originalPath ? m_originalPath : shot.originalPath;
    // Resolving the path runs on a worker, so the lambda captures copies and no members. The
    // thumbnail path is used as it stands, without going through displayImagePath.
    auto choosing = runDetached(TaskPriority::utility, [preferred, fallback = shot.thumbnailPath] {
        return preferred ? std::optional<QString>(AppFileLocations::displayImagePath(*preferred)) : fallback;
    });
    const std::optional<QString> path = co_await choosing;
    if (!self || generation != m_imageTask.generation)
        co_return;
    if (!path) {
        m_imageLoadFailed = true;
        Q_EMIT changed();
        co_return;
    }
    QImage image = co_await loadImage(*path);
    if (!self || generation != m_imageTask.generation)
        co_return;
    m_displayImage = std::move(image);
    // Recorded even when decoding gave a null image; m_imageLoadFailed tells the two cases apart.
    // The path must be set before the composite starts, since it is part of that key.
    m_displayImageSourcePath = path;
    m_imageLoadFailed = m_displayImage.isNull();
    startCompositeIfNeeded();
    startLiveTextIfNeeded();
    Q_EMIT changed();
}

// Swaps in a better file while the current picture stays on screen. It never clears the image
// first, and a failed decode leaves the old one in place, so the preview does not blink or go
// empty.
QCoro::Task<> QuickLookPreview::upgradeDisplayImage(QString sourcePath, uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    if (m_displayImage.isNull())
        co_return;
    auto resolving = runDetached(
        TaskPriority::utility, [sourcePath] { return AppFileLocations::displayImagePath(sourcePath); });
    const QString path = co_await resolving;
    // If the display load already used this file, decoding it again would only repeat the work.
    if (!self || generation != m_upgradeTask.generation || m_displayImageSourcePath == path)
        co_return;
    QImage image = co_await loadImage(path);
    if (!self || generation != m_upgradeTask.generation || image.isNull())
        co_return;
    m_displayImage = std::move(image);
    m_displayImageSourcePath = path;
    // The new path changes the composite key, so a redacted screenshot is rendered again from the
    // sharper picture. Live Text is not restarted, as its key records only whether a picture
    // exists.
    startCompositeIfNeeded();
    Q_EMIT changed();
}

void QuickLookPreview::showOriginal(const QString &originalPath)
{
    if (!m_shot)
        return;
    m_originalPath = originalPath;
    const QString id = m_shot->id().toString(QUuid::WithoutBraces).toUpper();
    if (restartWhenChanged(m_upgradeTask, id + QLatin1Char('-') + originalPath)) {
        if (m_displayImage.isNull() && m_imageLoadFailed) {
            // Nothing could be shown before: load the arrived file as the display image.
            m_imageTask.key.clear();
            restartLoaders(false);
            return;
        }
        [[maybe_unused]] auto upgrading = upgradeDisplayImage(originalPath, m_upgradeTask.generation);
    }
}

void QuickLookPreview::startCompositeIfNeeded()
{
    const Screenshot &shot = *m_shot;
    // The path and the trailing digit tie the composite to its source. For revision 3 the key ends
    // in "-3--0" while nothing is loaded and in "-3-", the path and "-1" once the picture is
    // there, so its arrival starts the rendering.
    const QString key = QStringLiteral("composite-") + signalsKey(shot) + QLatin1Char('-')
        + m_displayImageSourcePath.value_or(QString())
        + (m_displayImage.isNull() ? QStringLiteral("-0") : QStringLiteral("-1"));
    if (restartWhenChanged(m_compositeTask, key)) [[maybe_unused]]
        auto compositing = loadCompositedImage(m_compositeTask.generation);
}

QCoro::Task<> QuickLookPreview::loadCompositedImage(uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    const Screenshot shot = *m_shot;
    // The old composite goes before anything else is decided, so a flattened picture of earlier
    // strokes cannot stay visible while the new one renders.
    m_compositedImage = {};
    m_compositeFailed = false;
    if (!shot.hasRedactions() && !shot.annotationsUnreadable)
        co_return;
    // Checked first: strokes that cannot be read cannot be flattened, whatever the picture.
    if (shot.annotationsUnreadable) {
        m_compositeFailed = true;
        Q_EMIT changed();
        co_return;
    }
    // Not a failure, only too early: when the picture arrives the key changes and a new run
    // renders it.
    if (m_displayImage.isNull())
        co_return;
    auto rendering
        = runDetached(TaskPriority::userInitiated, [image = m_displayImage, strokes = strokesOf(shot)] {
              // The worker gets its own copies of image and strokes, so the members may be
              // replaced on the main thread while it draws.
              return StrokeRenderer::renderImage(image, strokes);
          });
    const std::optional<QImage> composite = co_await rendering;
    if (!self || generation != m_compositeTask.generation)
        co_return;
    if (composite && !composite->isNull())
        m_compositedImage = *composite;
    else
        m_compositeFailed = true;
    Q_EMIT changed();
}

// Publishes in two steps: first text, lines and tables, then, once presented, the detected data
// and codes. The views can show the text while the slower detections are still running.
QCoro::Task<> QuickLookPreview::loadTextAndSignals(uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    const Screenshot shot = *m_shot;
    m_recognizedText.reset();
    m_safeLines.clear();
    m_detectedDataItems.clear();
    m_safeTables.clear();
    m_barcodes.clear();
    m_contentSignalsKey.reset();
    // Retires a summary in progress, which was built from the values just cleared. The empty key
    // also makes the summary run again at the end for the same revision, for example after
    // indexing finished.
    restartWhenChanged(m_summaryTask, QString());
    m_aiSummary.reset();
    Q_EMIT changed();
    auto reading = readRow(shot.id());
    std::optional<Screenshot> row = co_await reading;
    if (!self || generation != m_textTask.generation)
        co_return;
    if (row && row->id() != shot.id())
        row.reset();
    // Strokes that cannot be read hide nothing we could filter by: the picture is withheld, so
    // is everything read from it.
    if (!shot.annotationsUnreadable) {
        // The row supplies the text, but the shown record supplies the strokes it is filtered by.
        // Without a row there is neither text nor lines.
        m_recognizedText = redactionSafeText(
            row ? row->ocrText : std::nullopt, row ? row->ocrLines : std::nullopt, shot.annotations);
        const RedactionSafeScreenshotSnapshot snapshot(withRowText(shot, row));
        m_safeLines = snapshot.safeLines.value_or(std::vector<OCRLine> {});
        if (row) {
            auto readingTables = readSafeTables(*row);
            std::vector<DocumentTable> tables = co_await readingTables;
            if (!self || generation != m_textTask.generation)
                co_return;
            m_safeTables = std::move(tables);
        }
    }
    Q_EMIT changed();
    // The work below waits for presentation. The run started by markPresented() has another key
    // and begins again from the row, so nothing needs to be kept here.
    if (!m_isPresented)
        co_return;
    if (m_recognizedText && !m_recognizedText->isEmpty()) {
        auto detecting = runDetached(TaskPriority::utility,
            [text = *m_recognizedText] { return DetectedDataDetector::detectDataItems(text); });
        std::vector<DetectedDataItem> items = co_await detecting;
        if (!self || generation != m_textTask.generation)
            co_return;
        m_detectedDataItems = std::move(items);
    }
    if (m_services.barcodeReader && !shot.annotationsUnreadable) {
        auto reading = DetectedBarcodesSection::load(m_services.barcodeReader, shot);
        std::vector<BarcodeResult> codes = co_await reading;
        if (!self || generation != m_textTask.generation)
            co_return;
        m_barcodes = std::move(codes);
    }
    // Marks text, detected data and codes as complete, so it is set only after all of them are
    // stored. Live Text refuses to build an analysis before this, and startLiveTextIfNeeded() must
    // follow it because the key includes this value.
    m_contentSignalsKey = signalsKey(shot);
    startLiveTextIfNeeded();
    Q_EMIT changed();
    if (restartWhenChanged(m_summaryTask, *m_contentSignalsKey)) [[maybe_unused]]
        auto summarizing = loadAISummary(m_summaryTask.generation);
    (void)row;
}

// Ends in one of three ways: it shows the stored summary, reports that the model is unavailable,
// or builds a context and a flattened picture and asks for a new summary. A run overtaken while
// waiting records no milestone and stores nothing.
QCoro::Task<> QuickLookPreview::loadAISummary(uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    const Screenshot shot = *m_shot;
    QuickLookSummarizer *summarizer = m_services.summarizer;
    if (!summarizer)
        co_return;
    const int64_t contentKey = indexContentKey(shot);
    const auto started = m_services.clock->elapsed();
    const auto seconds = [this, started] {
        return std::chrono::duration<double>(m_services.clock->elapsed() - started).count();
    };
    // A stored summary shows only while the model is there to make one, like a fresh one; so
    // availability is asked on the reuse path too.
    m_isSmartTextAvailable = summarizer->isAvailable();
    // The stored summary must be non-empty and carry the same content key as the shown record.
    // After a change that alters the key it is no longer reused, though it may still be passed on
    // as the previous summary.
    const bool reusable
        = shot.aiSummary && !shot.aiSummary->isEmpty() && shot.aiSummaryRevision == contentKey;
    if (reusable) {
        m_aiSummary = shot.aiSummary;
        Q_EMIT changed();
        co_return;
    }
    if (!m_isSmartTextAvailable) {
        SmartTextGenerationMilestones::record(
            QStringLiteral("summary"), SmartTextGenerationMilestones::Outcome::unavailable, seconds());
        Q_EMIT changed();
        co_return;
    }
    auto building = buildSummaryContext();
    std::optional<ScreenshotContext> built = co_await building;
    if (!self || generation != m_summaryTask.generation || !built)
        co_return;
    ScreenshotContext context = std::move(*built);
    // Without text there is nothing to summarize, so the model is not called and no milestone is
    // recorded.
    if (context.ocrText.isEmpty())
        co_return;
    auto compositing = makeCompositedImage();
    std::optional<QImage> image = co_await compositing;
    if (!self || generation != m_summaryTask.generation)
        co_return;
    // An earlier summary may repeat words that a redaction hides now, so a redacted screenshot
    // passes none to the model.
    const std::optional<QString> previous = shot.hasRedactions() ? std::nullopt : shot.aiSummary;
    auto summarizing = summarizer->summarize(std::move(context), std::move(image), previous);
    const std::optional<QString> summary = co_await summarizing;
    if (!self || generation != m_summaryTask.generation)
        co_return;
    const bool made = summary && !summary->isEmpty();
    SmartTextGenerationMilestones::record(QStringLiteral("summary"),
        made ? SmartTextGenerationMilestones::Outcome::success
             : SmartTextGenerationMilestones::Outcome::failed,
        seconds());
    if (!made)
        co_return;
    // Shown before it is stored, so the view does not wait for the database. Nothing touches the
    // preview after the store call, so no further check follows it.
    m_aiSummary = summary;
    Q_EMIT changed();
    if (m_services.store) {
        // Stored only while the row still has the revision it was made for.
        auto storing
            = m_services.store->applyAISummary(shot.id(), shot.contentRevision, *summary, contentKey);
        co_await storing;
    }
}

QCoro::Task<std::optional<ScreenshotContext>> QuickLookPreview::buildSummaryContext()
{
    QPointer<QuickLookPreview> self(this);
    const Screenshot shot = *m_shot;
    auto reading = readRow(shot.id());
    std::optional<Screenshot> row = co_await reading;
    // Only the id is compared here. If the text loader restarts for the same screenshot and clears
    // the detections, the summary's generation has moved on and loadAISummary() drops this
    // context.
    if (!self || !m_shot || m_shot->id() != shot.id())
        co_return std::nullopt;
    if (row && row->id() != shot.id())
        row.reset();
    // The screenshots taken within ten minutes of it, in the library's order: its stack, if it
    // is in one, is among them.
    std::vector<Screenshot> neighbours;
    if (m_services.store) {
        for (const Screenshot &other : m_services.store->screenshots()) {
            // The distance counts in both directions and includes the limit: for a screenshot
            // taken at 14:00:00, one from 13:50:00 or 14:10:00 belongs, one a millisecond further
            // away does not. The screenshot itself has distance 0 and is included when the store
            // lists it.
            if (std::abs(other.createdAt.msecsTo(shot.createdAt)) <= 600'000)
                neighbours.push_back(other);
        }
    }
    ScreenshotClusterBuilder::ContentInputs inputs;
    // With a single neighbour there is no sequence to work out, so the database is not asked. A
    // failed read is only logged; the position is then computed with empty inputs.
    if (m_services.store && neighbours.size() > 1) {
        std::vector<QUuid> ids;
        ids.reserve(neighbours.size());
        for (const Screenshot &other : neighbours)
            ids.push_back(other.id());
        try {
            auto readingInputs = m_services.store->database().clusterContentInputs(std::move(ids), {});
            inputs = co_await readingInputs;
        } catch (...) {
            qCWarning(lcQuickLook) << "buildSummaryContext: cluster inputs unreadable";
        }
        if (!self || !m_shot || m_shot->id() != shot.id())
            co_return std::nullopt;
    }
    const RedactionSafeScreenshotSnapshot snapshot(withRowText(shot, row));
    ScreenshotContext context = ScreenshotContext::fromSnapshot(snapshot, int(shot.width), int(shot.height));
    // Codes and tables can spell what a redaction hides: a redacted screenshot tells neither.
    if (!shot.hasRedactions()) {
        for (const BarcodeResult &code : m_barcodes)
            context.barcodePayloads.push_back(code.payload);
        context.documentTables = m_safeTables;
    }
    context.detectedData = ScreenshotContext::detectedDataEntries(m_detectedDataItems);
    context.sequence = ScreenshotClusterBuilder::sequencePosition(shot, neighbours, inputs);
    if (shot.deviceMetadata)
        context.appName = shot.deviceMetadata->capturedAppName;
    context.platform = VisionIndexer::platformLabel(shot.source);
    co_return context;
}

// Renders anew instead of using m_compositedImage, which is filled only for redacted screenshots,
// whereas the model is to see ordinary strokes as well.
QCoro::Task<std::optional<QImage>> QuickLookPreview::makeCompositedImage()
{
    if (!m_shot || m_shot->annotationsUnreadable || m_displayImage.isNull())
        co_return std::nullopt;
    // Every stroke drawn in; a picture whose redactions cannot be drawn goes as black, never
    // without them.
    auto rendering = runDetached(
        TaskPriority::userInitiated, [image = m_displayImage, strokes = strokesOf(*m_shot)] {
            if (std::optional<QImage> flattened = FlattenedImage::flattenedImage(image, strokes))
                return *flattened;
            // The placeholder has the pixel size of the picture, so the model still gets an image
            // of the same dimensions.
            return FlattenedImage::blackPlaceholderImage(QSizeF(image.size()));
        });
    co_return co_await rendering;
}

// The size shown before stays until the new one is ready, unless another screenshot was set. A
// path that is missing or does not lead to a regular file gives no size, and the field becomes
// empty.
QCoro::Task<> QuickLookPreview::loadFileSize(uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    const Screenshot shot = *m_shot;
    const std::optional<QString> path = shot.originalPath ? shot.originalPath : shot.thumbnailPath;
    auto measuring = runDetached(TaskPriority::utility, [path]() -> std::optional<QString> {
        if (!path)
            return std::nullopt;
        const QFileInfo info(AppFileLocations::displayImagePath(*path));
        if (!info.isFile())
            return std::nullopt;
        return formattedFileSize(info.size());
    });
    std::optional<QString> size = co_await measuring;
    if (!self || generation != m_fileSizeTask.generation)
        co_return;
    m_fileSizeString = std::move(size);
    Q_EMIT changed();
}

void QuickLookPreview::startLiveTextIfNeeded()
{
    const Screenshot &shot = *m_shot;
    // Restarts when the screenshot changes, when a picture first arrives (or goes), when the
    // preview is presented and when the text and data it is built from are ready; a sharper
    // decode of the same picture keeps the analysis (and its selection).
    const QString key = shot.id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-livetext-")
        + (m_displayImage.isNull() ? QStringLiteral("0") : QStringLiteral("1")) + QLatin1Char('-')
        + (m_isPresented ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('-')
        + m_contentSignalsKey.value_or(QString());
    if (restartWhenChanged(m_liveTextTask, key)) [[maybe_unused]]
        auto loading = loadLiveTextAnalysis(m_liveTextTask.generation);
}

QCoro::Task<> QuickLookPreview::loadLiveTextAnalysis(uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    const Screenshot shot = *m_shot;
    // Compares object identity, so publishing the cached analysis already shown emits nothing and
    // leaves its selection alone.
    const auto publish = [this](std::shared_ptr<const LiveTextAnalysis> analysis) {
        if (analysis == m_liveTextAnalysis)
            return;
        m_liveTextAnalysis = std::move(analysis);
        Q_EMIT changed();
    };
    if (!m_isPresented || m_displayImage.isNull()) {
        publish(nullptr);
        co_return;
    }
    const QString cacheKey = LiveTextAnalysisCache::key(shot.id(), shot.editedAt);
    // A cached analysis appears at once, without the debounce, without waiting for the signals and
    // without the first-run highlight.
    if (std::shared_ptr<const LiveTextAnalysis> cached = m_services.liveTextCache->object(cacheKey)) {
        publish(std::move(cached));
        co_return;
    }
    publish(nullptr);
    // Strokes that cannot be read hide nothing we could filter by: no Live Text, as no text. The
    // analysis is made of the safe lines and codes, so it waits for them.
    if (shot.annotationsUnreadable || !m_contentSignalsKey)
        co_return;
    // A debounce: moving quickly through screenshots analyses none of those passed over.
    auto resting = m_services.clock->sleep(liveTextDebounce);
    co_await resting;
    // After 400 ms the run goes on only if it is still the latest. A text reload also changes the
    // key, so the lines, data and codes read below are those the signals key was set for.
    if (!self || generation != m_liveTextTask.generation)
        co_return;
    auto analysis = std::make_shared<const LiveTextAnalysis>(
        LiveTextAnalysis::make(m_safeLines, m_detectedDataItems, m_barcodes));
    // An empty analysis is neither cached nor published, and it does not use up the first-run
    // highlight.
    if (analysis->isEmpty())
        co_return;
    m_services.liveTextCache->setObject(cacheKey, analysis);
    publish(std::move(analysis));
    auto demo = scheduleLiveTextDemo(generation);
    co_await demo;
}

QCoro::Task<> QuickLookPreview::scheduleLiveTextDemo(uint64_t generation)
{
    QPointer<QuickLookPreview> self(this);
    QSettings *defaults = m_services.defaults;
    if (!defaults || defaults->value(liveTextDemoShownKey, false).toBool())
        co_return;
    auto waiting = m_services.clock->sleep(liveTextDemoDelay);
    co_await waiting;
    if (!self || generation != m_liveTextTask.generation)
        co_return;
    // Asked again because another preview sharing these defaults may have shown the highlight
    // during the two-second wait.
    if (defaults->value(liveTextDemoShownKey, false).toBool())
        co_return;
    // Stored before the signal, so whatever reacts to it already finds the highlight marked as
    // shown.
    defaults->setValue(liveTextDemoShownKey, true);
    Q_EMIT liveTextDemoDue();
}

} // namespace tessaly
