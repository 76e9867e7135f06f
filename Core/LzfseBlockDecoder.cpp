// Decoding of LZFSE-coded blocks (bvx1 and bvx2): header, frequency tables, the two backward
// bit streams, literals, then the L/M/D triples.
//
// The inner loops carry no per-read check. What keeps them safe on untrusted input:
// - every load of the bit readers lies inside the input (see BackwardBits);
// - a state no symbol owns leads to a sink entry that reads nothing and stays put, so reaching
//   one is seen once, after the loop, from the final states;
// - reading past the start of a payload only yields wrong values, seen after the loop from the
//   bit count;
// - each triple is checked (literal count, distance, room) before it writes.
// A block that fails any of these is reported corrupt; its output is never returned.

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

// The prefix codes of the v2 frequency tables, by their low 5 bits: the code's length, and the
// value of the codes of up to 5 bits (the 8- and 14-bit codes carry theirs above bit 4).
constexpr std::array<uint8_t, 32> kFreqCodeBits
    = { 2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14, 2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14 };
constexpr std::array<uint8_t, 32> kFreqCodeValue
    = { 0, 2, 1, 4, 0, 3, 1, 0, 0, 2, 1, 5, 0, 3, 1, 0, 0, 2, 1, 6, 0, 3, 1, 0, 0, 2, 1, 7, 0, 3, 1, 0 };

// The frequency tables of a v2 header: a forward, LSB-first stream of prefix codes that must
// end in the last byte of the header.
bool readCodedFrequencies(const uint8_t *p, size_t bytes, uint16_t *freq)
{
    const uint8_t *next = p;
    const uint8_t *const end = p + bytes;
    uint64_t acc = 0;
    int buffered = 0;
    uint64_t used = 0;
    for (int i = 0; i < kFrequencyCount; ++i) {
        if (buffered < 14) {
            if (end - next >= 8) {
                const int whole = (63 - buffered) >> 3;
                acc |= (loadU64(next) & ((uint64_t(1) << (8 * whole)) - 1)) << buffered;
                next += whole;
                buffered += 8 * whole;
            } else {
                for (; buffered <= 56 && next < end; buffered += 8)
                    acc |= uint64_t(*next++) << buffered;
            }
        }
        const uint32_t x = uint32_t(acc) & 0x3FFF;
        const int length = kFreqCodeBits[x & 31];
        if (length > buffered)
            return false;
        freq[i] = length == 14 ? uint16_t(24 + (x >> 4))
            : length == 8      ? uint16_t(8 + ((x >> 4) & 15))
                               : kFreqCodeValue[x & 31];
        acc >>= length;
        buffered -= length;
        used += uint64_t(length);
    }
    return (used + 7) / 8 == bytes;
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

uint32_t sum(const uint16_t *freq, int count)
{
    uint32_t total = 0;
    for (int i = 0; i < count; ++i)
        total += freq[i];
    return total;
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
    return sum(h.freq + kLFreqAt, kLSymbols) <= uint32_t(kLStates)
        && sum(h.freq + kMFreqAt, kMSymbols) <= uint32_t(kMStates)
        && sum(h.freq + kDFreqAt, kDSymbols) <= uint32_t(kDStates)
        && sum(h.freq + kLiteralFreqAt, kLiteralSymbols) <= uint32_t(kLiteralStates);
}

// A literal state's entry, packed in one word so that a step is one load: the bits to read
// (bits 0-7), the symbol (bits 8-15) and the base of the next state (bits 16-31).
using LiteralEntry = uint32_t;

constexpr LiteralEntry literalEntry(int nbits, int symbol, int base)
{
    return uint32_t(nbits) | uint32_t(symbol) << 8 | uint32_t(base) << 16;
}

struct ValueEntry {
    uint8_t totalBits; // state bits (high part) + extra bits (low part), read at once
    uint8_t extraBits;
    int16_t base;
    int32_t valueBase;
};

// Calls step(state, nbits, base, symbol) for every state a symbol owns, in order. States are
// handed out to symbols in contiguous runs. Returns the number of owned states.
template<typename Step>
int forEachOwnedState(const uint16_t *freq, int symbols, int states, Step step)
{
    int state = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0)
            continue;
        const int k = highBit(uint32_t(states)) - highBit(uint32_t(f));
        const int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j, ++state) {
            if (j < j0)
                step(state, k, ((f + j) << k) - states, s);
            else
                step(state, k - 1, (j - j0) << (k - 1), s);
        }
    }
    return state;
}

// Every table has one entry past its states: the sink. A state no symbol owns leads there, and
// the sink reads no bits and leads to itself, so a stream that reached one ends in it.
void buildLiteralTable(const uint16_t *freq, LiteralEntry *table)
{
    const int owned = forEachOwnedState(freq, kLiteralSymbols, kLiteralStates,
        [&](int at, int nbits, int base, int s) { table[at] = literalEntry(nbits, s, base); });
    std::fill(table + owned, table + kLiteralStates + 1, literalEntry(0, 0, kLiteralStates));
}

void buildValueTable(const uint16_t *freq, int symbols, int states, const uint8_t *extraBits,
    const int32_t *valueBase, ValueEntry *table)
{
    const int owned = forEachOwnedState(freq, symbols, states, [&](int at, int nbits, int base, int s) {
        table[at] = { uint8_t(nbits + extraBits[s]), extraBits[s], int16_t(base), valueBase[s] };
    });
    std::fill(table + owned, table + states + 1, ValueEntry { 0, 0, int16_t(states), 0 });
}

// Masks of the low n bits, n = 0..63.
constexpr std::array<uint64_t, 64> makeLowMasks()
{
    std::array<uint64_t, 64> masks {};
    for (int n = 0; n < 64; ++n)
        masks[n] = (uint64_t(1) << n) - 1;
    return masks;
}

constexpr std::array<uint64_t, 64> kLowMask = makeLowMasks();

// Reads a payload backwards, the last bit written first. The `count` low bits of the
// accumulator are unread, the lowest of them being the first bit of the byte at `m_next`.
// Refills load the 8 bytes at m_next, which moves towards the payload's start but never lies
// more than 8 bytes before it: every payload follows a block header of at least 32 bytes, so
// loads stay inside the input. Bits read past the payload's start are wrong but harmless;
// overrun() tells afterwards.
class BackwardBits {
public:
    // False when the padding bits above the stream's last bit are not zero, or the bit count
    // does not fit the payload.
    bool init(const uint8_t *begin, size_t bytes, int bitsField)
    {
        m_begin = begin;
        m_next = begin + bytes - 8;
        m_acc = loadU64(m_next);
        m_count = 64 + bitsField;
        // An empty payload holds no bits (those loaded belong to the header before it).
        if (bytes == 0)
            return bitsField == 0;
        return m_count == 64 || (m_acc >> m_count) == 0;
    }

    // Tops the accumulator up to at least 57 unread bits while the payload has them. Between
    // refills at most 56 bits are read, so a refill adds at most 7 bytes.
    void refill()
    {
        ptrdiff_t bytes = (64 - m_count) >> 3;
        if (m_next - bytes < m_begin - 8) [[unlikely]]
            bytes = m_next - (m_begin - 8);
        m_next -= bytes;
        m_acc = (m_acc << (8 * bytes)) | (loadU64(m_next) & kLowMask[8 * bytes]);
        m_count += int(8 * bytes);
    }

    // Up to 56 bits after a refill. Shift counts are taken modulo 64, as the hardware does, so
    // that reading past the payload (or 0 bits of a full accumulator) needs no undefined shift.
    uint64_t read(int width)
    {
        m_count -= width;
        return (m_acc >> (m_count & 63)) & kLowMask[width];
    }

    // True when more bits were read than the payload holds.
    bool overrun() const { return (m_next - m_begin) * 8 + m_count < 0; }

private:
    const uint8_t *m_begin = nullptr;
    const uint8_t *m_next = nullptr;
    uint64_t m_acc = 0;
    int m_count = 0;
};

// Room past the last literal for the 16-byte copies of the triples.
constexpr size_t kLiteralSlack = 32;

struct Tables {
    LiteralEntry literal[kLiteralStates + 1];
    ValueEntry l[kLStates + 1];
    ValueEntry m[kMStates + 1];
    ValueEntry d[kDStates + 1];
    uint8_t literals[kMaxLiteralsPerBlock + kLiteralSlack];
};

// One set per thread, made on the thread's first block and kept: a fresh 47 KB per block costs
// more than decoding a small one when the allocator hands the memory back and forth with the
// system. Zeroed once, so that over-reads of the literal buffer see defined bytes.
Tables &threadTables()
{
    thread_local std::unique_ptr<Tables> tables;
    if (!tables)
        tables = std::make_unique<Tables>();
    return *tables;
}

// One step of a literal stream: the state's symbol, then the next state.
inline uint8_t decodeLiteral(BackwardBits &bits, const LiteralEntry *table, uint32_t &state)
{
    const LiteralEntry e = table[state];
    state = (e >> 16) + uint32_t(bits.read(int(e & 0xFF)));
    return uint8_t(e >> 8);
}

bool decodeLiterals(const BlockHeader &h, const uint8_t *payload, Tables &t)
{
    BackwardBits bits;
    if (!bits.init(payload, h.literalPayload, h.literalBits))
        return false;
    uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2], s3 = h.literalState[3];
    const LiteralEntry *table = t.literal;
    // Four interleaved streams of at most 10 bits each: one refill per group of four. A count
    // that is not a multiple of 4 is decoded rounded up, into the buffer's room.
    uint8_t *out = t.literals;
    uint8_t *const end = t.literals + h.nLiterals;
    for (; out < end; out += 4) {
        bits.refill();
        out[0] = decodeLiteral(bits, table, s0);
        out[1] = decodeLiteral(bits, table, s1);
        out[2] = decodeLiteral(bits, table, s2);
        out[3] = decodeLiteral(bits, table, s3);
    }
    const uint32_t sink = kLiteralStates;
    return !bits.overrun() && s0 != sink && s1 != sink && s2 != sink && s3 != sink;
}

inline int32_t decodeValue(BackwardBits &bits, const ValueEntry &e, uint32_t &state)
{
    const uint64_t b = bits.read(e.totalBits);
    state = uint32_t(e.base) + uint32_t(b >> e.extraBits);
    return e.valueBase + int32_t(b & kLowMask[e.extraBits]);
}

Status executeTriples(const BlockHeader &h, const uint8_t *payload, const Tables &t, Output &out)
{
    BackwardBits bits;
    if (!bits.init(payload, h.lmdPayload, h.lmdBits))
        return Status::Corrupt;
    uint32_t l = h.lState, m = h.mState, d = h.dState;
    size_t previous = 0; // none yet in this block
    const uint8_t *literal = t.literals;
    const uint8_t *const literalEnd = t.literals + h.nLiterals;
    uint8_t *base = out.data();
    uint8_t *dst = base + out.size();
    // Writes stay below roomEnd plus 15 bytes of chunk overrun, inside the output's slack.
    uint8_t *roomEnd = out.roomEnd();
    for (uint32_t i = 0; i < h.nMatches; ++i) {
        // At most 14 + 17 + 23 bits per triple: one refill.
        bits.refill();
        const size_t literalCount = size_t(decodeValue(bits, t.l[l], l));
        const size_t matchLength = size_t(decodeValue(bits, t.m[m], m));
        const size_t distance = size_t(decodeValue(bits, t.d[d], d));
        previous = distance != 0 ? distance : previous;
        if (literalCount > size_t(literalEnd - literal))
            return Status::Corrupt;
        if (literalCount + matchLength > size_t(roomEnd - dst)) {
            // Values read past the stream or from a sink are not the stream's: corrupt, not large.
            if (bits.overrun() || l == kLStates || m == kMStates || d == kDStates)
                return Status::Corrupt;
            out.setEnd(dst);
            if (!out.reserve(qsizetype(literalCount + matchLength)))
                return Status::TooLarge;
            base = out.data();
            dst = base + out.size();
            roomEnd = out.roomEnd();
        }
        copy16(dst, literal);
        for (size_t done = 16; done < literalCount; done += 16)
            copy16(dst + done, literal + done);
        dst += literalCount;
        literal += literalCount;
        // Unsigned: a missing previous distance (0) fails here as well.
        if (previous - 1 >= size_t(dst - base))
            return Status::Corrupt;
        copyMatch(dst, previous, matchLength);
        dst += matchLength;
    }
    out.setEnd(dst);
    if (bits.overrun() || l == kLStates || m == kMStates || d == kDStates)
        return Status::Corrupt;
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

    Tables &tables = threadTables();
    buildLiteralTable(h.freq + kLiteralFreqAt, tables.literal);
    buildValueTable(h.freq + kLFreqAt, kLSymbols, kLStates, kLExtraBits.data(), kLBase.data(), tables.l);
    buildValueTable(h.freq + kMFreqAt, kMSymbols, kMStates, kMExtraBits.data(), kMBase.data(), tables.m);
    buildValueTable(h.freq + kDFreqAt, kDSymbols, kDStates, kDExtraBits.data(), kDBase.data(), tables.d);

    const uint8_t *literalPayload = in + h.headerSize;
    if (!decodeLiterals(h, literalPayload, tables))
        return Status::Corrupt;

    // One allocation for the whole block when its declared size is plausible.
    const uint64_t mostPossible = uint64_t(h.nLiterals) + uint64_t(h.nMatches) * kMaxM;
    out.reserve(qsizetype(std::min<uint64_t>(
        { uint64_t(h.nRaw), mostPossible, uint64_t(std::max<qsizetype>(out.maxSize() - out.size(), 0)) })));

    const Status status = executeTriples(h, literalPayload + h.literalPayload, tables, out);
    consumed = size_t(blockSize);
    return status;
}

} // namespace tessaly::lzfse
