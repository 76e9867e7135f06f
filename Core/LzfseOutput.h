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
    // Bytes kept writable past the logical end, so that copies may work in whole chunks.
    static constexpr qsizetype kSlack = 32;
    // The chunk of the wide match copies: less than the slack.
    static constexpr qsizetype kChunk = 16;
    // Longer matches are copied a whole period (or the whole match) at a time.
    static constexpr qsizetype kShortMatch = 64;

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

    // Raw access for the LZFSE block's copy loop, which keeps the write position in a register:
    // the first byte, and the end of the room reserved so far (the slack lies past it).
    uint8_t *data() { return m_data; }
    uint8_t *roomEnd() { return m_data + m_capacity; }
    // The caller wrote every byte up to `end` itself, inside the reserved room.
    void setEnd(const uint8_t *end) { m_size = end - m_data; }

    // Copies n bytes from `distance` back, byte-by-byte semantics (source and destination may
    // overlap). The caller checked 1 <= distance <= size() and reserved n bytes.
    void copyMatch(qsizetype distance, qsizetype n)
    {
        uint8_t *dst = m_data + m_size;
        if (distance >= kChunk && n <= kShortMatch) {
            // A chunk never overlaps its source here; the overrun lands in the slack. The first
            // chunk is copied whatever n is: most matches fit it.
            std::memcpy(dst, dst - distance, kChunk);
            for (qsizetype done = kChunk; done < n; done += kChunk)
                std::memcpy(dst + done, dst + done - distance, kChunk);
        } else if (distance >= 8 && n <= kShortMatch) {
            for (qsizetype done = 0; done < n; done += 8)
                std::memcpy(dst + done, dst + done - distance, 8);
        } else {
            // Copy whole periods; each copied run doubles the span that repeats the pattern.
            qsizetype done = 0;
            qsizetype step = distance;
            while (done < n) {
                qsizetype chunk = std::min(step, n - done);
                std::memcpy(dst + done, dst + done - step, size_t(chunk));
                done += chunk;
                step = done + distance;
            }
        }
        m_size += n;
    }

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

} // namespace tessaly::lzfse
