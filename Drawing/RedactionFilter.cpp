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
constexpr int columnBlock = 64;
// Channels are blurred side by side only while their planes are modest (a 4K screenshot's
// whole-picture preview takes four of about 40 MB) and the region is large enough to repay the
// threads.
constexpr qint64 maximumParallelPlaneBytes = qint64(64) << 20;
constexpr qint64 minimumParallelPixels = 64 * 1024;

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

// One box pass down the columns of a block stored row by row (rows of `columns` values);
// samples beyond the first or last row repeat that row.
void boxPassRows(const float *in, float *out, int rows, int columns, int radius)
{
    const size_t stride = static_cast<size_t>(columns);
    if (radius <= 0) {
        std::copy_n(in, static_cast<size_t>(rows) * stride, out);
        return;
    }
    const int last = rows - 1;
    std::vector<double> sums(stride, 0.0);
    for (int j = -radius; j <= radius; ++j) {
        const float *row = in + static_cast<size_t>(std::clamp(j, 0, last)) * stride;
        for (size_t c = 0; c < stride; ++c)
            sums[c] += row[c];
    }
    const double scale = 1.0 / (2.0 * radius + 1.0);
    for (int y = 0; y < rows; ++y) {
        float *target = out + static_cast<size_t>(y) * stride;
        const float *entering = in + static_cast<size_t>(std::min(y + radius + 1, last)) * stride;
        const float *leaving = in + static_cast<size_t>(std::max(y - radius, 0)) * stride;
        for (size_t c = 0; c < stride; ++c) {
            target[c] = static_cast<float>(sums[c] * scale);
            sums[c] += entering[c] - leaving[c];
        }
    }
}

// One channel blurred over a source rectangle. Only the needed columns feed the output, so only
// they are kept after the horizontal pass, in blocks of neighbouring columns stored one block
// after the other: every vertical pass then reads whole rows of one block, with no gathering.
class ChannelBlur {
public:
    ChannelBlur(const QImage &image, const QRect &source, const QRect &needed, double sigma)
        : m_image(image)
        , m_source(source)
        , m_needed(needed)
        , m_radii(boxRadii(sigma))
        // Every value is written before it is read: no need to clear megabytes first.
        , m_plane(std::make_unique_for_overwrite<float[]>(
              static_cast<size_t>(needed.width()) * static_cast<size_t>(source.height())))
    {
    }

    // Loads one channel of the source rectangle and blurs it; only the needed rectangle's
    // values are exact afterwards (the source holds the blur's margin around it).
    void run(int channel)
    {
        const int width = m_source.width(), height = m_source.height();
        const int firstColumn = m_needed.left() - m_source.left();
        std::vector<float> a(static_cast<size_t>(width));
        std::vector<float> b(a.size());
        for (int y = 0; y < height; ++y) {
            const uchar *line = m_image.constScanLine(m_source.top() + y) + m_source.left() * channelCount;
            for (int x = 0; x < width; ++x)
                a[x] = line[x * channelCount + channel];
            blurLine(a, b, width, m_radii);
            for (int x0 = 0; x0 < m_needed.width(); x0 += columnBlock)
                std::copy_n(&a[firstColumn + x0], blockWidth(x0), blockRow(x0, y));
        }
        std::vector<float> scratch(static_cast<size_t>(height) * columnBlock);
        const int firstRow = m_needed.top() - m_source.top();
        for (int x0 = 0; x0 < m_needed.width(); x0 += columnBlock) {
            const int block = blockWidth(x0);
            float *values = blockRow(x0, 0);
            boxPassRows(values, scratch.data(), height, block, m_radii[0]);
            boxPassRows(scratch.data(), values, height, block, m_radii[1]);
            boxPassRows(values, scratch.data(), height, block, m_radii[2]);
            std::copy_n(&scratch[static_cast<size_t>(firstRow) * block],
                static_cast<size_t>(m_needed.height()) * block, blockRow(x0, firstRow));
        }
    }

    // Calls f(first image column, values, count) for each stretch of the blurred image row
    // imageY (inside the needed rectangle) that one block holds, left to right.
    template<class F>
    void rowSegments(int imageY, F f) const
    {
        for (int x0 = 0; x0 < m_needed.width(); x0 += columnBlock)
            f(m_needed.left() + x0, blockRow(x0, imageY - m_source.top()), blockWidth(x0));
    }

private:
    int blockWidth(int x0) const { return std::min(columnBlock, m_needed.width() - x0); }
    // Row y of the block whose first needed column is x0 (a multiple of columnBlock).
    float *blockRow(int x0, int y) const
    {
        return m_plane.get() + static_cast<size_t>(x0) * m_source.height()
            + static_cast<size_t>(y) * blockWidth(x0);
    }

    const QImage &m_image;
    QRect m_source;
    QRect m_needed;
    std::array<int, 3> m_radii;
    std::unique_ptr<float[]> m_plane;
};

uchar toByte(double value)
{
    return static_cast<uchar>(std::clamp(std::lround(value), 0L, 255L));
}

// Writes one channel of the output: each pixel of the region gets its cell's mean (or its own
// blurred value without a grid).
void writeChannel(uchar *out, qsizetype bytesPerLine, int step, const QRect &region, const QRect &cells,
    const CellGrid &grid, const ChannelBlur &blur)
{
    if (!grid.active()) {
        for (int y = region.top(); y <= region.bottom(); ++y) {
            uchar *line = out + (y - region.top()) * bytesPerLine;
            blur.rowSegments(y, [&](int left, const float *values, int count) {
                for (int i = std::max(0, region.left() - left); i < count && left + i <= region.right(); ++i)
                    line[(left + i - region.left()) * step] = toByte(values[i]);
            });
        }
        return;
    }
    const long long firstColumn = grid.column(cells.left()), firstRow = grid.row(cells.top());
    const size_t columns = static_cast<size_t>(grid.column(cells.right()) - firstColumn + 1);
    const size_t rows = static_cast<size_t>(firstRow - grid.row(cells.bottom()) + 1);
    // Cell coordinates per image column and row, relative to the first cell.
    std::vector<size_t> columnOf(static_cast<size_t>(cells.width())),
        rowOf(static_cast<size_t>(cells.height()));
    for (int x = cells.left(); x <= cells.right(); ++x)
        columnOf[static_cast<size_t>(x - cells.left())] = static_cast<size_t>(grid.column(x) - firstColumn);
    for (int y = cells.top(); y <= cells.bottom(); ++y)
        rowOf[static_cast<size_t>(y - cells.top())] = static_cast<size_t>(firstRow - grid.row(y)) * columns;
    std::vector<double> sums(columns * rows, 0.0);
    std::vector<int> counts(columns * rows, 0);
    for (int y = cells.top(); y <= cells.bottom(); ++y) {
        const size_t rowBase = rowOf[static_cast<size_t>(y - cells.top())];
        // The blur's needed columns are exactly the cells' columns.
        blur.rowSegments(y, [&](int left, const float *values, int count) {
            const size_t *column = columnOf.data() + (left - cells.left());
            for (int i = 0; i < count; ++i) {
                const size_t index = rowBase + column[i];
                sums[index] += values[i];
                ++counts[index];
            }
        });
    }
    // Each cell's byte once, not once per pixel.
    std::vector<uchar> means(sums.size());
    for (size_t i = 0; i < means.size(); ++i)
        means[i] = counts[i] > 0 ? toByte(sums[i] / counts[i]) : 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        uchar *line = out + (y - region.top()) * bytesPerLine;
        const size_t rowBase = rowOf[static_cast<size_t>(y - cells.top())];
        const size_t *column = columnOf.data() + (region.left() - cells.left());
        for (int x = 0; x < region.width(); ++x)
            line[x * step] = means[rowBase + column[x]];
    }
}

// Gathers the channel planes into the output's pixels. Rounding each channel on its own may leave
// a colour channel one step above alpha, which a premultiplied pixel must never have.
void interleavePremultiplied(
    const std::array<std::unique_ptr<uchar[]>, channelCount> &planes, qsizetype planeLine, QImage &out)
{
    const int width = out.width(), height = out.height();
    uchar *bits = out.bits();
    const qsizetype bytesPerLine = out.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        uchar *line = bits + y * bytesPerLine;
        const qsizetype offset = y * planeLine;
        const uchar *red = planes[0].get() + offset, *green = planes[1].get() + offset,
                    *blue = planes[2].get() + offset, *alpha = planes[3].get() + offset;
        for (int x = 0; x < width; ++x) {
            const uchar a = alpha[x];
            uchar *pixel = line + x * channelCount;
            pixel[0] = std::min(red[x], a);
            pixel[1] = std::min(green[x], a);
            pixel[2] = std::min(blue[x], a);
            pixel[3] = a;
        }
    }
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
        // The channels are independent: each gets its own plane and writes only its own bytes
        // of the output, so up to four run at once, as long as their planes stay modest.
        // Each channel goes to a byte plane of its own first: threads writing neighbouring bytes
        // of the same pixels would fight over every cache line.
        const qsizetype planeLine = clipped.width();
        std::array<std::unique_ptr<uchar[]>, channelCount> channelPlanes;
        for (auto &plane : channelPlanes)
            plane
                = std::make_unique_for_overwrite<uchar[]>(static_cast<size_t>(planeLine) * clipped.height());
        const auto channelWork = [&](int channel) {
            ChannelBlur blur(input, source, cells, sigma);
            blur.run(channel);
            writeChannel(channelPlanes[channel].get(), planeLine, 1, clipped, cells, grid, blur);
        };
        const qint64 planeBytes = qint64(source.width()) * source.height() * qint64(sizeof(float));
        std::vector<std::future<void>> others;
        if (planeBytes <= maximumParallelPlaneBytes
            && qint64(source.width()) * source.height() >= minimumParallelPixels) {
            for (int channel = 1; channel < channelCount; ++channel) {
                try {
                    others.push_back(std::async(std::launch::async, channelWork, channel));
                } catch (const std::system_error &) {
                    break; // no thread to spare: the rest run here
                }
            }
        }
        channelWork(0);
        for (int channel = static_cast<int>(others.size()) + 1; channel < channelCount; ++channel)
            channelWork(channel);
        for (std::future<void> &other : others)
            other.get();
        interleavePremultiplied(channelPlanes, planeLine, out);
    } catch (const std::bad_alloc &) {
        return {};
    }
    return out;
}

} // namespace tessaly
