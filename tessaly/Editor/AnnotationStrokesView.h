#pragma once

#include "Drawing/AnnotationDraw.h"
#include "Drawing/Stroke.h"

#include <QHash>
#include <QImage>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace tessaly {

// A read-only layer of finished annotations over an image its parent shows (the feed's cells lay
// it over a screenshot, framed to the image's displayed size). It does not draw the image itself.
//
// Blur and pixelate redactions are drawn with patches cut from the base image. A missing patch is
// made on the thread pool and stored back on the GUI thread; a stored patch is drawn only while
// the stroke's box, style and mask are those it was made for, and until then the redaction is
// opaque black. Without a base image every blur or pixelate redaction is black.
//
// Clicks pass through to what lies beneath.
class AnnotationStrokesView : public QWidget {
    Q_OBJECT
public:
    // Runs the making of one patch away from the GUI thread.
    using WorkRunner = std::function<void(std::function<void()> work)>;
    // The thread pool at user-initiated priority.
    static WorkRunner threadPoolRunner();

    explicit AnnotationStrokesView(std::vector<Stroke> strokes = {}, QImage baseImage = {},
        QWidget *parent = nullptr, WorkRunner runner = threadPoolRunner());

    const std::vector<Stroke> &strokes() const { return m_strokes; }
    // Compared by value: an equal array changes nothing. Otherwise patches of strokes no longer
    // present go at once, and missing or out-of-date patches are made.
    void setStrokes(std::vector<Stroke> strokes);
    // Only whether an image is present is watched: patches are made when one arrives where there
    // was none; a replaced image serves the next patches made. Removing it drops every patch.
    void setBaseImage(QImage image);
    bool hasBaseImage() const { return !m_baseImage.isNull(); }

    const AnnotationDraw::Patches &patches() const { return m_patches; }

Q_SIGNALS:
    void patchStored(const QUuid &strokeID);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void invalidateLayer();
    void prunePatches();
    void refreshPatches();
    void makePatch(const Stroke &stroke);
    void storePatch(uint64_t ticket, const QUuid &strokeID, RedactPatch patch);

    std::vector<Stroke> m_strokes;
    QImage m_baseImage;
    WorkRunner m_runner;
    AnnotationDraw::Patches m_patches;
    struct PendingRender {
        uint64_t ticket = 0;
        RedactPatch patch; // what it is made for, without its image
    };
    // The latest render asked for each stroke: a result is stored only when it is still the
    // latest, so a render for an older geometry that finishes last never replaces a newer one.
    QHash<QUuid, PendingRender> m_pending;
    uint64_t m_nextTicket = 0;
    // The drawn layer at the widget's pixel size, valid until something it shows changes.
    QImage m_layer;
    bool m_layerValid = false;
};

} // namespace tessaly
