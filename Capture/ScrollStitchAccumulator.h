#pragma once

#include "Capture/BlockSignature.h"
#include "Capture/PixelBuffer.h"
#include "Capture/ScrollStitchError.h"
#include "Capture/ShiftMeasurement.h"
#include "Core/Result.h"

#include <QImage>

#include <optional>
#include <vector>

namespace tessaly {

// The module's cap on the height of a stitched image.
constexpr int defaultStitchOutputHeight = 20000;

// Turns the frames of one screen region, captured while the user scrolls, into one tall image.
// It holds the first frames until two moves agree in direction, takes the fixed rows (toolbars,
// status lines) from those three frames, then places the header once, the first frame's band,
// and for every later frame only the rows that scrolled in at the bottom. The footer is drawn
// only by finish(). Not synchronised: the owner serialises every call.
class ScrollStitchAccumulator {
public:
    explicit ScrollStitchAccumulator(int maxOutputHeight = defaultStitchOutputHeight,
        double minimumHeaderFraction = 0, double minimumFooterFraction = 0, double tolerance = 0);

    // True when the call added rows of scrolled content. A frame of another size than the first
    // fails with inconsistentFrameWidth and changes nothing.
    Result<bool> append(const QImage &frame);
    // The stitched image, none when nothing usable was fed. May be called more than once.
    Result<std::optional<QImage>> finish();

    bool isFull() const;
    bool hasScrolled() const { return m_scrolledHeight > 0; }
    int header() const { return m_header; }
    int footerHeight() const { return m_footerHeight; }
    int canvasCapacity() const { return m_canvasCapacity; }
    int peakTransientRows() const { return m_peakTransientRows; }
    int scrolledHeight() const { return m_scrolledHeight; }
    int heldFrameCount() const { return int(m_firstFrame.has_value()) + int(m_latestFrame.has_value()); }

    // The move between two images of one size with the same rules, on its own.
    static ShiftMeasurement measure(const QImage &earlier, const QImage &later, double minimumHeaderFraction,
        double minimumFooterFraction, double tolerance);

private:
    struct HeldFrame {
        QImage image;
        PixelBuffer pixels;
        // The row-luma profile of the frame's analysis image.
        std::vector<double> analysisLuma;
        std::optional<BlockSignature> signature;
    };

    bool tolerant() const { return m_tolerance > 0; }
    std::optional<HeldFrame> makeHeldFrame(const QImage &frame) const;
    Result<bool> holdFrame(const QImage &frame);
    std::optional<int> measureShift(const HeldFrame &from, const HeldFrame &to) const;
    FixedBands detectFixedRows(const HeldFrame &a, const HeldFrame &b, const HeldFrame &n) const;
    bool rowsMatch(const HeldFrame &first, int firstRow, const HeldFrame &second, int secondRow) const;
    Result<void> startCanvas(const HeldFrame &first, FixedBands bands, const std::vector<QImage> &remaining);
    Result<void> appendToCanvas(const QImage &frame);
    Result<void> ensureCanvasCapacity(int rows);
    int cappedCapacity(int rows) const;
    bool drawRows(const QImage &from, int fromRow, int count, int canvasRow);

    int m_maxOutputHeight;
    double m_minimumHeaderFraction;
    double m_minimumFooterFraction;
    std::optional<int> m_width;
    std::optional<int> m_frameHeight;
    std::optional<HeldFrame> m_firstFrame;
    std::optional<HeldFrame> m_latestFrame;
    std::optional<int> m_latestOffsetFromFirst;
    int m_header = 0;
    int m_footerHeight = 0;
    std::optional<QImage> m_footerImage;
    QImage m_canvas;
    int m_canvasCapacity = 0;
    int m_peakTransientRows = 0;
    int m_bodyCursor = 0;
    std::optional<std::vector<double>> m_reference;
    int m_scrolledHeight = 0;
    double m_tolerance;
    std::optional<BlockSignature> m_referenceSignature;
};

} // namespace tessaly
