// Decoding of LZFSE-coded blocks (bvx1 and bvx2): header, frequency tables, the two backward
// bit streams, literals, then the L/M/D triples.

#include "Core/LzfseBlocks.h"
#include "Core/LzfseFormat.h"

#include <algorithm>
#include <memory>

namespace tessaly::lzfse {

namespace {

struct BlockHeader {
    uint32_t nRaw = 0;
    uint32_t nLiterals = 0;
    uint32_t nMatches = 0;
    uint32_t literalPayload = 0;
    uint32_t lmdPayload = 0;
    uint32_t headerSize = 0;
    int literalBits = 0;
    int lmdBits = 0;
    uint32_t literalState[4] = {};
    uint32_t lState = 0;
    uint32_t mState = 0;
    uint32_t dState = 0;
    uint16_t freq[kFrequencyCount] = {}; // L, M, D, literal tables in that order
};

constexpr int kLFreqAt = 0;
constexpr int kMFreqAt = kLSymbols;
constexpr int kDFreqAt = kLSymbols + kMSymbols;
constexpr int kLiteralFreqAt = kLSymbols + kMSymbols + kDSymbols;

// Marks a state no symbol owns: no read can take this many bits, so reaching it fails.
constexpr uint8_t kUnownedState = 0xFF;

// The frequency tables of a v2 header: a forward, LSB-first stream of prefix codes that must
// end in the last byte of the header.
bool readCodedFrequencies(const uint8_t *p, size_t bytes, uint16_t *freq)
{
    const uint64_t totalBits = uint64_t(bytes) * 8;
    uint64_t pos = 0;
    for (int i = 0; i < kFrequencyCount; ++i) {
        uint32_t window = 0;
        for (size_t k = 0; k < 3; ++k) {
            const size_t at = size_t(pos >> 3) + k;
            if (at < bytes)
                window |= uint32_t(p[at]) << (8 * k);
        }
        const uint32_t x = (window >> (pos & 7)) & 0x3FFF;
        int length;
        uint32_t value;
        if ((x & 3) == 0) {
            length = 2, value = 0;
        } else if ((x & 3) == 2) {
            length = 2, value = 1;
        } else if ((x & 7) == 1) {
            length = 3, value = 2;
        } else if ((x & 7) == 5) {
            length = 3, value = 3;
        } else if ((x & 7) == 3) {
            length = 5, value = 4 + ((x >> 3) & 3);
        } else if ((x & 15) == 7) {
            length = 8, value = 8 + ((x >> 4) & 15);
        } else {
            length = 14, value = 24 + ((x >> 4) & 1023);
        }
        if (pos + uint64_t(length) > totalBits)
            return false;
        pos += uint64_t(length);
        freq[i] = uint16_t(value);
    }
    return (pos + 7) / 8 == bytes;
}

Status parseV1(const uint8_t *in, size_t avail, BlockHeader &h)
{
    if (avail < kV1HeaderSize)
        return Status::Truncated;
    h.nRaw = loadU32(in + 4);
    h.nLiterals = loadU32(in + 12);
    h.nMatches = loadU32(in + 16);
    h.literalPayload = loadU32(in + 20);
    h.lmdPayload = loadU32(in + 24);
    h.literalBits = int32_t(loadU32(in + 28));
    for (int i = 0; i < 4; ++i)
        h.literalState[i] = loadU16(in + 32 + 2 * i);
    h.lmdBits = int32_t(loadU32(in + 40));
    h.lState = loadU16(in + 44);
    h.mState = loadU16(in + 46);
    h.dState = loadU16(in + 48);
    for (int i = 0; i < kFrequencyCount; ++i)
        h.freq[i] = uint16_t(loadU16(in + 50 + 2 * i));
    h.headerSize = kV1HeaderSize;
    if (h.literalBits < -8 || h.literalBits > 0 || h.lmdBits < -8 || h.lmdBits > 0)
        return Status::Corrupt;
    return Status::Ok;
}

Status parseV2(const uint8_t *in, size_t avail, BlockHeader &h)
{
    if (avail < kV2FixedHeaderSize)
        return Status::Truncated;
    h.nRaw = loadU32(in + 4);
    const uint64_t packed0 = loadU64(in + 8);
    const uint64_t packed1 = loadU64(in + 16);
    const uint64_t packed2 = loadU64(in + 24);
    h.nLiterals = uint32_t(packed0 & 0xFFFFF);
    h.literalPayload = uint32_t((packed0 >> 20) & 0xFFFFF);
    h.nMatches = uint32_t((packed0 >> 40) & 0xFFFFF);
    h.literalBits = int((packed0 >> 60) & 7) - 7;
    for (int i = 0; i < 4; ++i)
        h.literalState[i] = uint32_t((packed1 >> (10 * i)) & 0x3FF);
    h.lmdPayload = uint32_t((packed1 >> 40) & 0xFFFFF);
    h.lmdBits = int((packed1 >> 60) & 7) - 7;
    h.headerSize = uint32_t(packed2 & 0xFFFFFFFF);
    h.lState = uint32_t((packed2 >> 32) & 0x3FF);
    h.mState = uint32_t((packed2 >> 42) & 0x3FF);
    h.dState = uint32_t((packed2 >> 52) & 0x3FF);
    if (h.headerSize < kV2FixedHeaderSize)
        return Status::Corrupt;
    if (h.headerSize > avail)
        return Status::Truncated;
    if (h.headerSize == kV2FixedHeaderSize)
        return Status::Ok; // no tables: every frequency is zero
    return readCodedFrequencies(in + kV2FixedHeaderSize, h.headerSize - kV2FixedHeaderSize, h.freq)
        ? Status::Ok
        : Status::Corrupt;
}

bool sumAtMost(const uint16_t *freq, int count, uint32_t limit)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += freq[i];
    return sum <= limit;
}

bool headerIsConsistent(const BlockHeader &h)
{
    if (h.nLiterals > kMaxLiteralsPerBlock || h.nMatches > kMaxMatchesPerBlock)
        return false;
    for (uint32_t s : h.literalState) {
        if (s >= uint32_t(kLiteralStates))
            return false;
    }
    if (h.lState >= uint32_t(kLStates) || h.mState >= uint32_t(kMStates) || h.dState >= uint32_t(kDStates))
        return false;
    // The L/M/D stream always starts with 8 bytes of zero bits (7 when its last byte is full).
    if (h.lmdPayload < (h.lmdBits == 0 ? 7u : 8u))
        return false;
    return sumAtMost(h.freq + kLFreqAt, kLSymbols, kLStates)
        && sumAtMost(h.freq + kMFreqAt, kMSymbols, kMStates)
        && sumAtMost(h.freq + kDFreqAt, kDSymbols, kDStates)
        && sumAtMost(h.freq + kLiteralFreqAt, kLiteralSymbols, kLiteralStates);
}

// The state table entry of symbol s for its j-th state: how many bits to read and the base of
// the next state. States are handed out to symbols in contiguous runs.
struct StateStep {
    int nbits;
    int base;
};

StateStep stateStep(int states, int f, int j)
{
    const int k = highBit(uint32_t(states)) - highBit(uint32_t(f));
    const int j0 = ((2 * states) >> k) - f;
    if (j < j0)
        return { k, ((f + j) << k) - states };
    return { k - 1, (j - j0) << (k - 1) };
}

struct LiteralEntry {
    int16_t base;
    uint8_t nbits;
    uint8_t symbol;
};

struct ValueEntry {
    uint8_t totalBits; // state bits (high part) + extra bits (low part), read at once
    uint8_t extraBits;
    int16_t base;
    int32_t valueBase;
};

void buildLiteralTable(const uint16_t *freq, LiteralEntry *table)
{
    std::fill(table, table + kLiteralStates, LiteralEntry { 0, kUnownedState, 0 });
    int start = 0;
    for (int s = 0; s < kLiteralSymbols; ++s) {
        for (int j = 0; j < freq[s]; ++j) {
            const StateStep step = stateStep(kLiteralStates, freq[s], j);
            table[start + j] = { int16_t(step.base), uint8_t(step.nbits), uint8_t(s) };
        }
        start += freq[s];
    }
}

void buildValueTable(const uint16_t *freq, int symbols, int states, const uint8_t *extraBits,
    const int32_t *valueBase, ValueEntry *table)
{
    std::fill(table, table + states, ValueEntry { kUnownedState, 0, 0, 0 });
    int start = 0;
    for (int s = 0; s < symbols; ++s) {
        for (int j = 0; j < freq[s]; ++j) {
            const StateStep step = stateStep(states, freq[s], j);
            table[start + j]
                = { uint8_t(step.nbits + extraBits[s]), extraBits[s], int16_t(step.base), valueBase[s] };
        }
        start += freq[s];
    }
}

// Reads a payload backwards: the last bit written comes out first. Holds at most 63 bits so
// that every shift stays in range; a refill tops it up to at least 56 while bytes remain.
class BackwardBits {
public:
    // False when the padding bits above the stream's last bit are not zero, or the bit count
    // does not fit the payload.
    bool init(const uint8_t *begin, size_t bytes, int bitsField)
    {
        m_begin = begin;
        m_next = begin + bytes;
        if (bytes == 0)
            return bitsField == 0;
        refill();
        const int padding = -bitsField;
        if (padding > m_count)
            return false;
        if (padding > 0) {
            m_count -= padding;
            if ((m_acc >> m_count) & ((uint64_t(1) << padding) - 1))
                return false;
        }
        return true;
    }

    void refill()
    {
        const size_t left = size_t(m_next - m_begin);
        if (left >= 8) {
            const int room = (63 - m_count) >> 3;
            if (room == 0)
                return;
            m_next -= room;
            const uint64_t word = loadU64(m_next + room - 8);
            m_acc = (m_acc << (8 * room)) | (word >> (64 - 8 * room));
            m_count += 8 * room;
            return;
        }
        while (m_count <= 55 && m_next > m_begin) {
            m_acc = (m_acc << 8) | *--m_next;
            m_count += 8;
        }
    }

    int count() const { return m_count; }

    // The caller checked that `width` bits are buffered.
    uint32_t readBuffered(int width)
    {
        m_count -= width;
        return uint32_t((m_acc >> m_count) & ((uint64_t(1) << width) - 1));
    }

    // False when fewer than `width` bits are buffered (past the stream start, or an unowned
    // state's marker width).
    bool read(int width, uint32_t &value)
    {
        if (width > m_count)
            return false;
        m_count -= width;
        value = uint32_t((m_acc >> m_count) & ((uint64_t(1) << width) - 1));
        return true;
    }

private:
    const uint8_t *m_begin = nullptr;
    const uint8_t *m_next = nullptr;
    uint64_t m_acc = 0;
    int m_count = 0;
};

struct Tables {
    LiteralEntry literal[kLiteralStates];
    ValueEntry l[kLStates];
    ValueEntry m[kMStates];
    ValueEntry d[kDStates];
    // Room past the last literal for Output::appendPadded's whole-chunk reads.
    uint8_t literals[kMaxLiteralsPerBlock + Output::kChunk];
};

bool decodeLiterals(const BlockHeader &h, const uint8_t *payload, Tables &t)
{
    BackwardBits bits;
    if (!bits.init(payload, h.literalPayload, h.literalBits))
        return false;
    uint32_t state[4] = { h.literalState[0], h.literalState[1], h.literalState[2], h.literalState[3] };
    for (uint32_t i = 0; i < h.nLiterals; i += 4) {
        bits.refill();
        const LiteralEntry e[4]
            = { t.literal[state[0]], t.literal[state[1]], t.literal[state[2]], t.literal[state[3]] };
        // An unowned state's width alone passes any buffered count, so one comparison covers
        // the four reads: when it holds, none of them can fail.
        if (int(e[0].nbits) + e[1].nbits + e[2].nbits + e[3].nbits <= bits.count()) {
            for (int q = 0; q < 4; ++q) {
                t.literals[i + q] = e[q].symbol;
                state[q] = uint32_t(e[q].base) + bits.readBuffered(e[q].nbits);
            }
            continue;
        }
        for (int q = 0; q < 4; ++q) {
            t.literals[i + q] = e[q].symbol;
            uint32_t b;
            if (!bits.read(e[q].nbits, b))
                return false;
            state[q] = uint32_t(e[q].base) + b;
        }
    }
    return true;
}

inline bool decodeValue(BackwardBits &bits, const ValueEntry &e, uint32_t &state, qsizetype &value)
{
    uint32_t b;
    if (!bits.read(e.totalBits, b))
        return false;
    value = e.valueBase + qsizetype(b & ((1u << e.extraBits) - 1));
    state = uint32_t(e.base) + (b >> e.extraBits);
    return true;
}

inline qsizetype decodeBufferedValue(BackwardBits &bits, const ValueEntry &e, uint32_t &state)
{
    const uint32_t b = bits.readBuffered(e.totalBits);
    state = uint32_t(e.base) + (b >> e.extraBits);
    return e.valueBase + qsizetype(b & ((1u << e.extraBits) - 1));
}

Status executeTriples(const BlockHeader &h, const uint8_t *payload, const Tables &t, Output &out)
{
    BackwardBits bits;
    if (!bits.init(payload, h.lmdPayload, h.lmdBits))
        return Status::Corrupt;
    uint32_t l = h.lState, m = h.mState, d = h.dState;
    qsizetype previous = 0; // none yet in this block
    qsizetype literalPos = 0;
    for (uint32_t i = 0; i < h.nMatches; ++i) {
        bits.refill();
        const ValueEntry &el = t.l[l];
        const ValueEntry &em = t.m[m];
        const ValueEntry &ed = t.d[d];
        qsizetype litCount, matchLength, distance;
        // As for the literals: an unowned state's width fails this comparison by itself.
        if (int(el.totalBits) + em.totalBits + ed.totalBits <= bits.count()) {
            litCount = decodeBufferedValue(bits, el, l);
            matchLength = decodeBufferedValue(bits, em, m);
            distance = decodeBufferedValue(bits, ed, d);
        } else if (!decodeValue(bits, el, l, litCount) || !decodeValue(bits, em, m, matchLength)
            || !decodeValue(bits, ed, d, distance)) {
            return Status::Corrupt;
        }
        if (distance != 0)
            previous = distance;
        if (previous == 0 || litCount > qsizetype(h.nLiterals) - literalPos)
            return Status::Corrupt;
        if (!out.reserve(litCount + matchLength))
            return Status::TooLarge;
        out.appendPadded(t.literals + literalPos, litCount);
        literalPos += litCount;
        if (previous > out.size())
            return Status::Corrupt;
        out.copyMatch(previous, matchLength);
    }
    return Status::Ok;
}

} // namespace

Status fseBlockExtent(const uint8_t *in, size_t avail, uint32_t &nRaw, uint64_t &length)
{
    if (loadU32(in) == kMagicV1) {
        if (avail < kV1HeaderSize)
            return Status::Truncated;
        nRaw = loadU32(in + 4);
        length = uint64_t(kV1HeaderSize) + loadU32(in + 20) + loadU32(in + 24);
        return Status::Ok;
    }
    if (avail < kV2FixedHeaderSize)
        return Status::Truncated;
    nRaw = loadU32(in + 4);
    const uint64_t packed0 = loadU64(in + 8);
    const uint64_t packed1 = loadU64(in + 16);
    const uint64_t packed2 = loadU64(in + 24);
    length = (packed2 & 0xFFFFFFFF) + ((packed0 >> 20) & 0xFFFFF) + ((packed1 >> 40) & 0xFFFFF);
    return Status::Ok;
}

Status decodeFseBlock(const uint8_t *in, size_t avail, size_t &consumed, Output &out)
{
    BlockHeader h;
    const Status parsed = loadU32(in) == kMagicV1 ? parseV1(in, avail, h) : parseV2(in, avail, h);
    if (parsed != Status::Ok)
        return parsed;
    const uint64_t blockSize = uint64_t(h.headerSize) + h.literalPayload + h.lmdPayload;
    if (blockSize > avail)
        return Status::Truncated;
    if (!headerIsConsistent(h))
        return Status::Corrupt;

    // Left uninitialised: the builders fill every table entry, and only decoded literals are
    // read (the padding after them is copied into the output's slack and overwritten).
    std::unique_ptr<Tables> tables(new Tables);
    buildLiteralTable(h.freq + kLiteralFreqAt, tables->literal);
    buildValueTable(h.freq + kLFreqAt, kLSymbols, kLStates, kLExtraBits.data(), kLBase.data(), tables->l);
    buildValueTable(h.freq + kMFreqAt, kMSymbols, kMStates, kMExtraBits.data(), kMBase.data(), tables->m);
    buildValueTable(h.freq + kDFreqAt, kDSymbols, kDStates, kDExtraBits.data(), kDBase.data(), tables->d);

    const uint8_t *literalPayload = in + h.headerSize;
    if (!decodeLiterals(h, literalPayload, *tables))
        return Status::Corrupt;

    // One allocation for the whole block when its declared size is plausible.
    const uint64_t mostPossible = uint64_t(h.nLiterals) + uint64_t(h.nMatches) * kMaxM;
    out.reserve(qsizetype(std::min<uint64_t>(
        { uint64_t(h.nRaw), mostPossible, uint64_t(std::max<qsizetype>(out.maxSize() - out.size(), 0)) })));

    const Status status = executeTriples(h, literalPayload + h.literalPayload, *tables, out);
    consumed = size_t(blockSize);
    return status;
}

} // namespace tessaly::lzfse
