#pragma once

#include "Platform/Vision/ImageMeasures.h"
#include "Platform/Vision/TableGrid.h"
#include "VisionTypes/Rect.h"

#include <QImage>
#include <QPointF>

#include <vector>

namespace tessaly {

// The image analyses the vision engine runs besides text and barcodes: attention saliency,
// faces, image statistics, table rulings, subject masks and a Gaussian blur. Boxes come back
// normalised to 0...1 of the image with the origin at the lower-left corner (the records'
// convention) unless a member says otherwise.
//
// Called on the engine's worker threads, several at once; implementations keep whatever they
// reuse per thread. A member may throw; the engine then loses only that member's part.
class ImageAnalyzer {
public:
    virtual ~ImageAnalyzer() = default;

    // The objects that draw attention, one box each, largest first; none when nothing stands
    // out from the rest of the image.
    virtual std::vector<Rect> salientObjects(const QImage &image) = 0;
    // Frontal faces, the detector's own boxes without any margin.
    virtual std::vector<Rect> detectFaces(const QImage &image) = 0;
    virtual ImageMeasures measure(const QImage &image) = 0;
    // Tables drawn with ruling lines, top to bottom.
    virtual std::vector<TableGrid> detectTableGrids(const QImage &image) = 0;
    // A mask of the image's size (Format_Grayscale8, 255 on the subjects, 0 elsewhere) of every
    // foreground subject together; a null image when there is none.
    virtual QImage foregroundMask(const QImage &image) = 0;
    // The mask (as above) of the one object under `point`, normalised with a top-left origin;
    // a null image when the point lies on the background.
    virtual QImage objectMaskAt(const QImage &image, QPointF point) = 0;
    // The image blurred with a Gaussian of the given radius in pixels (its standard deviation),
    // same size; edges are extended, not darkened.
    virtual QImage gaussianBlur(const QImage &image, double radius) = 0;
};

} // namespace tessaly
