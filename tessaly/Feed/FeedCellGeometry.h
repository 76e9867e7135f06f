#pragma once

#include "VisionTypes/OCRLine.h"
#include "VisionTypes/SalientCrop.h"
#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace tessaly {

// Where a card's image goes: the crop of an aspect-filled thumbnail and the mapping of
// recognised-text boxes onto the same visible part, so highlights sit on the words shown.
struct FeedCellGeometry {
    // The width-over-height ratio of a card's image frame: the screenshot's own, but never
    // narrower than 5/12 (a tall capture's frame is at most 2.4 times its width); 0.625 when the
    // pixel size is unknown.
    static double frameRatio(const Screenshot &screenshot);

    // The crop alignment of a card: the stored saliency rectangle's alignment when the record
    // has one, else the top, where a tall page starts (its title, the top of a chat or a
    // document). The one place the feed reads saliency.
    static SalientCrop::Alignment cropAlignment(const Screenshot &screenshot);

    // The part of an image of `imageSize` that fills `target` (aspect fill), placed by `alignment`.
    static QRectF fillSourceRect(
        const QSizeF &imageSize, const QSizeF &target, SalientCrop::Alignment alignment);

    // A box normalised to the image (origin lower left) in the coordinates of `target`, for an
    // image of `imageSize` pixels drawn aspect-filled with `alignment`.
    static QRectF mapNormalizedBox(
        const Rect &box, const QSizeF &imageSize, const QRectF &target, SalientCrop::Alignment alignment);

    // The boxes, normalised to the image, of the stretches of the screenshot's recognised lines
    // that hold a word of `query` (OCRSearchHighlight: case and diacritics ignored, a date
    // phrase of the query not searched for, touching matches merged). Only lines a redaction
    // leaves readable are searched: a box over a hidden line would tell where a guessed word sits.
    // Nothing for a blank query.
    static std::vector<Rect> searchHighlightBoxes(
        const Screenshot &screenshot, const QString &query, const QDateTime &now);
};

} // namespace tessaly
