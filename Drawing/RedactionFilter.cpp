#include "Drawing/RedactionFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace tessaly {

namespace {

constexpr int channelCount = 4;
// Channels are blurred side by side only when the region is large enough to repay the threads.
constexpr qint64 minimumParallelPixels = 64 * 1024;
// The pixels are put together on several threads only for an output of a few megabytes, whose
// fresh pages are worth faulting in side by side; a line of text's patch is done sooner alone.
constexpr qint64 minimumParallelOutputPixels = 1024 * 1024;

// Three successive box blurs stand in for the Gaussian (their widths chosen so the variances
// add up to sigma squared): the cost per pixel stays the same whatever the radius, which keeps
// a whole-screen redaction of a tall image affordable.
std::array<int, 3> boxRadii(double sigma)
{
    std::array<int, 3> radii { 0, 0, 0 };
    if (!(sigma > 0))
        return radii;
    constexpr int passes = 3;
    const double variance = 12.0 * sigma * sigma;
    int lower = static_cast<int>(std::floor(std::sqrt(variance / passes + 1.0)));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double idealLowerCount
        = (variance - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::lround(idealLowerCount));
    for (int i = 0; i < passes; ++i)
        radii[i] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass along a line; samples beyond either end repeat the end sample.
void boxPass(const float *in, float *out, int length, int radius)
{
    if (radius <= 0) {
        std::copy(in, in + length, out);
        return;
    }
    const int last = length - 1;
    double sum = 0;
    for (int j = -radius; j <= radius; ++j)
        sum += in[std::clamp(j, 0, last)];
    const double scale = 1.0 / (2.0 * radius + 1.0);
    // Where neither the entering nor the leaving sample lies beyond an end, no clamping is
    // needed: the same sums in the same order, without the branches.
    const int middleBegin = std::min(radius, length), middleEnd = std::max(middleBegin, length - radius - 1);
    int i = 0;
    for (; i < middleBegin; ++i) {
        out[i] = static_cast<float>(sum * scale);
        sum += in[std::min(i + radius + 1, last)] - in[std::max(i - radius, 0)];
    }
    for (; i < middleEnd; ++i) {
        out[i] = static_cast<float>(sum * scale);
        sum += in[i + radius + 1] - in[i - radius];
    }
    for (; i < length; ++i) {
        out[i] = static_cast<float>(sum * scale);
        sum += in[std::min(i + radius + 1, last)] - in[std::max(i - radius, 0)];
    }
}

// Blurs a line in place (a holds the line on entry and the result on return).
void blurLine(std::vector<float> &a, std::vector<float> &b, int length, const std::array<int, 3> &radii)
{
    boxPass(a.data(), b.data(), length, radii[0]);
    boxPass(b.data(), a.data(), length, radii[1]);
    boxPass(a.data(), b.data(), length, radii[2]);
    std::copy(b.begin(), b.begin() + length, a.begin());
}

// The cell grid anchored at the image's bottom-left corner.
struct CellGrid {
    double cellSize = 0;
    int imageHeight = 0;

    bool active() const { return cellSize >= 1; }
    long long column(int x) const { return static_cast<long long>(std::floor((x + 0.5) / cellSize)); }
    long long row(int y) const
    {
        return static_cast<long long>(std::floor((imageHeight - y - 0.5) / cellSize));
    }

    // The region grown to whole cells, clipped to the image.
    QRect wholeCells(const QRect &region, const QRect &image) const
    {
        if (!active())
            return region;
        int left = region.left(), right = region.right(), top = region.top(), bottom = region.bottom();
        while (left > image.left() && column(left - 1) == column(region.left()))
            --left;
        while (right < image.right() && column(right + 1) == column(region.right()))
            ++right;
        while (top > image.top() && row(top - 1) == row(region.top()))
            --top;
        while (bottom < image.bottom() && row(bottom + 1) == row(region.bottom()))
            ++bottom;
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }
};

// One stage of the blur that yields the rows of one channel top to bottom, keeping only the last
// few in a ring: the vertical passes need just a window of rows around the one they produce, so
// a whole-picture blur never holds a plane of the picture (each fresh page costs a fault).
class RowStage {
public:
    RowStage(int width, int keptRows)
        : m_width(static_cast<size_t>(width))
        , m_keptRows(std::max(keptRows, 1))
        // Every value is written before it is read: no need to clear it first.
        , m_ring(std::make_unique_for_overwrite<float[]>(m_width * static_cast<size_t>(m_keptRows)))
    {
    }
    virtual ~RowStage() = default;
    RowStage(const RowStage &) = delete;
    RowStage &operator=(const RowStage &) = delete;

    // Row y of this stage's output; rows are asked for in rising order, and a row stays valid
    // until one keptRows or more below it has been made.
    const float *row(int y)
    {
        for (; m_made <= y; ++m_made)
            produce(m_made, slot(m_made));
        return slot(y);
    }

protected:
    size_t width() const { return m_width; }

private:
    virtual void produce(int y, float *out) = 0;
    float *slot(int y) const { return m_ring.get() + static_cast<size_t>(y % m_keptRows) * m_width; }

    size_t m_width;
    int m_keptRows;
    std::unique_ptr<float[]> m_ring;
    int m_made = 0;
};

// The horizontal passes: one channel of a source row, blurred along the row, cut to the needed
// columns.
class HorizontalStage final : public RowStage {
public:
    HorizontalStage(const QImage &image, const QRect &source, const QRect &needed, int channel,
        const std::array<int, 3> &radii, int keptRows)
        : RowStage(needed.width(), keptRows)
        , m_image(image)
        , m_source(source)
        , m_firstColumn(needed.left() - source.left())
        , m_channel(channel)
        , m_radii(radii)
        , m_a(static_cast<size_t>(source.width()))
        , m_b(m_a.size())
    {
    }

private:
    void produce(int y, float *out) override
    {
        const int length = m_source.width();
        const uchar *line = m_image.constScanLine(m_source.top() + y) + m_source.left() * channelCount;
        for (int x = 0; x < length; ++x)
            m_a[x] = line[x * channelCount + m_channel];
        blurLine(m_a, m_b, length, m_radii);
        std::copy_n(&m_a[m_firstColumn], width(), out);
    }

    const QImage &m_image;
    QRect m_source;
    int m_firstColumn;
    int m_channel;
    std::array<int, 3> m_radii;
    std::vector<float> m_a, m_b;
};

// One box pass down the columns; samples beyond the first or last row repeat that row.
class VerticalStage final : public RowStage {
public:
    VerticalStage(RowStage &input, int rows, int width, int radius, int keptRows)
        : RowStage(width, keptRows)
        , m_input(input)
        , m_last(rows - 1)
        , m_radius(radius)
        , m_scale(1.0 / (2.0 * radius + 1.0))
        , m_sums(static_cast<size_t>(width), 0.0)
    {
    }

    // The rows this pass's input must keep: from the leaving row to the entering one.
    static int rowsNeeded(int radius) { return radius <= 0 ? 1 : 2 * radius + 2; }

private:
    void produce(int y, float *out) override
    {
        const size_t count = width();
        if (m_radius <= 0) {
            std::copy_n(m_input.row(y), count, out);
            return;
        }
        if (y == 0) {
            for (int j = -m_radius; j <= m_radius; ++j) {
                const float *line = m_input.row(std::clamp(j, 0, m_last));
                for (size_t c = 0; c < count; ++c)
                    m_sums[c] += line[c];
            }
        }
        const float *entering = m_input.row(std::min(y + m_radius + 1, m_last));
        const float *leaving = m_input.row(std::max(y - m_radius, 0));
        for (size_t c = 0; c < count; ++c) {
            out[c] = static_cast<float>(m_sums[c] * m_scale);
            m_sums[c] += entering[c] - leaving[c];
        }
    }

    RowStage &m_input;
    int m_last;
    int m_radius;
    double m_scale;
    std::vector<double> m_sums;
};

// One channel blurred over a source rectangle, row by row: the horizontal passes, then the three
// vertical ones, each reading the previous stage's window of rows. Only the needed columns are
// kept after the horizontal passes.
class ChannelBlur {
public:
    ChannelBlur(const QImage &image, const QRect &source, const QRect &needed, double sigma, int channel)
        : m_source(source)
        , m_needed(needed)
    {
        const std::array<int, 3> radii = boxRadii(sigma);
        const int rows = source.height(), width = needed.width();
        m_horizontal = std::make_unique<HorizontalStage>(
            image, source, needed, channel, radii, VerticalStage::rowsNeeded(radii[0]));
        RowStage *input = m_horizontal.get();
        for (int pass = 0; pass < 3; ++pass) {
            const int kept = pass + 1 < 3 ? VerticalStage::rowsNeeded(radii[pass + 1]) : 1;
            m_vertical[pass] = std::make_unique<VerticalStage>(*input, rows, width, radii[pass], kept);
            input = m_vertical[pass].get();
        }
    }

    // The blurred values of image row imageY over the needed columns; rows are asked for in
    // rising order and each pointer holds only until the next row is asked for.
    const float *row(int imageY) { return m_vertical[2]->row(imageY - m_source.top()); }
    int left() const { return m_needed.left(); }

private:
    QRect m_source;
    QRect m_needed;
    std::unique_ptr<HorizontalStage> m_horizontal;
    std::array<std::unique_ptr<VerticalStage>, 3> m_vertical;
};

uchar toByte(double value)
{
    return static_cast<uchar>(std::clamp(std::lround(value), 0L, 255L));
}

// Cell coordinates per image column and row of the cells' rectangle, relative to the first cell
// (rows already multiplied by the number of columns), so a cell's index is rowOf + columnOf.
struct CellIndex {
    size_t columns = 0;
    size_t rows = 0;
    std::vector<size_t> columnOf;
    std::vector<size_t> rowOf;

    CellIndex(const CellGrid &grid, const QRect &cells)
    {
        const long long firstColumn = grid.column(cells.left()), firstRow = grid.row(cells.top());
        columns = static_cast<size_t>(grid.column(cells.right()) - firstColumn + 1);
        rows = static_cast<size_t>(firstRow - grid.row(cells.bottom()) + 1);
        columnOf.resize(static_cast<size_t>(cells.width()));
        rowOf.resize(static_cast<size_t>(cells.height()));
        for (int x = cells.left(); x <= cells.right(); ++x)
            columnOf[static_cast<size_t>(x - cells.left())]
                = static_cast<size_t>(grid.column(x) - firstColumn);
        for (int y = cells.top(); y <= cells.bottom(); ++y)
            rowOf[static_cast<size_t>(y - cells.top())]
                = static_cast<size_t>(firstRow - grid.row(y)) * columns;
    }
};

// One channel's blurred bytes over the region, one byte per pixel.
void blurredPlane(uchar *out, const QRect &region, ChannelBlur &blur)
{
    const size_t width = static_cast<size_t>(region.width());
    const int offset = region.left() - blur.left();
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const float *values = blur.row(y) + offset;
        uchar *line = out + static_cast<size_t>(y - region.top()) * width;
        for (size_t x = 0; x < width; ++x)
            line[x] = toByte(values[x]);
    }
}

// One channel's cell means in a single pass over the blurred rows: each cell's byte once, not
// once per pixel.
std::vector<uchar> cellMeans(const QRect &cells, const CellIndex &index, ChannelBlur &blur)
{
    std::vector<double> sums(index.columns * index.rows, 0.0);
    std::vector<int> counts(sums.size(), 0);
    // The blur's needed columns are exactly the cells' columns.
    const size_t width = static_cast<size_t>(cells.width());
    for (int y = cells.top(); y <= cells.bottom(); ++y) {
        const size_t rowBase = index.rowOf[static_cast<size_t>(y - cells.top())];
        const float *values = blur.row(y);
        for (size_t x = 0; x < width; ++x) {
            const size_t cell = rowBase + index.columnOf[x];
            sums[cell] += values[x];
            ++counts[cell];
        }
    }
    std::vector<uchar> means(sums.size());
    for (size_t i = 0; i < means.size(); ++i)
        means[i] = counts[i] > 0 ? toByte(sums[i] / counts[i]) : 0;
    return means;
}

// A premultiplied pixel from its channels rounded each on its own: rounding may leave a colour
// channel one step above alpha, which a premultiplied pixel must never have.
void storePremultiplied(uchar *pixel, uchar red, uchar green, uchar blue, uchar alpha)
{
    pixel[0] = std::min(red, alpha);
    pixel[1] = std::min(green, alpha);
    pixel[2] = std::min(blue, alpha);
    pixel[3] = alpha;
}

// The output's pixel rows, taken once: QImage::scanLine() on a writable image is not safe to call
// from several threads at once.
struct OutputRows {
    uchar *bits;
    qsizetype bytesPerLine;
    size_t width;

    explicit OutputRows(QImage &image)
        : bits(image.bits())
        , bytesPerLine(image.bytesPerLine())
        , width(static_cast<size_t>(image.width()))
    {
    }
    uchar *line(int y) const { return bits + y * bytesPerLine; }
};

// Gathers the channel planes into rows [top, bottom) of the output.
void interleavePlanes(const std::array<std::unique_ptr<uchar[]>, channelCount> &planes, const OutputRows &out,
    int top, int bottom)
{
    const size_t width = out.width;
    for (int y = top; y < bottom; ++y) {
        uchar *line = out.line(y);
        const size_t offset = static_cast<size_t>(y) * width;
        const uchar *red = planes[0].get() + offset, *green = planes[1].get() + offset,
                    *blue = planes[2].get() + offset, *alpha = planes[3].get() + offset;
        for (size_t x = 0; x < width; ++x)
            storePremultiplied(line + x * channelCount, red[x], green[x], blue[x], alpha[x]);
    }
}

// Spreads each cell's channel means over rows [top, bottom) of the output (region pixels).
void paintCells(const std::array<std::vector<uchar>, channelCount> &means, const CellIndex &index,
    const QRect &region, const QRect &cells, const OutputRows &out, int top, int bottom)
{
    const size_t width = out.width;
    const size_t *column = index.columnOf.data() + (region.left() - cells.left());
    for (int y = top; y < bottom; ++y) {
        uchar *line = out.line(y);
        const size_t rowBase = index.rowOf[static_cast<size_t>(y + region.top() - cells.top())];
        for (size_t x = 0; x < width; ++x) {
            const size_t cell = rowBase + column[x];
            storePremultiplied(
                line + x * channelCount, means[0][cell], means[1][cell], means[2][cell], means[3][cell]);
        }
    }
}

// Runs work(0) .. work(count - 1), on up to count threads when parallel is set; whatever no
// thread could be had for runs here.
template<class F>
void runSpread(int count, bool parallel, const F &work)
{
    std::vector<std::future<void>> others;
    if (parallel) {
        for (int part = 1; part < count; ++part) {
            try {
                others.push_back(std::async(std::launch::async, work, part));
            } catch (const std::system_error &) {
                break; // no thread to spare: the rest run here
            }
        }
    }
    work(0);
    for (int part = static_cast<int>(others.size()) + 1; part < count; ++part)
        work(part);
    for (std::future<void> &other : others)
        other.get();
}

} // namespace

QImage RedactionFilter::blurredCells(const QImage &image, const QRect &region, double sigma, double cellSize)
{
    const QRect bounds = image.rect();
    const QRect clipped = region.intersected(bounds);
    if (clipped.isEmpty() || !std::isfinite(sigma) || !std::isfinite(cellSize))
        return {};
    const QImage input = image.format() == workingFormat ? image : image.convertToFormat(workingFormat);
    if (input.isNull())
        return {};
    const CellGrid grid { cellSize, bounds.height() };
    const QRect cells = grid.wholeCells(clipped, bounds);
    QImage out(clipped.size(), workingFormat);
    if (out.isNull())
        return {};
    try {
        const int margin = [&] {
            const std::array<int, 3> radii = boxRadii(sigma);
            return radii[0] + radii[1] + radii[2];
        }();
        const QRect source = cells.adjusted(-margin, -margin, margin, margin).intersected(bounds);
        const bool parallel = qint64(source.width()) * source.height() >= minimumParallelPixels;
        const bool parallelBands = qint64(clipped.width()) * clipped.height() >= minimumParallelOutputPixels;
        // The channels are independent, so up to four are blurred at once. Each goes to bytes of
        // its own (a plane, or one byte per cell) and the pixels are put together afterwards,
        // band by band on several threads: threads writing neighbouring bytes of the same pixels
        // would fight over every cache line, and the output's fresh pages fault in side by side.
        const int bands = channelCount;
        const OutputRows rows(out);
        const auto bandWork = [&](const auto &fill) {
            return [&, fill](int band) {
                const int height = clipped.height();
                fill(height * band / bands, height * (band + 1) / bands);
            };
        };
        if (grid.active()) {
            const CellIndex index(grid, cells);
            std::array<std::vector<uchar>, channelCount> means;
            runSpread(channelCount, parallel, [&](int channel) {
                ChannelBlur blur(input, source, cells, sigma, channel);
                means[channel] = cellMeans(cells, index, blur);
            });
            runSpread(bands, parallelBands, bandWork([&](int top, int bottom) {
                paintCells(means, index, clipped, cells, rows, top, bottom);
            }));
        } else {
            std::array<std::unique_ptr<uchar[]>, channelCount> planes;
            for (auto &plane : planes)
                plane = std::make_unique_for_overwrite<uchar[]>(
                    static_cast<size_t>(clipped.width()) * clipped.height());
            runSpread(channelCount, parallel, [&](int channel) {
                ChannelBlur blur(input, source, clipped, sigma, channel);
                blurredPlane(planes[channel].get(), clipped, blur);
            });
            runSpread(bands, parallelBands,
                bandWork([&](int top, int bottom) { interleavePlanes(planes, rows, top, bottom); }));
        }
    } catch (const std::bad_alloc &) {
        return {};
    }
    return out;
}

} // namespace tessaly
