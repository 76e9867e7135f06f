// The vision engine's operations outside the unified pass: tables and the aesthetics score for
// the backfills (through the engine's pool, like a pass), text, faces, subject lifting,
// background blur and segmentation at a point for the editor, and single classifications and
// feature prints (on the shared pool, beside the passes).

#include "Intelligence/AestheticsHeuristic.h"
#include "Intelligence/DocumentTableAssembler.h"
#include "Intelligence/ScreenshotClassifier.h"
#include "Intelligence/SubjectMaskGrid.h"
#include "Intelligence/VisionEngine.h"
#include "Intelligence/VisionEngineFailures.h"
#include "Platform/Vision/BackgroundThreadPriority.h"

#include <QCoro/QCoroFuture>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tessaly {

namespace {

using VisionEngineFailures::guarded;

// The subjects of `image` cut out along `mask` (255: subject), transparent elsewhere.
QImage cutOut(const QImage &image, const QImage &mask)
{
    // Straight (not premultiplied) 32-bit pixels are needed here: each one is read as a QRgb, and
    // its alpha is replaced below without rescaling the colours. The mask must hold one byte per
    // pixel and be at least as large as the image, since it is indexed with the image's own
    // coordinates.
    QImage cut = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < cut.height(); ++y) {
        auto *pixel = reinterpret_cast<QRgb *>(cut.scanLine(y));
        const uchar *alpha = mask.constScanLine(y);
        // Mask values between 0 and 255 become partial alpha, so soft edges survive: opaque red
        // under a mask value of 128 becomes red with alpha 128. The pixel's former alpha is not
        // kept.
        for (int x = 0; x < cut.width(); ++x)
            pixel[x] = alpha[x] ? qRgba(qRed(pixel[x]), qGreen(pixel[x]), qBlue(pixel[x]), alpha[x]) : 0;
    }
    return cut;
}

// `work` on `pool` with the decoded bytes; the empty value for bytes that fail the pixel-size
// check or do not decode.
template<class T, class Work>
QCoro::Task<T> onDecoded(QThreadPool *pool, QByteArray bytes, bool fullSize, Work work)
{
    // The job owns the bytes and the work, so it doesn't depend on the caller's buffers. What the
    // work itself captures, such as the engine's `this`, must stay alive until the job has
    // finished.
    QFuture<T> future
        = QtConcurrent::run(pool, [bytes = std::move(bytes), fullSize, work = std::move(work)]() -> T {
              if (!VisionEngine::hasPositivePixelSize(bytes))
                  return T {};
              // Lifting and blurring ask for the full size because they hand an image back; the
              // operations that return text, tags or rectangles take the ordinary decoding.
              const std::optional<QImage> image
                  = fullSize ? VisionEngine::decodeFullSize(bytes) : VisionEngine::decodeImage(bytes);
              if (!image)
                  return T {};
              return work(*image);
          });
    co_return co_await future;
}

// The PNG encoding of an image, none for no image or a failed encoding.
std::optional<QByteArray> pngOf(const std::optional<QImage> &image)
{
    if (!image)
        return std::nullopt;
    const QByteArray png = VisionEngine::encodePNG(*image);
    return png.isEmpty() ? std::nullopt : std::optional(png);
}

// Room around a cell's crop: the recogniser finds text poorly when it touches the edges.
constexpr int cellMargin = 12;
// Pixels of the cell's border left out, so its rulings are not read as letters.
constexpr int rulingInset = 3;

QImage cellCrop(const QImage &image, const QRectF &cell)
{
    // Cells are fractions of the image measured from its top left. In an 800 x 400 image, the cell
    // (0.25, 0.5, 0.125, 0.125) covers 100 x 50 pixels at (200, 200), and the inset leaves 94 x 44
    // at (203, 203). Intersecting last keeps the copy inside the image when a cell reaches over
    // its edge.
    const QRect pixels = QRectF(cell.x() * image.width(), cell.y() * image.height(),
        cell.width() * image.width(), cell.height() * image.height())
                             .toAlignedRect()
                             .adjusted(rulingInset, rulingInset, -rulingInset, -rulingInset)
                             .intersected(image.rect());
    // A cell 9 pixels wide keeps only 3 after the inset and is given up. The null image makes
    // tablesIn use an empty string without calling the recogniser.
    if (pixels.width() < 4 || pixels.height() < 4)
        return {};
    const QImage crop = image.copy(pixels);
    QImage padded(crop.width() + 2 * cellMargin, crop.height() + 2 * cellMargin, QImage::Format_RGB32);
    // The margin takes the colour of the crop's top middle pixel, normally the cell's background,
    // so a dark or tinted cell gets no artificial edge around it. A 94 x 44 crop ends up as 118 x
    // 68.
    padded.fill(crop.pixel(crop.width() / 2, 0));
    QPainter painter(&padded);
    painter.drawImage(cellMargin, cellMargin, crop);
    return padded;
}

} // namespace

std::vector<DocumentTable> VisionEngine::tablesOf(const QImage &image, const OCRResult &text) const
{
    // A caller that already holds the grids can use tablesIn directly and save this detection.
    return tablesIn(m_analyzer->detectTableGrids(image), image, text);
}

std::vector<DocumentTable> VisionEngine::tablesIn(
    const std::vector<TableGrid> &grids, const QImage &image, const OCRResult &text) const
{
    if (grids.empty())
        return {};
    // The callback reads a single cell from the pixels. It refers to the image by reference, so it
    // is valid only during this call.
    return DocumentTableAssembler::assemble(grids, text, [&](const QRectF &cell) {
        const QImage crop = cellCrop(image, cell);
        return crop.isNull() ? QString() : m_recognizer->recognizeCellText(crop);
    });
}

std::vector<DocumentTable> VisionEngine::recognizeTablesNow(const QImage &image, const OCRResult &text) const
{
    // The analyzer can be absent; operations that depend on it then return their empty value,
    // while text and barcode recognition need only the recogniser.
    if (!m_analyzer || image.isNull())
        return {};
    return guarded(QStringLiteral("recognizeTables(reusing:)"), [&] { return tablesOf(image, text); });
}

QCoro::Task<std::vector<DocumentTable>> VisionEngine::recognizeTables(QByteArray bytes)
{
    // The lambda has no declared return type, so every return in it must have exactly the same
    // type; hence the spelled-out empty vectors instead of plain braces.
    QFuture<std::vector<DocumentTable>> future = submit([this, bytes] {
        // Called inside the job, so that it acts on the pool's thread and not on the caller's.
        lowerCurrentThreadPriority();
        if (!m_analyzer || !hasPositivePixelSize(bytes))
            return std::vector<DocumentTable> {};
        const std::optional<QImage> image = decodeImage(bytes);
        if (!image)
            return std::vector<DocumentTable> {};
        return guarded(QStringLiteral("recognizeTables"), [&] {
            // Recognising the text is the expensive part; a screenshot without rulings skips it.
            if (m_analyzer->detectTableGrids(*image).empty())
                return std::vector<DocumentTable> {};
            return tablesOf(*image, m_recognizer->recognizeText(*image, TextRecognitionLevel::accurate));
        });
    });
    co_return co_await future;
}

QCoro::Task<std::optional<float>> VisionEngine::calculateAestheticsScore(QByteArray bytes)
{
    QFuture<std::optional<float>> future = submit([this, bytes]() -> std::optional<float> {
        lowerCurrentThreadPriority();
        if (!m_analyzer)
            return std::nullopt;
        const std::optional<QImage> image = decodeImage(bytes);
        if (!image)
            return std::nullopt;
        // The declared optional matters: guarded returns the body's own type, and were that a
        // plain float, a failure would come back as 0, which looks like a real score.
        return guarded(QStringLiteral("calculateAestheticsScore"), [&]() -> std::optional<float> {
            return AestheticsHeuristic::score(m_analyzer->measure(*image));
        });
    });
    co_return co_await future;
}

OCRResult VisionEngine::recognizeTextNow(const QImage &image) const
{
    // No image, a failed recognition and an image without text can all give an empty result; only
    // the failure is logged.
    if (image.isNull())
        return {};
    return guarded(QStringLiteral("recognizeText"),
        [&] { return m_recognizer->recognizeText(image, TextRecognitionLevel::accurate); });
}

QCoro::Task<OCRResult> VisionEngine::recognizeText(QByteArray bytes)
{
    QCoro::Task<OCRResult> running = onDecoded<OCRResult>(QThreadPool::globalInstance(), std::move(bytes),
        false, [this](const QImage &image) { return recognizeTextNow(image); });
    co_return co_await running;
}

std::vector<ImageTag> VisionEngine::classifyNow(const QImage &image, int maxResults, float minimumConfidence) const
{
    if (!m_analyzer || image.isNull())
        return {};
    // All four measurements share one guard, so if any of them throws, the partial input is
    // dropped and no tags are returned.
    return guarded(QStringLiteral("classify"), [&] {
        ScreenshotClassifier::Input input;
        input.measures = m_analyzer->measure(image);
        input.faceCount = int(m_analyzer->detectFaces(image).size());
        input.barcodeCount = int(m_recognizer->detectBarcodes(image).size());
        input.text = m_recognizer->recognizeText(image, TextRecognitionLevel::accurate);
        // The limits apply only to the finished tags; a small maxResults or a high
        // minimumConfidence saves no recognition work.
        return keptTags(ScreenshotClassifier::classify(input), maxResults, minimumConfidence);
    });
}

QCoro::Task<std::vector<ImageTag>> VisionEngine::classify(QByteArray bytes, int maxResults, float minimumConfidence)
{
    QCoro::Task<std::vector<ImageTag>> running = onDecoded<std::vector<ImageTag>>(QThreadPool::globalInstance(),
        std::move(bytes), false,
        [this, maxResults, minimumConfidence](const QImage &image) { return classifyNow(image, maxResults, minimumConfidence); });
    co_return co_await running;
}

QCoro::Task<std::optional<QByteArray>> VisionEngine::generateFeaturePrint(QByteArray bytes)
{
    QCoro::Task<std::optional<QByteArray>> running = onDecoded<std::optional<QByteArray>>(
        QThreadPool::globalInstance(), std::move(bytes), false, [](const QImage &image) {
            return guarded(QStringLiteral("generateFeaturePrint"), [&] { return featurePrintOf(image); });
        });
    co_return co_await running;
}

Rect VisionEngine::widenedFace(const Rect &face)
{
    // Standardising first keeps the margins pointing outwards even for a rectangle with a negative
    // width or height.
    const Rect f = face.standardized();
    // Here y grows upwards, so the larger margin lies above the face. A face at (0.4, 0.5) of size
    // 0.2 x 0.2 gets the edges 0.356, 0.644, 0.464 and 0.776, which makes (0.356, 0.464) of size
    // 0.288 x 0.312.
    const double left = std::max(0.0, f.x - 0.22 * f.width);
    const double right = std::min(1.0, f.x + f.width + 0.22 * f.width);
    const double bottom = std::max(0.0, f.y - 0.18 * f.height);
    const double top = std::min(1.0, f.y + f.height + 0.38 * f.height);
    // The size comes from the clamped edges, so a face at the border loses the margin that would
    // fall outside instead of being shifted.
    return Rect { left, bottom, right - left, top - bottom };
}

std::vector<Rect> VisionEngine::detectFacesNow(const QImage &image) const
{
    if (!m_analyzer || image.isNull())
        return {};
    return guarded(QStringLiteral("detectFaces"), [&] {
        std::vector<Rect> faces = m_analyzer->detectFaces(image);
        // Faces are widened one by one and not merged, so neighbours may overlap afterwards.
        std::transform(faces.begin(), faces.end(), faces.begin(), widenedFace);
        return faces;
    });
}

QCoro::Task<std::vector<Rect>> VisionEngine::detectFaces(QByteArray bytes)
{
    QCoro::Task<std::vector<Rect>> running = onDecoded<std::vector<Rect>>(QThreadPool::globalInstance(),
        std::move(bytes), false, [this](const QImage &image) { return detectFacesNow(image); });
    co_return co_await running;
}

std::vector<BarcodeResult> VisionEngine::detectBarcodesNow(const QImage &image) const
{
    if (image.isNull())
        return {};
    return guarded(QStringLiteral("detectBarcodes"), [&] { return m_recognizer->detectBarcodes(image); });
}

QCoro::Task<std::vector<BarcodeResult>> VisionEngine::detectBarcodes(QByteArray bytes)
{
    QCoro::Task<std::vector<BarcodeResult>> running
        = onDecoded<std::vector<BarcodeResult>>(QThreadPool::globalInstance(), std::move(bytes), false,
            [this](const QImage &image) { return detectBarcodesNow(image); });
    co_return co_await running;
}

std::optional<QImage> VisionEngine::liftSubjectNow(const QImage &image) const
{
    if (!m_analyzer || image.isNull())
        return std::nullopt;
    return guarded(QStringLiteral("liftSubject"), [&]() -> std::optional<QImage> {
        const QImage mask = m_analyzer->foregroundMask(image);
        // Finding no subject is an ordinary outcome: it returns nothing and logs nothing, unlike a
        // throwing step.
        if (mask.isNull())
            return std::nullopt;
        return cutOut(image, mask);
    });
}

QCoro::Task<std::optional<QByteArray>> VisionEngine::liftSubject(QByteArray bytes)
{
    QCoro::Task<std::optional<QByteArray>> running
        = onDecoded<std::optional<QByteArray>>(QThreadPool::globalInstance(), std::move(bytes), true,
            [this](const QImage &image) { return pngOf(liftSubjectNow(image)); });
    co_return co_await running;
}

std::optional<QImage> VisionEngine::blurBackgroundNow(const QImage &image, double radius) const
{
    if (!m_analyzer || image.isNull())
        return std::nullopt;
    return guarded(QStringLiteral("blurBackground"), [&]() -> std::optional<QImage> {
        const QImage mask = m_analyzer->foregroundMask(image);
        if (mask.isNull())
            return std::nullopt;
        QImage composed
            = m_analyzer->gaussianBlur(image, radius).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The cut-out is drawn at the origin without scaling, so a blurred image of another size
        // would put the subject in the wrong place.
        if (composed.size() != image.size())
            return std::nullopt;
        QPainter painter(&composed);
        // The sharp subject covers its own blurred copy. Where the mask is partial the two mix: at
        // a mask value of 128, about half of the blur shows through.
        painter.drawImage(0, 0, cutOut(image, mask));
        // Painting must be finished before the image is handed back.
        painter.end();
        return composed;
    });
}

QCoro::Task<std::optional<QByteArray>> VisionEngine::blurBackground(QByteArray bytes, double radius)
{
    QCoro::Task<std::optional<QByteArray>> running
        = onDecoded<std::optional<QByteArray>>(QThreadPool::globalInstance(), std::move(bytes), true,
            [this, radius](const QImage &image) { return pngOf(blurBackgroundNow(image, radius)); });
    co_return co_await running;
}

std::optional<SegmentedObject> VisionEngine::segmentObjectNow(
    const QImage &image, QPointF point, int maxCellsPerSide) const
{
    if (!m_analyzer || image.isNull())
        return std::nullopt;
    return guarded(QStringLiteral("segmentObject"), [&]() -> std::optional<SegmentedObject> {
        const QImage mask = m_analyzer->objectMaskAt(image, point);
        // A mask alone is not enough: it must also cover the requested point, otherwise nothing is
        // returned. The hit test and the conversion below must read the same channel, or they
        // would judge different shapes.
        if (mask.isNull() || !SubjectMaskGrid::hitTest(mask, point, SubjectMaskGrid::Channel::colour))
            return std::nullopt;
        return SubjectMaskGrid::objectFromMask(mask, SubjectMaskGrid::Channel::colour, maxCellsPerSide);
    });
}

QCoro::Task<std::optional<SegmentedObject>> VisionEngine::segmentObject(
    QByteArray bytes, QPointF point, int maxCellsPerSide)
{
    QCoro::Task<std::optional<SegmentedObject>> running
        = onDecoded<std::optional<SegmentedObject>>(QThreadPool::globalInstance(), std::move(bytes), false,
            [this, point, maxCellsPerSide](
                const QImage &image) { return segmentObjectNow(image, point, maxCellsPerSide); });
    co_return co_await running;
}

} // namespace tessaly
