#pragma once

#include "Drawing/Stroke.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <optional>
#include <vector>

namespace tessaly {

class AnnotationEditorModel;

// Keeps the model's blur and pixelate patches and the live preview of the redaction tool in
// step with the strokes and the picture; the canvas draws them (above all ink). Patches render
// off the main thread, keyed by (unclipped rectangle, style, mask), and are stored on the main
// thread. A result made for a base picture that has since been replaced is dropped, and so is a
// preview whose tool or style no longer matches. Main thread.
class RedactionPatchOverlay : public QObject {
    Q_OBJECT
public:
    RedactionPatchOverlay(AnnotationEditorModel &model, QObject *parent = nullptr);

    // The decoded picture the strokes lie on; null while none is decoded.
    void setBaseImage(const QImage &image);
    const QImage &baseImage() const { return m_base; }
    // Patch renders started and not finished yet (tests wait for zero).
    int pendingRenders() const { return m_pending; }

    // The stroke's rectangle (first and last point), unclipped; nothing with fewer than two points.
    static std::optional<QRectF> strokeRect(const Stroke &stroke);
    static bool isPatchEligible(const Stroke &stroke);

Q_SIGNALS:
    void rendersSettled();

private:
    void renderMissingPatches(const std::vector<Stroke> &strokes);
    void prunePatches(const std::vector<Stroke> &strokes);
    void refreshPreview();
    void finishedOne();

    QPointer<AnnotationEditorModel> m_model;
    QImage m_base;
    // Counts base pictures: a render made for an older one is dropped.
    uint64_t m_baseGeneration = 0;
    int m_pending = 0;
};

} // namespace tessaly
