#include "VisionTypes/FeaturePrint.h"

#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstring>

namespace tessaly {

std::optional<FeaturePrint> FeaturePrint::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() % qsizetype(sizeof(float)) != 0)
        return std::nullopt;
    FeaturePrint print;
    print.m_values.resize(size_t(bytes.size()) / sizeof(float));
    for (size_t i = 0; i < print.m_values.size(); ++i) {
        const float value = qFromLittleEndian<float>(bytes.constData() + i * sizeof(float));
        if (!std::isfinite(value))
            return std::nullopt;
        print.m_values[i] = value;
    }
    return print;
}

QByteArray FeaturePrint::encode(const std::vector<float> &values)
{
    QByteArray bytes(qsizetype(values.size() * sizeof(float)), Qt::Uninitialized);
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<float>(values[i], bytes.data() + i * sizeof(float));
    return bytes;
}

namespace {

constexpr int side = 64; // the image is sampled on a 64 x 64 grid

// Means of `values` (side x side) over a cells x cells grid.
std::vector<double> cellMeans(const std::vector<double> &values, int cells)
{
    const int cellSide = side / cells;
    std::vector<double> means(size_t(cells * cells), 0.0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            means[size_t((y / cellSide) * cells + x / cellSide)] += values[size_t(y * side + x)];
    }
    for (double &mean : means)
        mean /= double(cellSide * cellSide);
    return means;
}

// Means of `values` (side x side) over full-height vertical strips.
std::vector<double> stripMeans(const std::vector<double> &values, int strips)
{
    const int stripWidth = side / strips;
    std::vector<double> means(size_t(strips), 0.0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            means[size_t(x / stripWidth)] += values[size_t(y * side + x)];
    }
    for (double &mean : means)
        mean /= double(stripWidth * side);
    return means;
}

void normalise(std::vector<float> &values)
{
    double norm = 0;
    for (float value : values)
        norm += double(value) * double(value);
    norm = std::sqrt(norm);
    if (norm > 1e-9) {
        for (float &value : values)
            value = float(double(value) / norm);
    }
}

// Centred on its mean and scaled to `weight` length; zeros when the part is uniform.
void appendPart(std::vector<float> &out, std::vector<double> part, double weight)
{
    double mean = 0;
    for (double value : part)
        mean += value;
    mean /= double(part.size());
    double norm = 0;
    for (double &value : part) {
        value -= mean;
        norm += value * value;
    }
    norm = std::sqrt(norm);
    for (double value : part)
        out.push_back(norm > 1e-9 ? float(value / norm * weight) : 0.0f);
}

} // namespace

std::optional<FeaturePrint> FeaturePrint::describe(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // Transparent areas count as white, as they show on a light background. An opaque picture
    // (every screenshot) is read as it is: no full-size copies beside it.
    QImage flat;
    if (!image.hasAlphaChannel()) {
        flat = image.convertToFormat(QImage::Format_RGB32);
    } else {
        flat = QImage(image.size(), QImage::Format_RGB32);
        // A decoded picture with alpha is mostly ARGB32: premultiplied here, row by row, rather
        // than in a full-size copy.
        const bool straight = image.format() == QImage::Format_ARGB32;
        const QImage source = straight ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            auto *out = reinterpret_cast<QRgb *>(flat.scanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const QRgb pixel = straight ? qPremultiply(in[x]) : in[x];
                const int alpha = qAlpha(pixel);
                out[x] = qRgb(qRed(pixel) + 255 - alpha, qGreen(pixel) + 255 - alpha, qBlue(pixel) + 255 - alpha);
            }
        }
    }
    const QImage small = flat.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    std::array<std::vector<double>, 3> channels;
    std::vector<double> luminance(size_t(side * side));
    for (auto &channel : channels)
        channel.resize(size_t(side * side));
    for (int y = 0; y < side; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(small.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            const size_t at = size_t(y * side + x);
            channels[0][at] = qRed(row[x]) / 255.0;
            channels[1][at] = qGreen(row[x]) / 255.0;
            channels[2][at] = qBlue(row[x]) / 255.0;
            luminance[at] = 0.2126 * channels[0][at] + 0.7152 * channels[1][at] + 0.0722 * channels[2][at];
        }
    }
    std::vector<double> gradient(size_t(side * side), 0.0);
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const size_t at = size_t(y * side + x);
            gradient[at] = std::abs(luminance[at + 1] - luminance[at]) + std::abs(luminance[at + side] - luminance[at]);
        }
    }

    // Where it is light and dark, on an 8 x 8 grid: the only part that moves when a page scrolls.
    std::vector<float> values;
    values.reserve(descriptorLength);
    appendPart(values, cellMeans(luminance, 8), 0.4);
    // Light and detail of 16 full-height strips, which vertical scrolling leaves as they are.
    appendPart(values, stripMeans(luminance, 16), 0.45);
    appendPart(values, stripMeans(gradient, 16), 0.45);
    // The colours used, wherever they are: a 4 x 4 x 4 histogram.
    std::vector<double> colours(64, 0.0);
    for (size_t at = 0; at < luminance.size(); ++at) {
        const auto bin = [&](int channel) { return std::min(3, int(channels[size_t(channel)][at] * 4.0)); };
        colours[size_t(bin(0) * 16 + bin(1) * 4 + bin(2))] += 1.0 / double(luminance.size());
    }
    appendPart(values, std::move(colours), 0.55);
    // How much fine detail (text) there is: a histogram of gradient strength.
    std::vector<double> detail(16, 0.0);
    for (double value : gradient)
        detail[size_t(std::min(15, int(std::sqrt(value / 2.0) * 16.0)))] += 1.0 / double(gradient.size());
    appendPart(values, std::move(detail), 0.35);
    normalise(values);
    FeaturePrint print;
    print.m_values = std::move(values);
    return print;
}

std::optional<float> FeaturePrint::distance(const FeaturePrint &other) const
{
    if (m_values.size() != other.m_values.size())
        return std::nullopt;
    double sum = 0;
    for (size_t i = 0; i < m_values.size(); ++i) {
        const double difference = double(m_values[i]) - double(other.m_values[i]);
        sum += difference * difference;
    }
    return float(std::sqrt(sum));
}

} // namespace tessaly
