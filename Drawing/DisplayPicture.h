#pragma once

#include "Drawing/Stroke.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// What every picture the library makes of a screenshot for display shows (its display thumbnail
// and its hi thumb, on the machine that edits and on every machine the screenshot reaches): the
// screenshot's image, and once a redaction is among its annotations, every stroke burnt in, so
// that no such file shows what a redaction covers, whoever opens it. The one rendering of that
// form: the file store's writers and the sync engines' hi thumbs all make theirs with it.
//
// Fails closed: annotations this build cannot read, a stroke of an unknown tool (a newer
// version's redaction, perhaps) or a redaction that cannot be placed leave no picture at all.
//
// Stateless; any thread.
class DisplayPicture {
public:
    DisplayPicture() = delete;

    // Whether the picture differs from the image: text that could not be read, a stroke of an
    // unknown tool or a redaction. Without that the image itself is the picture (its other
    // strokes are drawn by the views over it).
    static bool burnsIn(const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable);

    // Whether render() gives a picture of a width x height image under these annotations.
    static bool canRender(const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable,
        double width, double height);
    // The same for annotations in their stored text (NULL or empty for none).
    static bool canRender(const std::optional<QString> &annotationsJSON, double width, double height);

    // The picture of `image` (decoded at its full size, orientation applied) under these
    // annotations: the image unchanged when burnsIn() is false, else every stroke flattened on
    // (StrokeRenderer). Absent when the annotations cannot be trusted or the render fails.
    static std::optional<QImage> render(
        const QImage &image, const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable);

    // A picture as the JPEG file the library keeps: scaled down to at most maxSide pixels on its
    // longer side, without alpha, at that quality. Absent when the encoder fails.
    static std::optional<QByteArray> encodeJpeg(QImage picture, int maxSide, int quality);
};

} // namespace tessaly
