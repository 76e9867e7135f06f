#include "tessaly/Editor/AnnotationStrokesView.h"

#include "Drawing/AnnotationGeometry.h"
#include "Drawing/RedactionRenderer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <utility>

namespace tessaly {

namespace {

// Work the user is looking at: it goes before background work in the pool's queue.
constexpr int userInitiatedPriority = 1;

std::optional<Stroke::RedactStyle> patchStyle(const Stroke &stroke)
{
    if (stroke.tool != Stroke::Tool::redact || stroke.points.size() < 2)
        return std::nullopt;
    const Stroke::RedactStyle style = stroke.redactStyle.value_or(Stroke::RedactStyle::blur);
    if (style == Stroke::RedactStyle::solid)
        return std::nullopt;
    return style;
}

} // namespace

AnnotationStrokesView::WorkRunner AnnotationStrokesView::threadPoolRunner()
{
    return [](std::function<void()> work) {
        QThreadPool::globalInstance()->start(std::move(work), userInitiatedPriority);
    };
}

AnnotationStrokesView::AnnotationStrokesView(
    std::vector<Stroke> strokes, QImage baseImage, QWidget *parent, WorkRunner runner)
    : QWidget(parent)
    , m_strokes(std::move(strokes))
    , m_baseImage(std::move(baseImage))
    , m_runner(std::move(runner))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void AnnotationStrokesView::setStrokes(std::vector<Stroke> strokes)
{
    if (strokes == m_strokes)
        return;
    m_strokes = std::move(strokes);
    prunePatches();
    refreshPatches();
    invalidateLayer();
}

void AnnotationStrokesView::setBaseImage(QImage image)
{
    const bool arrived = m_baseImage.isNull() && !image.isNull();
    const bool left = !m_baseImage.isNull() && image.isNull();
    m_baseImage = std::move(image);
    if (left) {
        // Without an image no patch is trusted to match what the parent now shows.
        m_patches.clear();
        m_pending.clear();
        invalidateLayer();
    }
    if (arrived)
        refreshPatches();
}

void AnnotationStrokesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshPatches();
}

void AnnotationStrokesView::paintEvent(QPaintEvent *)
{
    if (m_strokes.empty())
        return;
    // The layer is drawn once per change of strokes, patches, size or pixel ratio and then only
    // copied: a cell repainted while the feed scrolls must not redraw thousands of synced strokes.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_layer.size() != pixels || m_layer.devicePixelRatio() != ratio) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(ratio);
        m_layerValid = false;
    }
    if (!m_layerValid) {
        m_layer.fill(Qt::transparent);
        QPainter layer(&m_layer);
        AnnotationDraw::drawAnnotations(layer, QSizeF(size()),
            AnnotationDraw::Layer { .strokes = m_strokes, .patches = &m_patches, .inlinePatches = true });
        m_layerValid = true;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_layer);
}

void AnnotationStrokesView::invalidateLayer()
{
    m_layerValid = false;
    update();
}

void AnnotationStrokesView::prunePatches()
{
    QSet<QUuid> present;
    for (const Stroke &stroke : m_strokes)
        present.insert(stroke.id());
    m_patches.removeIf([&](const auto &entry) { return !present.contains(entry.key()); });
    // A render still running for a removed stroke is discarded when it arrives.
    m_pending.removeIf([&](const auto &entry) { return !present.contains(entry.key()); });
}

void AnnotationStrokesView::refreshPatches()
{
    if (m_baseImage.isNull())
        return;
    for (const Stroke &stroke : m_strokes) {
        if (!patchStyle(stroke) || AnnotationDraw::patchMatches(stroke, m_patches))
            continue;
        // A render already running for this very box, style and mask is waited for, not repeated.
        const auto pending = m_pending.constFind(stroke.id());
        if (pending != m_pending.cend() && AnnotationDraw::patchMatches(stroke, pending->patch))
            continue;
        makePatch(stroke);
    }
}

void AnnotationStrokesView::makePatch(const Stroke &stroke)
{
    const uint64_t ticket = ++m_nextTicket;
    RedactPatch patch { QImage(), AnnotationGeometry::spannedRect(stroke), *patchStyle(stroke),
        stroke.redactMask };
    m_pending.insert(stroke.id(), PendingRender { ticket, patch });
    // The work reads only its own copies (the image is shared read-only) and hands its result
    // back to the GUI thread, where the cache lives; a view gone by then takes nothing.
    m_runner([view = QPointer<AnnotationStrokesView>(this), image = m_baseImage, ticket, id = stroke.id(),
                 patch = std::move(patch)]() mutable {
        // No image (a box under one pixel): an empty result, so that the next refresh tries again.
        patch.image = RedactionRenderer::renderPatch(patch.style, image, patch.normalizedRect, patch.mask)
                          .value_or(QImage());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [view, ticket, id, patch = std::move(patch)]() mutable {
                if (view)
                    view->storePatch(ticket, id, std::move(patch));
            },
            Qt::QueuedConnection);
    });
}

void AnnotationStrokesView::storePatch(uint64_t ticket, const QUuid &strokeID, RedactPatch patch)
{
    const auto pending = m_pending.constFind(strokeID);
    if (pending == m_pending.cend() || pending->ticket != ticket)
        return;
    m_pending.erase(pending);
    if (patch.image.isNull())
        return;
    m_patches.insert(strokeID, std::move(patch));
    invalidateLayer();
    Q_EMIT patchStored(strokeID);
}

} // namespace tessaly
