#pragma once

#include "Platform/Vision/ImageMeasures.h"
#include "VisionTypes/ImageTag.h"
#include "VisionTypes/OCRResult.h"

#include <vector>

namespace tessaly {

// Classification tags of a screenshot, by a fixed set of rules of our own over plain image
// statistics, the recognised text, the faces and the codes found. It is a heuristic, not a
// trained classifier: it knows only the tags below and estimates no probability, so every tag
// it gives carries confidence 1 and the tags come in the order of the rules.
//
// Revision 1 rules (a screenshot may get several tags):
// - "text": at least 5 recognised words;
// - "document": at least 40 words on a light (mean luminance >= 0.75), muted (colourfulness
//   < 20) page;
// - "code": at least 3 lines, of which at least 30 % look like source code (end in ";", "{" or
//   "}", or hold "=>", "->", "==", "!=", "::", "()", "</" or "/>");
// - "dark_mode": a dark (mean luminance < 0.3) interface (at least 30 % flat blocks);
// - "photo": a vivid (colourfulness >= 35), textured (under 25 % flat blocks) image with fewer
//   than 40 words;
// - "people": at least one face;
// - "barcode": at least one barcode or QR code.
class ScreenshotClassifier {
public:
    static constexpr int revision = 1;

    struct Input {
        ImageMeasures measures;
        OCRResult text;
        int faceCount = 0;
        int barcodeCount = 0;
    };

    static std::vector<ImageTag> classify(const Input &input);
};

} // namespace tessaly
