#include "VisionTypes/BinaryPropertyList.h"

#include <QtEndian>

#include <cstring>

namespace tessaly {

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kTrailerSize = 32;

// A big-endian unsigned integer of 1 to 8 bytes.
uint64_t readUnsigned(const char *at, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | uint8_t(at[i]);
    return value;
}

} // namespace

std::optional<BinaryPropertyList> BinaryPropertyList::open(QByteArrayView bytes)
{
    const uint64_t size = uint64_t(bytes.size());
    // The header, at least one object byte, one offset and the trailer.
    if (size < kHeaderSize + 1 + 1 + kTrailerSize || std::memcmp(bytes.data(), "bplist00", 8) != 0)
        return std::nullopt;
    const char *trailer = bytes.data() + (size - kTrailerSize);
    BinaryPropertyList list;
    list.m_bytes = bytes;
    list.m_offsetSize = uint8_t(trailer[6]);
    list.m_referenceSize = uint8_t(trailer[7]);
    list.m_objectCount = readUnsigned(trailer + 8, 8);
    list.m_topObject = readUnsigned(trailer + 16, 8);
    list.m_offsetTable = readUnsigned(trailer + 24, 8);
    if (list.m_offsetSize < 1 || list.m_offsetSize > 8 || list.m_referenceSize < 1 || list.m_referenceSize > 8)
        return std::nullopt;
    const uint64_t tableEnd = size - kTrailerSize;
    if (list.m_offsetTable <= kHeaderSize || list.m_offsetTable > tableEnd)
        return std::nullopt;
    if (list.m_objectCount == 0 || list.m_objectCount > (tableEnd - list.m_offsetTable) / uint64_t(list.m_offsetSize))
        return std::nullopt;
    if (list.m_topObject >= list.m_objectCount)
        return std::nullopt;
    return list;
}

BinaryPropertyList::Object BinaryPropertyList::object(uint64_t index) const
{
    Object out;
    if (index >= m_objectCount)
        return out;
    const char *base = m_bytes.data();
    // Objects lie between the header and the offset table.
    const uint64_t end = m_offsetTable;
    const uint64_t offset = readUnsigned(base + m_offsetTable + index * uint64_t(m_offsetSize), m_offsetSize);
    if (offset < kHeaderSize || offset >= end)
        return out;
    const uint8_t marker = uint8_t(base[offset]);
    const int type = marker >> 4;
    const int info = marker & 0x0F;
    uint64_t at = offset + 1;
    const auto available = [&](uint64_t n) { return n <= end - at; };

    // The element, byte or character count of data, strings and containers: the low nibble, or
    // when it is 0xF an integer object of 1, 2, 4 or 8 bytes that follows.
    const auto readCount = [&](uint64_t &count) {
        if (info != 0x0F) {
            count = uint64_t(info);
            return true;
        }
        if (!available(1))
            return false;
        const uint8_t intMarker = uint8_t(base[at]);
        if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3)
            return false;
        const int bytes = 1 << (intMarker & 0x0F);
        ++at;
        if (!available(uint64_t(bytes)))
            return false;
        count = readUnsigned(base + at, bytes);
        at += uint64_t(bytes);
        return bytes < 8 || count <= uint64_t(INT64_MAX);
    };

    switch (type) {
    case 0x0:
        if (marker == 0x00)
            out.kind = Kind::null;
        else if (marker == 0x08 || marker == 0x09) {
            out.kind = Kind::boolean;
            out.boolean = marker == 0x09;
        }
        return out;
    case 0x1: {
        if (info > 4)
            return out;
        const uint64_t bytes = uint64_t(1) << info;
        if (!available(bytes))
            return out;
        // Of a 16-byte integer the low 64 bits, which are its last 8 bytes.
        const char *digits = base + at + (bytes == 16 ? 8 : 0);
        out.integer = int64_t(readUnsigned(digits, bytes == 16 ? 8 : int(bytes)));
        out.kind = Kind::integer;
        return out;
    }
    case 0x2:
    case 0x3: {
        if ((type == 0x2 && info != 2 && info != 3) || (type == 0x3 && marker != 0x33))
            return out;
        const int bytes = 1 << info;
        if (!available(uint64_t(bytes)))
            return out;
        const uint64_t pattern = readUnsigned(base + at, bytes);
        if (bytes == 4) {
            float value;
            const uint32_t narrow = uint32_t(pattern);
            std::memcpy(&value, &narrow, 4);
            out.real = double(value);
        } else {
            std::memcpy(&out.real, &pattern, 8);
        }
        out.kind = type == 0x2 ? Kind::real : Kind::date;
        return out;
    }
    case 0x4:
    case 0x5:
    case 0x6: {
        uint64_t count = 0;
        if (!readCount(count))
            return out;
        const uint64_t unit = type == 0x6 ? 2 : 1;
        if (count > (end - at) / unit)
            return out;
        out.count = count;
        out.bytes = QByteArrayView(base + at, qsizetype(count * unit));
        out.kind = type == 0x4 ? Kind::data : type == 0x5 ? Kind::asciiString : Kind::utf16String;
        return out;
    }
    case 0x8: {
        const uint64_t bytes = uint64_t(info) + 1;
        if (bytes > 8 || !available(bytes))
            return out;
        out.integer = int64_t(readUnsigned(base + at, int(bytes)));
        out.kind = Kind::uid;
        return out;
    }
    case 0xA:
    case 0xC:
    case 0xD: {
        uint64_t count = 0;
        if (!readCount(count))
            return out;
        const uint64_t slots = type == 0xD ? 2 : 1;
        const uint64_t perEntry = slots * uint64_t(m_referenceSize);
        if (count > (end - at) / perEntry)
            return out;
        out.count = count;
        out.bytes = QByteArrayView(base + at, qsizetype(count * perEntry));
        out.kind = type == 0xA ? Kind::array : type == 0xC ? Kind::set : Kind::dictionary;
        return out;
    }
    default:
        return out;
    }
}

std::optional<uint64_t> BinaryPropertyList::reference(const Object &container, uint64_t slot) const
{
    if (!container.isContainer())
        return std::nullopt;
    const uint64_t slots = container.kind == Kind::dictionary ? 2 * container.count : container.count;
    if (slot >= slots)
        return std::nullopt;
    const uint64_t index
        = readUnsigned(container.bytes.data() + slot * uint64_t(m_referenceSize), m_referenceSize);
    if (index >= m_objectCount)
        return std::nullopt;
    return index;
}

QString BinaryPropertyList::text(const Object &string)
{
    if (string.kind == Kind::asciiString)
        return QString::fromUtf8(string.bytes.data(), string.bytes.size());
    if (string.kind != Kind::utf16String)
        return QString();
    QString out(qsizetype(string.count), Qt::Uninitialized);
    char16_t *units = reinterpret_cast<char16_t *>(out.data());
    for (uint64_t i = 0; i < string.count; ++i)
        units[i] = qFromBigEndian<quint16>(string.bytes.data() + 2 * i);
    return out;
}

} // namespace tessaly
