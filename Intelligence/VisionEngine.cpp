#include "Intelligence/VisionEngine.h"

#include "Core/Logging.h"
#include "Platform/Vision/BackgroundThreadPriority.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

TESSALY_LOGGING_CATEGORY(lcVisionEngine, "vision")

namespace tessaly {

namespace {

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

template<class F>
auto guarded(const char *step, F &&body) -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        qCCritical(lcVisionEngine).noquote()
            << QStringLiteral("indexScreenshot %1 failed: %2").arg(QLatin1String(step), describe(std::current_exception()));
        return {};
    }
}

} // namespace

VisionEngine::VisionEngine(std::shared_ptr<VisionRecognizer> recognizer, int workerCount)
    : m_recognizer(std::move(recognizer))
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(std::max(1, workerCount));
    // Keep the workers (and their recognition engines) while a backlog is being worked off.
    m_pool->setExpiryTimeout(120'000);
}

VisionEngine::~VisionEngine()
{
    m_pool->clear();
    m_pool->waitForDone();
}

int VisionEngine::workerCount() const
{
    return m_pool->maxThreadCount();
}

void VisionEngine::waitForIdle()
{
    m_pool->waitForDone();
}

bool VisionEngine::hasPositivePixelSize(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return size.isValid() && size.width() > 0 && size.height() > 0;
}

std::optional<QImage> VisionEngine::decodeImage(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    if (qint64(size.width()) * size.height() > maxSourcePixels)
        return std::nullopt;
    // The decoder's own limit (MiB) guards formats whose header under-reports the size.
    reader.setAllocationLimit(int((maxSourcePixels * 4) / (1024 * 1024)));
    const int longer = std::max(size.width(), size.height());
    if (longer > analysisMaxSide)
        reader.setScaledSize(size.scaled(analysisMaxSide, analysisMaxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    return image;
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
    UnifiedIndexResult result;
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return result;
    result.ocrResult = guarded("recognizeText", [&] { return m_recognizer->recognizeText(image, options.level); });
    result.barcodes = guarded("detectBarcodes", [&] { return m_recognizer->detectBarcodes(image); });
    if (options.featurePrint) {
        result.featurePrint = guarded("featurePrint", [&]() -> std::optional<QByteArray> {
            const std::optional<FeaturePrint> print = FeaturePrint::describe(image);
            if (!print)
                return std::nullopt;
            return FeaturePrint::encode(print->values());
        });
    }
    result.decodedImage = image;
    return result;
}

QCoro::Task<UnifiedIndexResult> VisionEngine::indexScreenshot(QByteArray bytes, Options options)
{
    QFuture<UnifiedIndexResult> future = QtConcurrent::run(m_pool.get(), [this, bytes, options] {
        lowerCurrentThreadPriority();
        const std::optional<QImage> image = decodeImage(bytes);
        if (!image)
            return UnifiedIndexResult {};
        return indexNow(*image, options);
    });
    co_return co_await future;
}

QCoro::Task<UnifiedIndexResult> VisionEngine::indexScreenshot(QImage image, Options options)
{
    QFuture<UnifiedIndexResult> future = QtConcurrent::run(m_pool.get(), [this, image, options] {
        lowerCurrentThreadPriority();
        return indexNow(image, options);
    });
    co_return co_await future;
}

} // namespace tessaly
