#pragma once

#include "Platform/Vision/TextRecognitionLevel.h"
#include "VisionTypes/BarcodeResult.h"
#include "VisionTypes/OCRResult.h"

#include <QImage>

#include <vector>

namespace tessaly {

// The recognisers the vision engine runs over one decoded image: text and barcodes. Every box
// comes back normalised to 0...1 of the image with the origin at the lower-left corner, the
// convention of the stored records.
//
// Called on the engine's worker threads, several at once; implementations keep whatever they
// reuse per thread. Never throws: a failure gives the empty result and is logged.
class VisionRecognizer {
public:
    virtual ~VisionRecognizer() = default;

    // Lines in reading order; fullText is their texts joined by "\n".
    virtual OCRResult recognizeText(const QImage &image, TextRecognitionLevel level) = 0;
    // Codes with a non-empty text payload, in the recogniser's order.
    virtual std::vector<BarcodeResult> detectBarcodes(const QImage &image) = 0;
    // The text of one small region cut from a screenshot, such as a table cell: read as one
    // block, without page layout (which drops a lone short word or digit), lines joined by "\n".
    virtual QString recognizeCellText(const QImage &image) { return recognizeText(image, TextRecognitionLevel::accurate).fullText; }
    // What of `image` recognizeText reads, so that a caller can let the rest go while the text is
    // recognised; the same text comes back from either. The image itself unless overridden.
    virtual QImage textImage(const QImage &image) const { return image; }
};

} // namespace tessaly
