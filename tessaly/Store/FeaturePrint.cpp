/*
 * Converts descriptor vectors to and from their stored bytes and measures how far apart two of
 * them are.
 */
#include "tessaly/Store/FeaturePrint.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace tessaly {

std::optional<FeaturePrint> FeaturePrint::decode(const QByteArray &bytes)
{
    // Eight bytes make two floats; ten are refused, since 10 % 4 leaves 2.
    if (bytes.isEmpty() || bytes.size() % qsizetype(sizeof(float)) != 0)
        return std::nullopt;
    FeaturePrint print;
    print.m_values.resize(size_t(bytes.size()) / sizeof(float));
    for (size_t i = 0; i < print.m_values.size(); ++i) {
        const float value = qFromLittleEndian<float>(bytes.constData() + i * sizeof(float));
        // A single NaN would turn the distance to any other print into NaN, so the whole print is
        // refused.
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

std::optional<float> FeaturePrint::distance(const FeaturePrint &other) const
{
    if (m_values.size() != other.m_values.size())
        return std::nullopt;
    // Summed in double to limit rounding: {0, 3} against {4, 0} gives 16 + 9 = 25, so 5.
    double sum = 0;
    for (size_t i = 0; i < m_values.size(); ++i) {
        const double difference = double(m_values[i]) - double(other.m_values[i]);
        sum += difference * difference;
    }
    return float(std::sqrt(sum));
}

} // namespace tessaly
