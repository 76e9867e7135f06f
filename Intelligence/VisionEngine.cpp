#include "Intelligence/VisionEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/HeapRelease.h"
#include "Core/Logging.h"
#include "Drawing/PictureFormatHint.h"
#include "Intelligence/AestheticsHeuristic.h"
#include "Intelligence/DocumentTableAssembler.h"
#include "Intelligence/ScreenshotClassifier.h"
#include "Intelligence/TiledTextRecognition.h"
#include "Intelligence/VisionEngineFailures.h"
#include "Platform/Vision/BackgroundThreadPriority.h"
#include "Platform/Vision/ImageBandReader.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

TESSALY_LOGGING_CATEGORY(lcVisionEngine, "vision")

namespace tessaly {

namespace {

using VisionEngineFailures::guarded;

// The pass's steps log as "indexScreenshot <step> failed: ...".
QString step(const char *name)
{
    return QStringLiteral("indexScreenshot %1").arg(QLatin1String(name));
}

// Upright image of the bytes, scaled to at most `maxSide` on its longer side (0: its own size).
std::optional<QImage> readImage(const QByteArray &bytes, int maxSide)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    if (qint64(size.width()) * size.height() > VisionEngine::maxSourcePixels)
        return std::nullopt;
    // The decoder's own limit (MiB) guards formats whose header under-reports the size.
    reader.setAllocationLimit(int((VisionEngine::maxSourcePixels * 4) / (1024 * 1024)));
    const int longer = std::max(size.width(), size.height());
    if (maxSide > 0 && longer > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    return image;
}

} // namespace

void VisionEngineFailures::log(const QString &operation, const std::exception_ptr &error)
{
    qCCritical(lcVisionEngine).noquote()
        << QStringLiteral("%1 failed: %2").arg(operation, describeError(error));
}

VisionEngine::VisionEngine(
    std::shared_ptr<VisionRecognizer> recognizer, int workerCount, std::shared_ptr<ImageAnalyzer> analyzer)
    : m_recognizer(std::move(recognizer))
    , m_analyzer(std::move(analyzer))
    , m_workerCount(std::max(1, workerCount))
    , m_pool(makePool(m_workerCount))
{
}

VisionEngine::~VisionEngine()
{
    m_pool->clear();
    m_pool->waitForDone();
    m_releasing.waitForFinished();
}

std::unique_ptr<QThreadPool> VisionEngine::makePool(int workerCount)
{
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(workerCount);
    // Keep the workers (and their recognition engines) while a backlog is being worked off.
    pool->setExpiryTimeout(120'000);
    return pool;
}

int VisionEngine::workerCount() const
{
    return m_workerCount;
}

void VisionEngine::waitForIdle()
{
    QThreadPool *pool = nullptr;
    QFuture<void> releasing;
    {
        std::lock_guard lock(m_poolMutex);
        pool = m_pool.get();
        releasing = m_releasing;
    }
    pool->waitForDone();
    releasing.waitForFinished();
}

QCoro::Task<bool> VisionEngine::releaseIdleWorkers()
{
    QFuture<void> ending;
    {
        std::lock_guard lock(m_poolMutex);
        // A queued job keeps a worker busy too, so no busy worker means no job at all.
        if (m_pool->activeThreadCount() > 0)
            co_return false;
        std::shared_ptr<QThreadPool> old(m_pool.release());
        m_pool = makePool(m_workerCount);
        ++m_workerReleases;
        // Ending a worker runs its thread's clean-up, which frees the engine it made; joining
        // them can take a moment, so it happens on the shared pool rather than here.
        ending = QtConcurrent::run([old]() mutable {
            old.reset();
            releaseFreeHeapMemory();
        });
        m_releasing = ending;
    }
    co_await ending;
    co_return true;
}

int VisionEngine::workerReleases() const
{
    std::lock_guard lock(m_poolMutex);
    return m_workerReleases;
}

bool VisionEngine::hasPositivePixelSize(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    const QSize size = reader.size();
    return size.isValid() && size.width() > 0 && size.height() > 0;
}

std::optional<QImage> VisionEngine::decodeImage(const QByteArray &bytes)
{
    return readImage(bytes, analysisMaxSide);
}

std::optional<QImage> VisionEngine::decodeFullSize(const QByteArray &bytes)
{
    return readImage(bytes, 0);
}

QByteArray VisionEngine::encodePNG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

UnifiedIndexResult VisionEngine::indexNow(const QImage &image, const Options &options) const
{
    return indexNow(QImage(image), options);
}

UnifiedIndexResult VisionEngine::indexNow(QImage &&owned, const Options &options) const
{
    UnifiedIndexResult result;
    QImage image = std::move(owned);
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return result;
    // The steps that read colours run first, the text last: it is the long step (seconds on a
    // full screen of text), and while it runs the pass holds only what the recogniser reads.
    result.barcodes = guarded(step("detectBarcodes"), [&] { return m_recognizer->detectBarcodes(image); });

    // The statistics feed both the tags and the score: measured once, lost for both on failure.
    std::optional<ImageMeasures> measures;
    if (m_analyzer) {
        measures = guarded(
            step("measure"), [&]() -> std::optional<ImageMeasures> { return m_analyzer->measure(image); });
    }
    const bool classifying = m_analyzer && options.classify && measures;
    // Faces only add the "people" tag: failing, they lose that tag, not the others.
    const int faceCount = classifying
        ? guarded(step("detectFaces"), [&] { return int(m_analyzer->detectFaces(image).size()); })
        : 0;
    if (m_analyzer) {
        result.salientRect = guarded(step("saliency"),
            [&]() -> std::optional<Rect> { return unionOf(m_analyzer->salientObjects(image)); });
    }
    if (measures)
        result.aestheticsScore = AestheticsHeuristic::score(*measures);
    if (options.featurePrint) {
        result.featurePrint = guarded(step("featurePrint"), [&] { return featurePrintOf(image); });
    }
    // A table's rulings are found before the text; its cells are read from the picture after it.
    std::optional<std::vector<TableGrid>> grids;
    if (m_analyzer && options.tables) {
        grids = guarded(step("recognizeTables"),
            [&]() -> std::optional<std::vector<TableGrid>> { return m_analyzer->detectTableGrids(image); });
    }
    const bool pictureStillNeeded = options.keepDecodedImage || (grids && !grids->empty());
    if (pictureStillNeeded) {
        result.ocrResult = guarded(step("recognizeText"), [&] { return passText(image, options); });
    } else {
        QImage forText = m_recognizer->textImage(image);
        image = QImage();
        result.ocrResult = guarded(step("recognizeText"), [&] { return passText(forText, options); });
    }

    if (classifying) {
        result.tags = guarded(step("classify"), [&] {
            ScreenshotClassifier::Input input;
            input.measures = *measures;
            input.text = result.ocrResult;
            input.faceCount = faceCount;
            input.barcodeCount = int(result.barcodes.size());
            return keptTags(ScreenshotClassifier::classify(input), options.maxTags, options.minimumTagConfidence);
        });
    }
    if (grids) {
        result.tables = guarded(step("recognizeTables"),
            [&]() -> std::optional<std::vector<DocumentTable>> { return tablesIn(*grids, image, result.ocrResult); });
    }
    if (options.keepDecodedImage)
        result.decodedImage = std::move(image);
    return result;
}

OCRResult VisionEngine::passText(const QImage &image, const Options &options) const
{
    const QByteArray &source = options.fullResolutionSource;
    if (!source.isEmpty() && TiledTextRecognition::wanted(ImageBandReader::pixelSize(source), analysisMaxSide)) {
        if (const auto reader = ImageBandReader::open(source, maxSourcePixels)) {
            return TiledTextRecognition::recognize(
                *m_recognizer, *reader, options.level, TesseractVisionRecognizer::upscaleMaxWidth);
        }
    }
    return m_recognizer->recognizeText(image, options.level);
}

std::vector<ImageTag> VisionEngine::keptTags(std::vector<ImageTag> tags, int maxTags, float minimumConfidence)
{
    std::erase_if(tags, [&](const ImageTag &tag) { return tag.confidence < minimumConfidence; });
    std::stable_sort(tags.begin(), tags.end(),
        [](const ImageTag &a, const ImageTag &b) { return a.confidence > b.confidence; });
    if (tags.size() > size_t(std::max(0, maxTags)))
        tags.resize(size_t(std::max(0, maxTags)));
    return tags;
}

std::optional<QByteArray> VisionEngine::featurePrintOf(const QImage &image)
{
    const std::optional<FeaturePrint> print = FeaturePrint::describe(image);
    if (!print)
        return std::nullopt;
    return FeaturePrint::encode(print->values());
}

std::optional<Rect> VisionEngine::unionOf(const std::vector<Rect> &boxes)
{
    if (boxes.empty())
        return std::nullopt;
    Rect u = boxes.front().standardized();
    for (const Rect &b : boxes) {
        const Rect s = b.standardized();
        const double right = std::max(u.x + u.width, s.x + s.width);
        const double top = std::max(u.y + u.height, s.y + s.height);
        u.x = std::min(u.x, s.x);
        u.y = std::min(u.y, s.y);
        u.width = right - u.x;
        u.height = top - u.y;
    }
    return u;
}

QCoro::Task<UnifiedIndexResult> VisionEngine::indexScreenshot(QByteArray bytes, Options options)
{
    QFuture<UnifiedIndexResult> future = submit([this, bytes, options]() mutable {
        lowerCurrentThreadPriority();
        UnifiedIndexResult result;
        if (std::optional<QImage> image = decodeImage(bytes)) {
            options.fullResolutionSource = bytes;
            result = indexNow(std::move(*image), options);
        }
        releaseFreeHeapMemory(); // what the pass freed would add to the peak of every later one
        return result;
    });
    co_return co_await future;
}

QCoro::Task<UnifiedIndexResult> VisionEngine::indexScreenshot(QImage image, Options options)
{
    QFuture<UnifiedIndexResult> future = submit([this, image = std::move(image), options]() mutable {
        lowerCurrentThreadPriority();
        UnifiedIndexResult result = indexNow(std::move(image), options);
        releaseFreeHeapMemory(); // what the pass freed would add to the peak of every later one
        return result;
    });
    co_return co_await future;
}

} // namespace tessaly
