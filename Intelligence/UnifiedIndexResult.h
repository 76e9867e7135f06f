#pragma once

#include "VisionTypes/BarcodeResult.h"
#include "VisionTypes/DocumentTable.h"
#include "VisionTypes/ImageTag.h"
#include "VisionTypes/OCRResult.h"
#include "VisionTypes/Rect.h"

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace tessaly {

// Everything one vision pass found in one screenshot. Boxes are normalised, origin lower-left.
struct UnifiedIndexResult {
    OCRResult ocrResult;
    std::vector<ImageTag> tags;
    std::optional<QByteArray> featurePrint; // FeaturePrint bytes of the analysed image
    std::optional<Rect> salientRect;
    std::optional<float> aestheticsScore;
    std::vector<BarcodeResult> barcodes;
    // Ruled tables filled with the recognised text; absent when the step could not run (it
    // failed, or the pass was not asked for it), empty when the screenshot has none.
    std::optional<std::vector<DocumentTable>> tables;
    // The upright image the pass analysed; null for the empty result.
    QImage decodedImage;
};

} // namespace tessaly
