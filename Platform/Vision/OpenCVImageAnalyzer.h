#pragma once

#include "Platform/Vision/ImageAnalyzer.h"

#include <QString>

namespace tessaly {

// The image analyses over OpenCV 4.6 (with its contrib saliency module):
// - salient objects: the fine-grained (centre-surround) attention map, thresholded and split into
//   connected regions;
// - faces: the frontal-face Haar cascade of the opencv-data package;
// - measures: grey statistics, Laplacian variance, Canny edges, flat blocks;
// - table rulings: long horizontal and vertical strokes isolated by morphological opening;
// - subject masks: GrabCut seeded from the attention map (all subjects) or from a flood fill
//   at the point (one object).
// The heavy steps run on scaled-down copies; masks are scaled back to the image's size.
class OpenCVImageAnalyzer : public ImageAnalyzer {
public:
    // `cascadeDirectory` holds haarcascade_frontalface_default.xml; empty: the system's copy.
    explicit OpenCVImageAnalyzer(QString cascadeDirectory = {});

    // The face cascade can be loaded (opencv-data is installed).
    bool hasFaceDetector() const;

    std::vector<Rect> salientObjects(const QImage &image) override;
    std::vector<Rect> detectFaces(const QImage &image) override;
    ImageMeasures measure(const QImage &image) override;
    std::vector<TableGrid> detectTableGrids(const QImage &image) override;
    QImage foregroundMask(const QImage &image) override;
    QImage objectMaskAt(const QImage &image, QPointF point) override;
    QImage gaussianBlur(const QImage &image, double radius) override;

private:
    QString m_cascadePath;
};

} // namespace tessaly
