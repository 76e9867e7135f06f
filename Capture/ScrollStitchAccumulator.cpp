/*
 * Works in two phases, told apart by whether m_canvas is null. While it is, append() passes frames
 * to holdFrame(), which measures moves between held frames and calls startCanvas() once two
 * successive moves have the same sign. From then on appendToCanvas() measures each frame against
 * m_reference and copies its new rows to canvas row m_header + m_bodyCursor, growing the canvas
 * when needed. finish() serves both phases and leaves m_bodyCursor alone, so appending can go on
 * after it.
 */
#include "Capture/ScrollStitchAccumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

// Rows allocated for the first canvas when the first frame fits in them, subject to
// cappedCapacity().
constexpr int initialCapacity = 1200;

Error failure(ScrollStitchError kind)
{
    return makeScrollStitchError(kind);
}

// Zero has no sign here, so a frame that did not move never confirms a direction.
bool sameSign(int a, int b)
{
    return (a > 0 && b > 0) || (a < 0 && b < 0);
}

// A private copy of some rows, so that it does not keep the whole frame alive.
std::optional<QImage> copyRows(const QImage &image, int firstRow, int count)
{
    if (firstRow < 0 || count < 1 || image.height() < firstRow + count)
        return std::nullopt;
    QImage rows = stitchCompatible(image.copy(0, firstRow, image.width(), count));
    if (rows.isNull())
        return std::nullopt;
    return rows;
}

// Copies a row of RGB32 pixels with their top byte set. Four pixels at a time: the compiler
// leaves the plain loop scalar, which made it several times slower than the memcpy it stands for.
void copyOpaque(const QRgb *from, QRgb *to, int width)
{
    using FourPixels = uint32_t __attribute__((vector_size(16)));
    // A width of 10 takes two rounds of four pixels and then two single ones. Going through memcpy
    // means that the rows need no 16-byte alignment.
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        FourPixels pixels;
        std::memcpy(&pixels, from + x, sizeof pixels);
        pixels |= 0xff000000u;
        std::memcpy(to + x, &pixels, sizeof pixels);
    }
    for (; x < width; ++x)
        to[x] = from[x] | 0xff000000u;
}

} // namespace

ScrollStitchAccumulator::ScrollStitchAccumulator(
    int maxOutputHeight, double minimumHeaderFraction, double minimumFooterFraction, double tolerance)
    : m_maxOutputHeight(maxOutputHeight)
    , m_minimumHeaderFraction(minimumHeaderFraction)
    , m_minimumFooterFraction(minimumFooterFraction)
    , m_tolerance(std::isnan(tolerance) ? 0.0 : std::max(0.0, tolerance))
{
}

// The footer is counted although only finish() draws it, so its rows stay reserved: with a limit
// of 20000, a header of 80 and a footer of 60, the canvas is full at 19860 body rows. Without a
// canvas the answer is false.
bool ScrollStitchAccumulator::isFull() const
{
    return !m_canvas.isNull() && m_header + m_bodyCursor + m_footerHeight >= m_maxOutputHeight;
}

Result<bool> ScrollStitchAccumulator::append(const QImage &frame)
{
    // The band arithmetic assumes one frame size for a whole capture; a resolution change
    // mid-capture would misplace rows, so such frames are refused like a width change.
    if ((m_width && frame.width() != *m_width) || (m_frameHeight && frame.height() != *m_frameHeight))
        return failure(ScrollStitchError::inconsistentFrameWidth);
    if (m_canvas.isNull())
        return holdFrame(frame);
    if (isFull())
        return false;
    // appendToCanvas() succeeds without a change for frames it skips, so only the cursor tells
    // whether rows were added.
    const int before = m_bodyCursor;
    if (auto appended = appendToCanvas(frame); !appended)
        return appended.error();
    return m_bodyCursor > before;
}

// Prepares what later comparisons need. The full-width pixels serve exact row comparison and carry
// no luma; the luma profile and the signature both come from the narrow analysis image. A
// signature exists only in tolerant mode. Any step that fails gives none.
std::optional<ScrollStitchAccumulator::HeldFrame> ScrollStitchAccumulator::makeHeldFrame(
    const QImage &frame) const
{
    auto pixels = PixelBuffer::make(frame, false);
    if (!pixels)
        return std::nullopt;
    const auto analysisImage = makeAnalysisImage(frame);
    if (!analysisImage)
        return std::nullopt;
    auto analysis = PixelBuffer::make(*analysisImage);
    if (!analysis)
        return std::nullopt;
    HeldFrame held { frame, std::move(*pixels), std::move(analysis->rowLuma), std::nullopt };
    if (tolerant())
        held.signature.emplace(*analysis);
    return held;
}

Result<bool> ScrollStitchAccumulator::holdFrame(const QImage &frame)
{
    if (!m_firstFrame || !m_frameHeight) {
        auto held = makeHeldFrame(frame);
        if (!held)
            return failure(ScrollStitchError::renderingFailed);
        // The capture's frame size is fixed only once a frame has been prepared, so a first frame
        // that fails does not bind the following ones.
        m_width = frame.width();
        m_frameHeight = frame.height();
        m_firstFrame = std::move(*held);
        return false;
    }
    // A later frame that cannot be prepared is passed over and the held frames stay as they were.
    auto made = makeHeldFrame(frame);
    if (!made)
        return false;
    HeldFrame newest = std::move(*made);
    // The latest frame has moved against the first; the newest must move the same way against the
    // latest. Offsets of 40 and then 25 start the canvas, 40 and then -25 do not. Two upward moves
    // also start it, but appendToCanvas() then adds no rows for them, hence the check of
    // m_scrolledHeight on return.
    if (m_latestFrame && m_latestOffsetFromFirst && *m_latestOffsetFromFirst != 0) {
        const auto second = measureShift(*m_latestFrame, newest);
        if (second && sameSign(*second, *m_latestOffsetFromFirst)) {
            const FixedBands bands = detectFixedRows(*m_firstFrame, *m_latestFrame, newest);
            // Taken out of the member because startCanvas() resets m_firstFrame and m_latestFrame
            // before it reads its arguments. For the same reason the bands are computed and the
            // remaining images gathered before the call.
            const HeldFrame first = std::move(*m_firstFrame);
            const std::vector<QImage> remaining { m_latestFrame->image, newest.image };
            if (auto started = startCanvas(first, bands, remaining); !started)
                return started.error();
            return m_scrolledHeight > 0;
        }
    }
    // No agreement yet, so the newest frame is measured against the first and replaces the latest.
    // Memory stays bounded at two held frames.
    const auto fromFirst = measureShift(*m_firstFrame, newest);
    // When neither the latest nor the newest frame can be placed against the first, but they can
    // be placed against each other, the first is the odd one out. It is dropped and the pair
    // becomes the new start, with its offset already known.
    if (!fromFirst && m_latestFrame && !m_latestOffsetFromFirst) {
        if (const auto fromLatest = measureShift(*m_latestFrame, newest)) {
            m_firstFrame = std::move(m_latestFrame);
            m_latestFrame = std::move(newest);
            m_latestOffsetFromFirst = fromLatest;
            return false;
        }
    }
    m_latestFrame = std::move(newest);
    m_latestOffsetFromFirst = fromFirst;
    return false;
}

// Tolerant mode compares block means and accepts a distance equal to the tolerance; exact mode
// needs every byte of the full-width row to be the same.
bool ScrollStitchAccumulator::rowsMatch(
    const HeldFrame &first, int firstRow, const HeldFrame &second, int secondRow) const
{
    if (tolerant() && first.signature && second.signature) {
        if (first.signature->columns != second.signature->columns)
            return false;
        return first.signature->rowDistance(firstRow, *second.signature, secondRow) <= m_tolerance;
    }
    return first.pixels.rowEquals(firstRow, second.pixels, secondRow);
}

std::optional<int> ScrollStitchAccumulator::measureShift(const HeldFrame &from, const HeldFrame &to) const
{
    const int frameHeight = *m_frameHeight;
    int limit = std::min({ from.pixels.height, to.pixels.height, frameHeight });
    if (tolerant() && from.signature && to.signature)
        limit = std::min({ from.signature->height, to.signature->height, frameHeight });
    // Rows that match at the same position in both frames did not scroll. They are counted inwards
    // from the top and from the bottom, each up to limit, so for identical frames both counts
    // reach it; sizeBands() turns the counts into the bands used for the search.
    FixedBands detected;
    while (detected.header < limit && rowsMatch(from, detected.header, to, detected.header))
        ++detected.header;
    while (detected.footer < limit
        && rowsMatch(
            from, from.pixels.height - 1 - detected.footer, to, to.pixels.height - 1 - detected.footer))
        ++detected.footer;
    const FixedBands bands
        = sizeBands(detected, frameHeight, m_minimumHeaderFraction, m_minimumFooterFraction);
    if (!tolerant())
        return lumaShift(from.analysisLuma, int(to.analysisLuma.size()), to.analysisLuma, bands.header,
            bands.footer, frameHeight - bands.footer);
    if (!from.signature || !to.signature)
        return std::nullopt;
    return signatureShift(*from.signature, *to.signature, bands.header, bands.footer, m_tolerance).shift;
}

// Finds the header and footer from three frames, comparing the first with each of the other two.
// Each count stops at 45% of the frame height, so at 1000 rows neither passes 450 and at least 100
// rows are left between the two before sizeBands() is applied.
FixedBands ScrollStitchAccumulator::detectFixedRows(
    const HeldFrame &a, const HeldFrame &b, const HeldFrame &n) const
{
    const int limit
        = std::min({ 9 * *m_frameHeight / 20, a.pixels.height, b.pixels.height, n.pixels.height });
    // With two pairs a row ends a band only where both pairs differ.
    constexpr int allowedMismatches = 1;
    // rowOf maps a count to a row, from the top for the header and from the bottom for the footer,
    // so that one loop serves both.
    const auto count = [&](auto rowOf) {
        int rows = 0;
        while (rows < limit) {
            const int mismatches = int(!rowsMatch(a, rowOf(a, rows), b, rowOf(b, rows)))
                + int(!rowsMatch(a, rowOf(a, rows), n, rowOf(n, rows)));
            if (mismatches > allowedMismatches)
                break;
            ++rows;
        }
        return rows;
    };
    const FixedBands detected { count([](const HeldFrame &, int r) { return r; }),
        count([](const HeldFrame &f, int i) { return f.pixels.height - 1 - i; }) };
    return sizeBands(detected, *m_frameHeight, m_minimumHeaderFraction, m_minimumFooterFraction);
}

// Limits an allocation to the maximum height and jumps straight to it once more than half is asked
// for, which saves a last reallocation. With a maximum of 20000, 1200 stays 1200 and 12000 becomes
// 20000.
int ScrollStitchAccumulator::cappedCapacity(int rows) const
{
    int capacity = std::min(rows, m_maxOutputHeight);
    if (capacity > m_maxOutputHeight / 2)
        capacity = m_maxOutputHeight;
    return capacity;
}

// Copies whole rows into the canvas, or returns false before writing anything when a range or the
// width does not fit. Callers advance their counters only after it returns true. Writing through
// scanLine() detaches the canvas from any image that finish() handed out, so earlier results keep
// their pixels.
bool ScrollStitchAccumulator::drawRows(const QImage &from, int fromRow, int count, int canvasRow)
{
    if (count <= 0 || fromRow < 0 || fromRow + count > from.height() || canvasRow < 0
        || canvasRow + count > m_canvasCapacity || from.width() != m_canvas.width())
        return false;
    QImage source = stitchCompatible(from);
    if (source.format() != QImage::Format_RGB32 && source.format() != stitchPixelFormat)
        return false;
    const int width = m_canvas.width();
    if (source.format() == stitchPixelFormat) {
        for (int i = 0; i < count; ++i)
            std::memcpy(
                m_canvas.scanLine(canvasRow + i), source.constScanLine(fromRow + i), size_t(width) * 4);
        return true;
    }
    // An RGB32 pixel is opaque whatever its top byte holds, and X servers leave that byte zero:
    // copied as it is, the canvas would read as transparent (black once flattened).
    for (int i = 0; i < count; ++i)
        copyOpaque(reinterpret_cast<const QRgb *>(source.constScanLine(fromRow + i)),
            reinterpret_cast<QRgb *>(m_canvas.scanLine(canvasRow + i)), width);
    return true;
}

Result<void> ScrollStitchAccumulator::startCanvas(
    const HeldFrame &first, FixedBands bands, const std::vector<QImage> &remaining)
{
    // The held frames end here: their memory is released and from now on m_reference takes their
    // place.
    m_firstFrame.reset();
    m_latestFrame.reset();
    m_latestOffsetFromFirst.reset();
    if (!m_width)
        return failure(ScrollStitchError::renderingFailed);
    m_header = bands.header;
    m_footerHeight = bands.footer;
    const QImage &image = first.image;
    const int h = image.height();
    // The body is what lies between the bands, cut so that all three fit the maximum. A frame of
    // 1000 rows with a header of 80 and a footer of 60 gives a body of 860 and a total of 1000,
    // which fits the initial capacity.
    const int body
        = std::min(h - bands.header - bands.footer, m_maxOutputHeight - bands.header - bands.footer);
    const int total = bands.header + body + bands.footer;
    const int capacity = total <= initialCapacity ? cappedCapacity(initialCapacity) : cappedCapacity(total);
    // The height passed is at least 1 even for a capacity below that, which the next check then
    // reports as a failure.
    QImage canvas(*m_width, std::max(1, capacity), stitchPixelFormat);
    if (canvas.isNull() || capacity < 1)
        return failure(ScrollStitchError::renderingFailed);
    m_canvas = std::move(canvas);
    m_canvasCapacity = capacity;
    m_peakTransientRows = std::max(m_peakTransientRows, capacity);
    if (bands.header > 0)
        drawRows(image, 0, bands.header, 0);
    // The footer is kept apart because the next body rows go where it would stand.
    if (bands.footer > 0)
        m_footerImage = copyRows(image, h - bands.footer, bands.footer);
    if (body > 0 && drawRows(image, bands.header, body, bands.header))
        m_bodyCursor = body;
    // The canvas now ends with the first frame's body, so that frame is what the next one must be
    // measured against.
    m_reference = first.analysisLuma;
    m_referenceSignature.reset();
    if (tolerant())
        m_referenceSignature = first.signature;
    for (const QImage &next : remaining) {
        if (isFull())
            break;
        if (auto appended = appendToCanvas(next); !appended)
            return appended;
    }
    return {};
}

Result<void> ScrollStitchAccumulator::appendToCanvas(const QImage &frame)
{
    if (m_canvas.isNull() || !m_width || !m_reference || !m_frameHeight)
        return {};
    // Rows of body that still fit above the reserved footer.
    const int budget = m_maxOutputHeight - m_header - m_footerHeight - m_bodyCursor;
    if (budget < 1)
        return {};
    const auto analysisImage = makeAnalysisImage(frame);
    if (!analysisImage)
        return {};
    auto analysis = PixelBuffer::make(*analysisImage);
    if (!analysis)
        return {};
    std::optional<int> shift;
    std::optional<BlockSignature> signature;
    if (!tolerant()) {
        shift = lumaShift(*m_reference, analysis->height, analysis->rowLuma, m_header, m_footerHeight,
            *m_frameHeight - m_footerHeight);
    } else {
        signature.emplace(*analysis);
        if (!m_referenceSignature)
            return {};
        shift
            = signatureShift(*m_referenceSignature, *signature, m_header, m_footerHeight, m_tolerance).shift;
    }
    // Moves upwards and frames that cannot be placed are skipped; the reference stays the last
    // used frame, so a frame that scrolls past it again is measured against it.
    if (!shift || *shift <= 0)
        return {};
    // Only the lowest rows of the scrolling band are new. With 1000 rows, a header of 80, a footer
    // of 60 and a shift of 120, the band ends at 940 and rows 820 to 939 are taken. A shift of 900
    // would start at 40, inside the header, so it starts at 80 instead.
    const int usableBottom = *m_frameHeight - m_footerHeight;
    const int firstNewRow = std::max(m_header, usableBottom - *shift);
    int rows = usableBottom - firstNewRow;
    if (rows <= 0)
        return {};
    // The cut keeps the upper new rows, which join on to the canvas without a gap: with 120 new
    // rows and a budget of 50, rows 820 to 869 are drawn and the canvas is full.
    rows = std::min(rows, budget);
    if (firstNewRow + rows > frame.height())
        return {};
    if (auto grown = ensureCanvasCapacity(m_header + m_bodyCursor + rows); !grown)
        return grown;
    if (!drawRows(frame, firstNewRow, rows, m_header + m_bodyCursor))
        return {};
    // Everything from here on changes only after the rows were drawn. Cursor, footer and reference
    // must describe the same frame, or the next shift would be measured from a position that the
    // canvas does not end at.
    m_bodyCursor += rows;
    m_scrolledHeight += rows;
    if (m_footerHeight >= 1) {
        if (auto footer = copyRows(frame, usableBottom, m_footerHeight))
            m_footerImage = std::move(footer);
    }
    m_reference = std::move(analysis->rowLuma);
    m_referenceSignature = std::move(signature);
    return {};
}

Result<void> ScrollStitchAccumulator::ensureCanvasCapacity(int rows)
{
    if (!m_width)
        return failure(ScrollStitchError::renderingFailed);
    if (m_canvas.isNull()) {
        const int capacity = cappedCapacity(std::max(rows, initialCapacity));
        QImage canvas(*m_width, std::max(1, capacity), stitchPixelFormat);
        if (canvas.isNull() || capacity < 1)
            return failure(ScrollStitchError::renderingFailed);
        m_canvas = std::move(canvas);
        m_canvasCapacity = capacity;
        m_peakTransientRows = std::max(m_peakTransientRows, capacity);
        return {};
    }
    // The check comes first because most frames need no new allocation.
    if (m_canvasCapacity >= rows)
        return {};
    // At least doubling keeps reallocations few: with a maximum of 20000, capacity goes 1200,
    // 2400, 4800, 9600 and then 20000. If the limit leaves no room to grow, the call fails and the
    // canvas stays intact.
    const int capacity = cappedCapacity(std::max(rows, 2 * m_canvasCapacity));
    if (capacity <= m_canvasCapacity)
        return failure(ScrollStitchError::renderingFailed);
    QImage grown(*m_width, capacity, stitchPixelFormat);
    if (grown.isNull())
        return failure(ScrollStitchError::renderingFailed);
    // Only rows holding header and body are copied; the rest of the new canvas is uninitialised
    // until drawRows() fills it.
    const int used = m_header + m_bodyCursor;
    const size_t rowBytes = size_t(*m_width) * 4;
    for (int r = 0; r < used; ++r)
        std::memcpy(grown.scanLine(r), m_canvas.constScanLine(r), rowBytes);
    // Both canvases exist during the copy, so growing from 1200 to 2400 counts as 3600 rows.
    m_peakTransientRows = std::max(m_peakTransientRows, m_canvasCapacity + capacity);
    m_canvas = std::move(grown);
    m_canvasCapacity = capacity;
    return {};
}

Result<std::optional<QImage>> ScrollStitchAccumulator::finish()
{
    if (!m_width)
        return std::optional<QImage>();
    // Without a canvas no scrolling was confirmed, and the result is the first held frame, cut to
    // the maximum height.
    if (m_canvas.isNull()) {
        if (!m_firstFrame)
            return std::optional<QImage>();
        const int rows = std::min(m_maxOutputHeight, m_firstFrame->image.height());
        if (rows < 1)
            return failure(ScrollStitchError::noFrames);
        QImage result = stitchCompatible(m_firstFrame->image.copy(0, 0, *m_width, rows));
        if (result.isNull())
            return failure(ScrollStitchError::renderingFailed);
        return std::optional<QImage>(std::move(result));
    }
    int top = m_header + m_bodyCursor;
    if (top <= 0)
        return std::optional<QImage>();
    // The footer goes directly below the body without moving m_bodyCursor. A later append
    // therefore draws over it in the canvas, and the next call places the footer again further
    // down.
    if (m_footerImage && m_footerHeight > 0) {
        if (auto grown = ensureCanvasCapacity(top + m_footerHeight); !grown)
            return grown.error();
        if (m_canvas.isNull() || !drawRows(*m_footerImage, 0, m_footerHeight, top))
            return failure(ScrollStitchError::renderingFailed);
        top += m_footerHeight;
    }
    // The result shares the canvas's rows rather than copying them (tens of megabytes for a long
    // page): it holds a reference of its own to the canvas, from which a later append detaches.
    auto *canvas = new QImage(m_canvas);
    // The height is top rather than the capacity, which leaves the unfilled rows out. The cleanup
    // function deletes the extra QImage when the result's data is released.
    QImage result(
        canvas->constBits(), *m_width, top, canvas->bytesPerLine(), canvas->format(),
        [](void *held) { delete static_cast<QImage *>(held); }, canvas);
    if (result.isNull())
        return failure(ScrollStitchError::renderingFailed);
    return std::optional<QImage>(std::move(result));
}

ShiftMeasurement ScrollStitchAccumulator::measure(const QImage &earlier, const QImage &later,
    double minimumHeaderFraction, double minimumFooterFraction, double tolerance)
{
    if (earlier.size() != later.size())
        return {};
    // A temporary accumulator that only carries the settings, so that makeHeldFrame() and
    // tolerant() apply here too; no frame is appended to it.
    ScrollStitchAccumulator settings(
        defaultStitchOutputHeight, minimumHeaderFraction, minimumFooterFraction, tolerance);
    const auto a = settings.makeHeldFrame(earlier);
    const auto b = settings.makeHeldFrame(later);
    if (!a || !b)
        return {};
    const int height = earlier.height();
    settings.m_frameHeight = height;
    if (settings.tolerant()) {
        // Fixed rows and the search both on the analysis signatures.
        const BlockSignature &sa = *a->signature;
        const BlockSignature &sb = *b->signature;
        FixedBands detected;
        if (sa.columns == sb.columns) {
            const int limit = std::min(sa.height, sb.height);
            while (
                detected.header < limit && sa.rowDistance(detected.header, sb, detected.header) <= tolerance)
                ++detected.header;
            while (detected.footer < limit
                && sa.rowDistance(sa.height - 1 - detected.footer, sb, sb.height - 1 - detected.footer)
                    <= tolerance)
                ++detected.footer;
        }
        const FixedBands bands = sizeBands(detected, height, minimumHeaderFraction, minimumFooterFraction);
        return signatureShift(sa, sb, bands.header, bands.footer, settings.m_tolerance);
    }
    // Exact mode compares the analysis images' rows byte for byte.
    const auto analysisA = PixelBuffer::make(*makeAnalysisImage(earlier));
    const auto analysisB = PixelBuffer::make(*makeAnalysisImage(later));
    FixedBands detected;
    const int limit = std::min({ analysisA->height, height, analysisB->height });
    while (detected.header < limit && analysisA->rowEquals(detected.header, *analysisB, detected.header))
        ++detected.header;
    while (detected.footer < limit
        && analysisA->rowEquals(height - 1 - detected.footer, *analysisB, height - 1 - detected.footer))
        ++detected.footer;
    const FixedBands bands = sizeBands(detected, height, minimumHeaderFraction, minimumFooterFraction);
    const auto shift = lumaShift(a->analysisLuma, int(b->analysisLuma.size()), b->analysisLuma, bands.header,
        bands.footer, height - bands.footer);
    return ShiftMeasurement { shift, shift, std::nullopt };
}

} // namespace tessaly
