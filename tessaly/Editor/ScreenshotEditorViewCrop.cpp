// The editor's crop (size from the corners, exact sizes typed in, the bake into a new base) and
// its eyedropper.

#include "tessaly/Editor/ScreenshotEditorView.h"

#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/StrokeRenderer.h"
#include "tessaly/Editor/EditorZoomContainer.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace tessaly {

namespace {

// Works on crop corners given as fractions of the picture, whole numbers of pixels, and back. A
// confirmed or saved crop goes through bakeCrop, which reads the base, renders the cut in a
// detached task and then swaps both the base and the strokes in the model on the main thread.
// Ordinary strokes are burnt into the new picture, while redactions stay strokes and are moved to
// the new frame. The eyedropper shares only the displayed picture and the feedback line with this.
// Each await in the bake is followed by a check that the view still exists.
bool finiteCorners(const PendingCrop &crop)
{
    return std::isfinite(crop.topLeft.x) && std::isfinite(crop.topLeft.y) && std::isfinite(crop.bottomRight.x)
        && std::isfinite(crop.bottomRight.y);
}

struct BakeResult {
    std::optional<QByteArray> bytes;
    std::vector<Stroke> strokes;
};

// Receives both lists because each ends up somewhere else: `kept` is drawn into the picture, `all`
// is filtered down to its redactions and re-based. An undecodable image gives a result without
// bytes, which bakeCrop treats as a failed crop.
BakeResult bakeWork(const QByteArray &bytes, const std::vector<Stroke> &kept, const std::vector<Stroke> &all,
    const PendingCrop &crop)
{
    const std::optional<QImage> image = ScreenshotEditorView::decodeEditorImage(bytes);
    if (!image)
        return {};
    BakeResult result;
    result.bytes = StrokeRenderer::renderCroppedPNG(*image, kept, crop.topLeft, crop.bottomRight);
    result.strokes = ScreenshotEditorView::cropRedactionStrokes(
        all, image->width(), image->height(), crop.topLeft, crop.bottomRight);
    return result;
}

} // namespace

// Rounds outwards, so a pixel touched by the frame counts whole: on a width of 1000, corners at
// 0.1004 and 0.5001 give 501 - 100 = 401. Corners may come in either order. The result is at least
// 1 unless the image itself is empty, and never exceeds the image.
QSize ScreenshotEditorView::cropPixelSize(const PendingCrop &crop, const QSize &image)
{
    if (!finiteCorners(crop))
        return QSize(1, 1);
    const double W = image.width();
    const double H = image.height();
    const double minX = std::min(crop.topLeft.x, crop.bottomRight.x);
    const double maxX = std::max(crop.topLeft.x, crop.bottomRight.x);
    const double minY = std::min(crop.topLeft.y, crop.bottomRight.y);
    const double maxY = std::max(crop.topLeft.y, crop.bottomRight.y);
    const double width = std::min(W, std::max(1.0, std::ceil(maxX * W) - std::floor(minX * W)));
    const double height = std::min(H, std::max(1.0, std::ceil(maxY * H) - std::floor(minY * H)));
    return QSize(int(width), int(height));
}

// Keeps the top left corner of the current frame and shifts it only when the typed size would run
// over the edge. With a width of 1000, a frame starting at 900 and a typed width of 300, the
// origin becomes 700 and the corners 0.7 and 1.0.
void ScreenshotEditorView::applyCropSize(int64_t width, int64_t height, const QSize &image)
{
    const std::optional<PendingCrop> &crop = m_model->pendingCrop();
    const int64_t W = image.width();
    const int64_t H = image.height();
    if (!crop || W <= 0 || H <= 0)
        return;
    const double x0 = std::floor(std::min(crop->topLeft.x, crop->bottomRight.x) * W);
    const double y0 = std::floor(std::min(crop->topLeft.y, crop->bottomRight.y) * H);
    const int64_t w = width <= 1 ? 1 : std::min(W, width);
    const int64_t h = height <= 1 ? 1 : std::min(H, height);
    // A corner that is not finite counts as 0 here, so it cannot reach the model as a new corner.
    const double ox = std::min(double(W - w), std::max(0.0, std::isfinite(x0) ? x0 : 0.0));
    const double oy = std::min(double(H - h), std::max(0.0, std::isfinite(y0) ? y0 : 0.0));
    m_model->setPendingCrop(StrokePoint { ox / W, oy / H, 1 }, StrokePoint { (ox + w) / W, (oy + h) / H, 1 });
}

void ScreenshotEditorView::confirmCrop()
{
    const std::optional<PendingCrop> crop = m_model->pendingCrop();
    if (!crop)
        return;
    QPointer<ScreenshotEditorView> self(this);
    // The view and the crop are parameters, not captures: a coroutine copies its parameters into
    // its frame, whereas captures would die with this temporary lambda at the first suspension.
    [](QPointer<ScreenshotEditorView> self, PendingCrop crop) -> QCoro::Task<> {
        auto baking = self->bakeCrop(crop);
        const bool baked = co_await baking;
        // The frame is dropped only after a successful bake, so a failed one leaves it in place
        // for another try.
        if (self && baked)
            self->m_model->cancelCrop();
    }(self, *crop);
}

QCoro::Task<bool> ScreenshotEditorView::bakeCrop(PendingCrop crop)
{
    if (m_isProcessing)
        co_return false;
    // Takes the absolute distance, so swapped corners pass. The limit is a fraction: on a picture
    // 2000 pixels wide, a frame narrower than 2 pixels is refused.
    if (!finiteCorners(crop) || std::abs(crop.bottomRight.x - crop.topLeft.x) < 0.001
        || std::abs(crop.bottomRight.y - crop.topLeft.y) < 0.001) {
        showFeedback(tr("Couldn't crop image"));
        co_return false;
    }
    QPointer<ScreenshotEditorView> self(this);
    setProcessing(true);
    auto loading = loadBaseImageData(QStringLiteral("bakeCrop"));
    const std::optional<QByteArray> bytes = co_await loading;
    if (!self)
        co_return false;
    if (!bytes) {
        showFeedback(tr("Couldn't load image to crop"));
        setProcessing(false);
        co_return false;
    }
    // Redactions are held back so that they remain editable strokes. A stroke whose tool could not
    // be decoded stays in this list even if it reads as a redaction, which lets the renderer
    // refuse the bake.
    std::vector<Stroke> kept;
    for (const Stroke &stroke : m_model->strokes()) {
        if (stroke.tool != Stroke::Tool::redact || stroke.decodedUnknownTool())
            kept.push_back(stroke);
    }
    // The lambda owns copies of the bytes and strokes, so the detached work never touches the
    // model.
    auto baking = runDetached(TaskPriority::userInitiated,
        [bytes = *bytes, kept, all = m_model->strokes(), crop] { return bakeWork(bytes, kept, all, crop); });
    const BakeResult result = co_await baking;
    if (!self)
        co_return false;
    if (!result.bytes) {
        // Also when a stroke of an unknown tool is in the way: it may be a redaction this version
        // cannot draw, so it is never burnt in as something else.
        showFeedback(tr("Couldn't crop image"));
        setProcessing(false);
        co_return false;
    }
    // The burnt strokes are about to leave the model, so their tool names are remembered now for
    // savedToolNames.
    for (const Stroke &stroke : kept) {
        if (const std::optional<QString> name = savedToolName(stroke.tool))
            m_bakedToolNames.insert(*name);
    }
    m_model->replaceBaseImage(*result.bytes);
    m_model->replaceStrokes(result.strokes);
    m_zoom->setTriggerReset(true);
    m_didCropThisSession = true;
    setProcessing(false);
    co_return true;
}

// Re-expresses redaction points as fractions of the cut. On a width of 1000 cut from pixel 100 to
// 500, x 0.3 becomes (300 - 100) / 400 = 0.5. Points outside the cut are not clamped and fall
// below 0 or above 1.
std::vector<Stroke> ScreenshotEditorView::cropRedactionStrokes(const std::vector<Stroke> &strokes, double W,
    double H, const StrokePoint &topLeft, const StrokePoint &bottomRight)
{
    std::vector<Stroke> moved;
    // The negated comparison also catches NaN, and infinities are stopped before the conversion to
    // int.
    if (!(W >= 1) || !(H >= 1) || !std::isfinite(W) || !std::isfinite(H))
        return moved;
    // Moved by the whole pixels the picture is cut at, not by the fractional corners: a box moved
    // by the fractional corners lands up to a pixel off the pixels it covered and can leave an
    // edge column of what it hides uncovered in the cut picture.
    const QRect cut = StrokeRenderer::cropPixels(QSize(int(W), int(H)), topLeft, bottomRight);
    if (cut.isEmpty())
        return moved;
    const QPointF origin = cut.topLeft();
    const QSizeF size = cut.size();
    for (const Stroke &stroke : strokes) {
        if (stroke.tool != Stroke::Tool::redact || stroke.decodedUnknownTool())
            continue;
        std::vector<StrokePoint> points;
        points.reserve(stroke.points.size());
        for (const StrokePoint &p : stroke.points)
            points.push_back(StrokePoint {
                (p.x * W - origin.x()) / size.width(), (p.y * H - origin.y()) / size.height(), p.pressure });
        moved.emplace_back(stroke.id(), std::move(points), stroke.color, stroke.lineWidth, stroke.tool,
            stroke.text, stroke.redactStyle, stroke.shapeKind, stroke.filled, stroke.redactMask);
    }
    return moved;
}

// ---- eyedropper ----------------------------------------------------------------------------------

std::optional<CodableColor> ScreenshotEditorView::pixelColor(const QImage &image, int x, int y)
{
    // QImage::copy fills areas outside the image with zeros, so without this test a stray position
    // would come back as black.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return std::nullopt;
    const QImage pixel = image.copy(x, y, 1, 1).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (pixel.isNull())
        return std::nullopt;
    const uchar *bytes = pixel.constBits();
    // Undoes the premultiplication: a red byte of 64 at alpha 128 gives 0.5. A fully transparent
    // pixel has no colour to recover and would divide by zero, so it yields black. The result is
    // opaque in both cases.
    const float a = bytes[3] / 255.0f;
    if (a <= 0)
        return CodableColor { 0, 0, 0, 1 };
    return CodableColor { bytes[0] / 255.0f / a, bytes[1] / 255.0f / a, bytes[2] / 255.0f / a, 1 };
}

void ScreenshotEditorView::sampleColor(std::optional<QPointF> point)
{
    const QImage &image = displayBase();
    if (point && !image.isNull() && point->x() >= 0 && point->x() <= 1 && point->y() >= 0
        && point->y() <= 1) {
        // A point on the far edge has the fraction 1, which would index one past the last pixel:
        // on a width of 800 it is brought back from 800 to 799.
        const int x = std::min(image.width() - 1, int(std::trunc(point->x() * image.width())));
        const int y = std::min(image.height() - 1, int(std::trunc(point->y() * image.height())));
        if (const std::optional<CodableColor> color = pixelColor(image, x, y)) {
            m_model->setColor(*color);
            showFeedback(tr("Color sampled"));
        }
    }
    // Runs on every path, so a missing or outside point also ends the eyedropper, leaving the
    // colour as it was.
    m_model->setIsEyedropperActive(false);
}

} // namespace tessaly
