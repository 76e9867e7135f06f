// Writing of LZFSE (bvx2) blocks: symbol statistics, normalized frequencies, the coded
// frequency tables, and the two FSE bit streams.

#include "Core/LzfseBlocks.h"
#include "Core/LzfseFormat.h"

#include <algorithm>
#include <numeric>

namespace tessaly::lzfse {

namespace {

constexpr std::array<uint8_t, kMaxL + 1> makeLSymbols()
{
    std::array<uint8_t, kMaxL + 1> table {};
    int s = 0;
    for (int v = 0; v <= kMaxL; ++v) {
        while (s + 1 < kLSymbols && kLBase[s + 1] <= v)
            ++s;
        table[v] = uint8_t(s);
    }
    return table;
}

constexpr std::array<uint8_t, kMaxM + 1> makeMSymbols()
{
    std::array<uint8_t, kMaxM + 1> table {};
    int s = 0;
    for (int v = 0; v <= kMaxM; ++v) {
        while (s + 1 < kMSymbols && kMBase[s + 1] <= v)
            ++s;
        table[v] = uint8_t(s);
    }
    return table;
}

constexpr std::array<uint8_t, kMaxL + 1> kLSymbolOf = makeLSymbols();
constexpr std::array<uint8_t, kMaxM + 1> kMSymbolOf = makeMSymbols();

// Distance symbols come in groups of four sharing an extra-bit count: for v >= 4, v + 4 lies
// in [2^g * 4, 2^g * 8) with g extra bits.
int dSymbolOf(int v)
{
    if (v < 4)
        return v;
    const int g = highBit(uint32_t(v + 4)) - 2;
    return 4 * g + ((v + 4) >> g) - 4;
}

// Scales counts to frequencies summing to exactly `states`; every used symbol keeps at least 1.
void normalize(const uint32_t *counts, int symbols, int states, uint16_t *freq)
{
    const uint64_t total = std::accumulate(counts, counts + symbols, uint64_t(0));
    std::fill(freq, freq + symbols, uint16_t(0));
    if (total == 0) {
        freq[0] = uint16_t(states); // an unused stream still needs a table
        return;
    }
    int sum = 0;
    for (int s = 0; s < symbols; ++s) {
        if (counts[s] == 0)
            continue;
        freq[s] = uint16_t(std::max<uint64_t>(1, (counts[s] * uint64_t(states) + total / 2) / total));
        sum += freq[s];
    }
    // Rounding up rare symbols can overshoot: take the surplus from the largest frequencies,
    // never below 1 (there are at most as many used symbols as states, so this ends).
    while (sum > states) {
        uint16_t &largest = *std::max_element(freq, freq + symbols);
        const int take = std::min(sum - states, std::max(1, (largest - 1) / 4));
        largest = uint16_t(largest - take);
        sum -= take;
    }
    if (sum < states) {
        uint16_t &largest = *std::max_element(freq, freq + symbols);
        largest = uint16_t(largest + states - sum);
    }
}

// LSB-first bit writer into a buffer the caller sized for the worst case.
class BitWriter {
public:
    explicit BitWriter(uint8_t *out)
        : m_begin(out)
        , m_out(out)
    {
    }

    void write(uint32_t value, int width)
    {
        m_acc |= uint64_t(value) << m_count;
        m_count += width;
        if (m_count >= 32) {
            storeU32(m_out, uint32_t(m_acc));
            m_out += 4;
            m_acc >>= 32;
            m_count -= 32;
        }
    }

    // Flushes the last partial byte with zero padding; returns minus the padding bit count.
    int finish()
    {
        while (m_count > 0) {
            *m_out++ = uint8_t(m_acc);
            m_acc >>= 8;
            m_count -= 8;
        }
        const int bitsField = m_count;
        m_count = 0;
        return bitsField;
    }

    size_t written() const { return size_t(m_out - m_begin); }

private:
    uint8_t *m_begin;
    uint8_t *m_out;
    uint64_t m_acc = 0;
    int m_count = 0;
};

// The encoder side of one FSE table: per symbol its first state, frequency and state bits.
class FseEncoder {
public:
    FseEncoder(const uint16_t *freq, int symbols, int states)
        : m_states(states)
        , m_symbols(size_t(symbols))
    {
        int start = 0;
        for (int s = 0; s < symbols; ++s) {
            const int f = freq[s];
            if (f > 0) {
                const int k = highBit(uint32_t(states)) - highBit(uint32_t(f));
                m_symbols[size_t(s)] = { start - f, k, (f << k) - states };
            }
            start += f;
        }
    }

    // Moves `state` to the state the decoder will be in before decoding `symbol`, writing the
    // bits it will read to get from there to the current state.
    void encode(uint32_t &state, int symbol, BitWriter &bits) const
    {
        const Symbol &s = m_symbols[size_t(symbol)];
        const int x = int(state);
        // k bits from the upper part of the symbol's range, k - 1 below it; no branch, as the
        // choice is close to random.
        const int width = s.k - int(x < s.threshold);
        bits.write(uint32_t(x) & ((1u << width) - 1), width);
        state = uint32_t(s.offset + (m_states >> width) + (x >> width));
    }

private:
    struct Symbol {
        int offset = 0; // first state minus frequency
        int k = 0;
        int threshold = 0;
    };
    int m_states;
    std::vector<Symbol> m_symbols;
};

// The 360 frequencies as prefix codes (LSB first), padded to whole bytes.
void writeFrequencyCodes(const uint16_t *freq, BitWriter &bits)
{
    for (int i = 0; i < kFrequencyCount; ++i) {
        const uint32_t v = freq[i];
        if (v == 0)
            bits.write(0, 2);
        else if (v == 1)
            bits.write(2, 2);
        else if (v == 2)
            bits.write(1, 3);
        else if (v == 3)
            bits.write(5, 3);
        else if (v <= 7)
            bits.write(3 | ((v - 4) << 3), 5);
        else if (v <= 23)
            bits.write(7 | ((v - 8) << 4), 8);
        else
            bits.write(15 | ((v - 24) << 4), 14);
    }
    bits.finish();
}

// The symbols and extra bits of one triple; a distance equal to the previous triple's is
// coded as 0 ("repeat").
struct CodedTriple {
    int lSymbol, mSymbol, dSymbol;
    uint32_t lExtra, mExtra, dExtra;

    CodedTriple(const Triple &t, int32_t previousDistance)
    {
        const int32_t d = t.distance == previousDistance ? 0 : t.distance;
        lSymbol = kLSymbolOf[size_t(t.literals)];
        mSymbol = kMSymbolOf[size_t(t.matchLength)];
        dSymbol = dSymbolOf(d);
        lExtra = uint32_t(t.literals - kLBase[size_t(lSymbol)]);
        mExtra = uint32_t(t.matchLength - kMBase[size_t(mSymbol)]);
        dExtra = uint32_t(d - kDBase[size_t(dSymbol)]);
    }
};

struct Frequencies {
    uint16_t all[kFrequencyCount];
    uint16_t *l() { return all; }
    uint16_t *m() { return all + kLSymbols; }
    uint16_t *d() { return all + kLSymbols + kMSymbols; }
    uint16_t *literal() { return all + kLSymbols + kMSymbols + kDSymbols; }
};

Frequencies countSymbols(const std::vector<Triple> &triples, const std::vector<uint8_t> &literals)
{
    uint32_t lCounts[kLSymbols] = {}, mCounts[kMSymbols] = {}, dCounts[kDSymbols] = {};
    uint32_t literalCounts[kLiteralSymbols] = {};
    int32_t previous = 0;
    for (const Triple &t : triples) {
        const CodedTriple c(t, previous);
        previous = t.distance;
        ++lCounts[c.lSymbol], ++mCounts[c.mSymbol], ++dCounts[c.dSymbol];
    }
    for (uint8_t byte : literals)
        ++literalCounts[byte];
    Frequencies f;
    normalize(lCounts, kLSymbols, kLStates, f.l());
    normalize(mCounts, kMSymbols, kMStates, f.m());
    normalize(dCounts, kDSymbols, kDStates, f.d());
    normalize(literalCounts, kLiteralSymbols, kLiteralStates, f.literal());
    return f;
}

} // namespace

void encodeFseBlock(const std::vector<Triple> &triples, std::vector<uint8_t> &literals, QByteArray &out)
{
    uint32_t rawBytes = 0;
    for (const Triple &t : triples)
        rawBytes += uint32_t(t.literals + t.matchLength);
    literals.resize((literals.size() + 3) & ~size_t(3), 0);
    Frequencies freq = countSymbols(triples, literals);

    // Worst case: 14 bits per frequency, 10 bits per literal, 54 bits per triple, plus the
    // 8 leading zero bytes of the L/M/D stream and a word of flush slack per stream.
    const size_t worst = kV2FixedHeaderSize + 640 + literals.size() * 10 / 8 + triples.size() * 7 + 32;
    const qsizetype blockStart = out.size();
    out.resize(blockStart + qsizetype(worst));
    uint8_t *const block = reinterpret_cast<uint8_t *>(out.data()) + blockStart;

    BitWriter tableBits(block + kV2FixedHeaderSize);
    writeFrequencyCodes(freq.all, tableBits);
    const size_t headerSize = kV2FixedHeaderSize + tableBits.written();

    // Literals, encoded back to front so that the decoder reads them front to back.
    const FseEncoder literalCoder(freq.literal(), kLiteralSymbols, kLiteralStates);
    BitWriter literalBits(block + headerSize);
    uint32_t ls[4] = { 0, 0, 0, 0 };
    for (size_t i = literals.size(); i >= 4; i -= 4) {
        for (int q = 3; q >= 0; --q)
            literalCoder.encode(ls[q], literals[i - 4 + size_t(q)], literalBits);
    }
    const int literalBitsField = literalBits.finish();
    const size_t literalPayload = literalBits.written();

    const FseEncoder lCoder(freq.l(), kLSymbols, kLStates), mCoder(freq.m(), kMSymbols, kMStates),
        dCoder(freq.d(), kDSymbols, kDStates);
    BitWriter lmdBits(block + headerSize + literalPayload);
    lmdBits.write(0, 32);
    lmdBits.write(0, 32);
    uint32_t l = 0, m = 0, d = 0;
    for (size_t i = triples.size(); i-- > 0;) {
        const CodedTriple c(triples[i], i > 0 ? triples[i - 1].distance : 0);
        lmdBits.write(c.dExtra, kDExtraBits[size_t(c.dSymbol)]);
        dCoder.encode(d, c.dSymbol, lmdBits);
        lmdBits.write(c.mExtra, kMExtraBits[size_t(c.mSymbol)]);
        mCoder.encode(m, c.mSymbol, lmdBits);
        lmdBits.write(c.lExtra, kLExtraBits[size_t(c.lSymbol)]);
        lCoder.encode(l, c.lSymbol, lmdBits);
    }
    const int lmdBitsField = lmdBits.finish();
    const size_t lmdPayload = lmdBits.written();

    const uint64_t packed0 = uint64_t(literals.size()) | uint64_t(literalPayload) << 20
        | uint64_t(triples.size()) << 40 | uint64_t(literalBitsField + 7) << 60;
    const uint64_t packed1 = uint64_t(ls[0]) | uint64_t(ls[1]) << 10 | uint64_t(ls[2]) << 20
        | uint64_t(ls[3]) << 30 | uint64_t(lmdPayload) << 40 | uint64_t(lmdBitsField + 7) << 60;
    const uint64_t packed2 = uint64_t(headerSize) | uint64_t(l) << 32 | uint64_t(m) << 42 | uint64_t(d) << 52;
    storeU32(block, kMagicV2);
    storeU32(block + 4, rawBytes);
    storeU64(block + 8, packed0);
    storeU64(block + 16, packed1);
    storeU64(block + 24, packed2);
    out.resize(blockStart + qsizetype(headerSize + literalPayload + lmdPayload));
}

} // namespace tessaly::lzfse
