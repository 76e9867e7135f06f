#pragma once

#include "Platform/Vision/ImageBandReader.h"
#include "Platform/Vision/VisionRecognizer.h"

#include <QSize>

#include <vector>

namespace tessaly {

// Text of tall and very large images, recognised at full resolution in overlapping horizontal
// bands. Scaled down to the analysis size, a 1920 x 20,000 page or an 8K screen shrinks its text
// below what any recogniser reads; read whole at full size, it would cost several times the
// memory of an ordinary screenshot. Each band costs about what a full-HD screenshot does.
//
// Bands overlap by `overlapRows`, and each band owns the rows from the middle of its overlap with
// the band above to the middle of its overlap with the band below: a line is kept from the band
// that owns its middle row, so a line cut by one band's edge is kept whole from its neighbour,
// and a line that lies in both is kept once. A line that still comes out twice near a seam (the
// same text in overlapping boxes) is kept once.
class TiledTextRecognition {
public:
    struct Band {
        int top = 0;
        int height = 0;
        int ownedTop = 0; // rows [ownedTop, ownedBottom) of the whole image
        int ownedBottom = 0;
    };

    static constexpr int overlapRows = 160;
    // The pixels a band may give the recogniser after its own upscaling: what a full-HD
    // screenshot read at twice its size gives it.
    static constexpr qint64 bandPixelBudget = qint64(1920) * 1080 * 4;

    // Whether an image of `size` is read in bands: its longer side is more than twice the
    // longest the analysis reads (scaled to that, its text would lose more than half its size).
    static bool wanted(QSize size, int analysisMaxSide);
    // The bands covering an image of `size`, top to bottom; rows the recogniser scales up
    // (narrow images: see TesseractVisionRecognizer) count four times.
    static std::vector<Band> plan(QSize size, int upscaleMaxWidth);
    // The lines of one band's result (boxes normalised to the band) that the band owns, with
    // boxes normalised to the whole image, appended to `lines`.
    static void keepOwnedLines(
        const OCRResult &bandResult, const Band &band, QSize size, std::vector<OCRLine> &lines);
    // `lines` without a second line of the same text whose box overlaps an earlier one by more
    // than half of the smaller box.
    static std::vector<OCRLine> withoutSeamDuplicates(std::vector<OCRLine> lines);

    // Reads every band of `reader` and recognises it; the merged result in reading order (top to
    // bottom). Empty when a band cannot be read.
    static OCRResult recognize(VisionRecognizer &recognizer, ImageBandReader &reader,
        TextRecognitionLevel level, int upscaleMaxWidth);
};

} // namespace tessaly
