#pragma once

// The growing output of the LZFSE decoder: every byte decoded so far from the start of the
// stream (matches may reach back into earlier blocks), bounded by the caller's maximum.
// Internal to the codec.

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace tessaly::lzfse {

class Output {
public:
    // Bytes kept writable past the reserved room, so that copies may work in whole chunks of
    // up to 16 bytes (see copyMatch).
    static constexpr qsizetype kSlack = 32;

    // The slack exists from the start, so that whole-chunk writes have room even before the
    // first byte is reserved.
    explicit Output(qsizetype maxOutput)
        : m_max(std::clamp<qsizetype>(maxOutput, 0, std::numeric_limits<qsizetype>::max() / 4))
    {
        m_buffer.resize(kSlack);
        m_data = reinterpret_cast<uint8_t *>(m_buffer.data());
    }

    qsizetype size() const { return m_size; }
    qsizetype maxSize() const { return m_max; }
    uint8_t *end() { return m_data + m_size; }
    const uint8_t *begin() const { return m_data; }

    // Makes room for `extra` more bytes; false when that would pass the caller's maximum.
    bool reserve(qsizetype extra)
    {
        if (extra < 0 || extra > m_max - m_size)
            return false;
        if (extra <= m_capacity - m_size)
            return true;
        qsizetype wanted
            = std::max(m_size + extra, std::min(m_max, std::max<qsizetype>(m_capacity * 2, 4096)));
        m_buffer.resize(wanted + kSlack);
        m_data = reinterpret_cast<uint8_t *>(m_buffer.data());
        m_capacity = wanted;
        adviseLargePages();
        return true;
    }

    // The caller reserved the room.
    void append(const uint8_t *bytes, qsizetype n)
    {
        if (n > 0)
            std::memcpy(m_data + m_size, bytes, size_t(n));
        m_size += n;
    }

    // Raw access for the block decoders' copy loops, which keep the write position in a
    // register: the first byte, and the end of the room reserved so far (the slack lies past it).
    uint8_t *data() { return m_data; }
    uint8_t *roomEnd() { return m_data + m_capacity; }
    // The caller wrote every byte up to `end` itself, inside the reserved room.
    void setEnd(const uint8_t *end) { m_size = end - m_data; }

    QByteArray take()
    {
        m_buffer.resize(m_size);
        m_data = nullptr;
        m_size = m_capacity = 0;
        return std::move(m_buffer);
    }

private:
    // A large output is written once from start to end: asking for huge pages where the system
    // grants them on request spares one page fault per 4 KiB, which took most of the time of
    // decoding 64 MiB of zeros. Only the whole huge pages inside the buffer are named; the
    // advice is a hint, and its failure changes nothing.
    void adviseLargePages()
    {
        constexpr qsizetype kLargeOutput = qsizetype(8) << 20;
        constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
        if (m_capacity < kLargeOutput)
            return;
        const uintptr_t from
            = (reinterpret_cast<uintptr_t>(m_data + m_size) + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t to = reinterpret_cast<uintptr_t>(m_data + m_capacity) & ~(kHugePage - 1);
        if (to > from)
            madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_HUGEPAGE);
    }

    QByteArray m_buffer;
    uint8_t *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    qsizetype m_max;
};

inline void copy16(uint8_t *dst, const uint8_t *src)
{
    std::memcpy(dst, src, 16);
}

inline void copy8(uint8_t *dst, const uint8_t *src)
{
    std::memcpy(dst, src, 8);
}

// Copies n bytes from `distance` back with byte-by-byte semantics (the source may overlap the
// destination), in whole chunks: up to 15 bytes past dst + n are written, into the output's
// slack when dst + n lies within the reserved room. 1 <= distance <= the bytes before dst.
inline void copyMatch(uint8_t *dst, size_t distance, size_t n)
{
    const uint8_t *src = dst - distance;
    if (distance >= 16) {
        for (size_t done = 0; done < n; done += 16)
            copy16(dst + done, src + done);
    } else if (distance >= 8) {
        for (size_t done = 0; done < n; done += 8)
            copy8(dst + done, src + done);
    } else {
        // The first 8 bytes one by one; from then on the pattern repeats at a multiple of the
        // distance that is at least 8, so 8-byte copies no longer overlap their source.
        static constexpr uint8_t kPeriod[8] = { 0, 8, 8, 9, 8, 10, 12, 14 };
        for (size_t i = 0; i < 8; ++i)
            dst[i] = src[i];
        const size_t period = kPeriod[distance];
        for (size_t done = 8; done < n; done += 8)
            copy8(dst + done, dst + done - period);
    }
}

} // namespace tessaly::lzfse
