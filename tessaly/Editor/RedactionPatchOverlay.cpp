/*
 * Answers model signals by rendering blurred or pixelated pictures on detached tasks and writing
 * the results back into the model. A stroke change drops the patches of deleted strokes, then
 * starts a render wherever the stored patch is absent or differs; a tool or style change asks for
 * a preview of the whole picture. Each task takes along the base generation it started from, and
 * its continuation compares that with the current one before storing. Both kinds of render share
 * one pending count, and rendersSettled is emitted when it falls back to zero.
 */
#include "tessaly/Editor/RedactionPatchOverlay.h"

#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationGeometry.h"
#include "Drawing/RedactionRenderer.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <cmath>

namespace tessaly {

namespace {

// A stroke without a stored style counts as blur, both when eligibility is decided and when its
// patch is compared, so such a stroke still gets a patch.
Stroke::RedactStyle styleOf(const Stroke &stroke)
{
    return stroke.redactStyle.value_or(Stroke::RedactStyle::blur);
}

bool sameMask(const std::optional<Stroke::RedactMask> &a, const std::optional<Stroke::RedactMask> &b)
{
    return a == b;
}

} // namespace

RedactionPatchOverlay::RedactionPatchOverlay(AnnotationEditorModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
{
    connect(&model, &AnnotationEditorModel::strokesChanged, this, [this] {
        prunePatches(m_model->strokes());
        renderMissingPatches(m_model->strokes());
    });
    connect(&model, &AnnotationEditorModel::baseImageDataChanged, this, [this] {
        // The picture under the strokes changed: every patch and the preview show the old one.
        ++m_baseGeneration;
        m_model->setRedactPatches({});
        m_model->setRedactPreview(std::nullopt);
    });
    connect(&model, &AnnotationEditorModel::toolChanged, this, &RedactionPatchOverlay::refreshPreview);
    connect(&model, &AnnotationEditorModel::redactStyleChanged, this, &RedactionPatchOverlay::refreshPreview);
}

void RedactionPatchOverlay::setBaseImage(const QImage &image)
{
    m_base = image;
    // Raised for a null image too, so renders of the previous picture that are still running
    // cannot store their results.
    ++m_baseGeneration;
    if (!m_model)
        return;
    // Patches of another picture must never be shown over this one.
    m_model->setRedactPatches({});
    m_model->setRedactPreview(std::nullopt);
    if (m_base.isNull())
        return;
    // The patches were cleared above, so this starts a render for every eligible stroke, not just
    // for changed ones.
    renderMissingPatches(m_model->strokes());
    refreshPreview();
}

std::optional<QRectF> RedactionPatchOverlay::strokeRect(const Stroke &stroke)
{
    if (stroke.points.size() < 2)
        return std::nullopt;
    // The box the drawing and the export take (first and last point), so that a patch made here
    // matches the stroke also when it carries more than two points (one written elsewhere).
    return AnnotationGeometry::spannedRect(stroke);
}

bool RedactionPatchOverlay::isPatchEligible(const Stroke &stroke)
{
    // The test for two points is also what lets renderMissingPatches dereference strokeRect
    // without a check of its own.
    return stroke.tool == Stroke::Tool::redact && !stroke.decodedUnknownTool() && stroke.points.size() >= 2
        && styleOf(stroke) != Stroke::RedactStyle::solid;
}

void RedactionPatchOverlay::renderMissingPatches(const std::vector<Stroke> &strokes)
{
    if (m_base.isNull() || strokes.empty() || !m_model)
        return;
    for (const Stroke &stroke : strokes) {
        if (!isPatchEligible(stroke))
            continue;
        const QRectF rect = *strokeRect(stroke);
        const Stroke::RedactStyle style = styleOf(stroke);
        const std::optional<Stroke::RedactMask> mask = stroke.redactMask;
        const auto existing = m_model->redactPatches().constFind(stroke.id());
        // A patch is reused only while rectangle, style and mask all match: moving a stroke
        // changes the rectangle and starts a new render, and until that arrives the old entry
        // stays in the model.
        if (existing != m_model->redactPatches().constEnd() && existing->normalizedRect == rect
            && existing->style == style && sameMask(existing->mask, mask))
            continue;
        ++m_pending;
        const uint64_t generation = m_baseGeneration;
        const QUuid id = stroke.id();
        // The task works on its own QImage copy, which shares the pixels, so setBaseImage can
        // replace m_base while it runs.
        runDetached(TaskPriority::userInitiated, [style, image = m_base, rect, mask] {
            return RedactionRenderer::renderPatch(style, image, rect, mask);
        }).then(this, [this, generation, id, rect, style, mask](std::optional<QImage> image) {
            if (image && m_model && generation == m_baseGeneration) {
                QHash<QUuid, RedactPatch> patches = m_model->redactPatches();
                patches.insert(id, RedactPatch { *image, rect, style, mask });
                m_model->setRedactPatches(std::move(patches));
            }
            // Runs for failed and outdated results as well; otherwise the pending count would
            // never get back to zero.
            finishedOne();
        });
    }
}

void RedactionPatchOverlay::prunePatches(const std::vector<Stroke> &strokes)
{
    QSet<QUuid> ids;
    for (const Stroke &stroke : strokes)
        ids.insert(stroke.id());
    QHash<QUuid, RedactPatch> kept;
    const QHash<QUuid, RedactPatch> &patches = m_model->redactPatches();
    for (auto it = patches.constBegin(); it != patches.constEnd(); ++it) {
        if (ids.contains(it.key()))
            kept.insert(it.key(), it.value());
    }
    // The kept patches are a subset of the stored ones, so equal sizes mean nothing was dropped
    // and the model needs no write.
    if (kept.size() != patches.size())
        m_model->setRedactPatches(std::move(kept));
}

void RedactionPatchOverlay::refreshPreview()
{
    // Leaving the redaction tool keeps the stored preview, so coming back with the same style
    // finds it and renders nothing.
    if (!m_model || m_model->tool() != Stroke::Tool::redact || m_base.isNull())
        return;
    const Stroke::RedactStyle style = m_model->redactStyle();
    if (style == Stroke::RedactStyle::solid) {
        m_model->setRedactPreview(std::nullopt);
        return;
    }
    if (m_model->redactPreview() && m_model->redactPreview()->style == style)
        return;
    ++m_pending;
    const uint64_t generation = m_baseGeneration;
    runDetached(TaskPriority::userInitiated, [style, image = m_base] {
        // The unit rectangle covers the whole picture in normalized coordinates, and no mask cuts
        // it down.
        return RedactionRenderer::renderPatch(style, image, QRectF(0, 0, 1, 1), std::nullopt);
    }).then(this, [this, generation, style](std::optional<QImage> image) {
        // A late preview shows only while the tool and the style it was made for are chosen.
        if (image && m_model && generation == m_baseGeneration && m_model->tool() == Stroke::Tool::redact
            && m_model->redactStyle() == style)
            m_model->setRedactPreview(RedactPreview { *image, style });
        finishedOne();
    });
}

void RedactionPatchOverlay::finishedOne()
{
    if (--m_pending == 0)
        Q_EMIT rendersSettled();
}

} // namespace tessaly
