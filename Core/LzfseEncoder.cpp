#include "Core/LzfseEncoder.h"

#include "Core/LzfseBlocks.h"
#include "Core/LzfseFormat.h"
#include "Core/LzfseMatchFinder.h"

#include <algorithm>
#include <vector>

namespace tessaly {

namespace {

using namespace lzfse;

// Below this size a raw block always wins; below kLzfseFrom the FSE tables cost more than
// they save, so LZVN is used.
constexpr qsizetype kRawBelow = 8;
constexpr qsizetype kLzfseFrom = 4096;
// The match finder keeps 32-bit positions; larger inputs are parsed in independent pieces.
constexpr qsizetype kPiece = qsizetype(1) << 30;

void appendU32(QByteArray &out, uint32_t v)
{
    uint8_t bytes[4];
    storeU32(bytes, v);
    out.append(reinterpret_cast<const char *>(bytes), 4);
}

void appendRaw(const uint8_t *data, qsizetype size, QByteArray &out)
{
    appendU32(out, kMagicRaw);
    appendU32(out, uint32_t(size));
    out.append(reinterpret_cast<const char *>(data), size);
}

// Writes LZVN instructions. Literal runs longer than 3 go into literal-only instructions;
// up to 3 ride along with the match that follows them.
class LzvnWriter {
public:
    explicit LzvnWriter(std::vector<uint8_t> &payload)
        : m_out(payload)
    {
    }

    void literals(const uint8_t *p, qsizetype n)
    {
        while (n > 0) {
            const qsizetype chunk = std::min<qsizetype>(n, 271);
            if (chunk >= 16) {
                m_out.push_back(0xE0);
                m_out.push_back(uint8_t(chunk - 16));
            } else {
                m_out.push_back(uint8_t(0xE0 | chunk));
            }
            m_out.insert(m_out.end(), p, p + chunk);
            p += chunk;
            n -= chunk;
        }
    }

    // A match of at least 4 bytes at a distance of at most 65535, after L <= 3 literals.
    void match(const uint8_t *lits, int L, qsizetype M, qsizetype D)
    {
        static constexpr int kMaxShortMatch[4] = { 10, 8, 6, 4 };
        qsizetype first = 0;
        if (D == m_previous && L > 0) {
            first = std::min<qsizetype>(M, kMaxShortMatch[L]);
            m_out.push_back(uint8_t(L << 6 | (first - 3) << 3 | 6));
        } else if (D == m_previous) {
            // Match-only instructions below carry all of it.
        } else if (D < 1536) {
            first = std::min<qsizetype>(M, kMaxShortMatch[L]);
            m_out.push_back(uint8_t(L << 6 | (first - 3) << 3 | D >> 8));
            m_out.push_back(uint8_t(D));
        } else if (D < 16384 && M > kMaxShortMatch[L]) {
            first = std::min<qsizetype>(M, 34);
            const uint32_t w = uint32_t(D << 2 | ((first - 3) & 3));
            m_out.push_back(uint8_t(0xA0 | L << 3 | (first - 3) >> 2));
            m_out.push_back(uint8_t(w));
            m_out.push_back(uint8_t(w >> 8));
        } else {
            first = std::min<qsizetype>(M, kMaxShortMatch[L]);
            m_out.push_back(uint8_t(L << 6 | (first - 3) << 3 | 7));
            m_out.push_back(uint8_t(D));
            m_out.push_back(uint8_t(D >> 8));
        }
        m_out.insert(m_out.end(), lits, lits + L);
        m_previous = D;
        for (qsizetype rest = M - first; rest > 0;) {
            const qsizetype chunk = std::min<qsizetype>(rest, 271);
            if (chunk >= 16) {
                m_out.push_back(0xF0);
                m_out.push_back(uint8_t(chunk - 16));
            } else {
                m_out.push_back(uint8_t(0xF0 | chunk));
            }
            rest -= chunk;
        }
    }

    void end()
    {
        static constexpr uint8_t kEos[8] = { 0x06, 0, 0, 0, 0, 0, 0, 0 };
        m_out.insert(m_out.end(), kEos, kEos + 8);
    }

private:
    std::vector<uint8_t> &m_out;
    qsizetype m_previous = 0;
};

// Turns sequences into LZVN instructions.
class LzvnSink final : public SequenceSink {
public:
    LzvnSink(const uint8_t *data, std::vector<uint8_t> &payload)
        : m_at(data)
        , m_writer(payload)
    {
    }

    void add(const Sequence &s) override
    {
        if (s.matchLength == 0 || s.literals > 3) {
            m_writer.literals(m_at, s.literals);
            if (s.matchLength > 0)
                m_writer.match(m_at + s.literals, 0, s.matchLength, s.distance);
        } else {
            m_writer.match(m_at, int(s.literals), s.matchLength, s.distance);
        }
        m_at += s.literals + s.matchLength;
    }

    void end() { m_writer.end(); }

private:
    const uint8_t *m_at;
    LzvnWriter m_writer;
};

// One LZVN block, or a raw block when that is not smaller.
void encodeSmall(const uint8_t *data, qsizetype size, QByteArray &out)
{
    std::vector<uint8_t> payload;
    payload.reserve(size_t(size) + size_t(size) / 8 + 16);
    LzvnSink sink(data, payload);
    findSequences(data, size, kMaxLzvnDistance, sink);
    sink.end();
    if (qsizetype(payload.size()) + 12 >= size + 8) {
        appendRaw(data, size, out);
        return;
    }
    appendU32(out, kMagicLzvn);
    appendU32(out, uint32_t(size));
    appendU32(out, uint32_t(payload.size()));
    out.append(reinterpret_cast<const char *>(payload.data()), qsizetype(payload.size()));
}

// Buffers of the block under construction, kept per thread between calls (a few hundred KiB
// at most) so that encoding many payloads does not map fresh memory every time.
struct BlockScratch {
    QByteArray block;
    std::vector<Triple> triples;
    std::vector<uint8_t> literals;
};

BlockScratch &threadScratch()
{
    thread_local BlockScratch scratch;
    return scratch;
}

// Collects triples into LZFSE blocks within the format's per-block limits; a block that does
// not come out smaller than its raw form is written raw instead.
class BlockAssembler final : public SequenceSink {
public:
    BlockAssembler(const uint8_t *data, QByteArray &out)
        : m_data(data)
        , m_out(out)
        , m_block(threadScratch().block)
        , m_triples(threadScratch().triples)
        , m_literals(threadScratch().literals)
    {
        m_triples.clear();
        m_literals.clear();
    }

    void add(const Sequence &s) override
    {
        const uint8_t *lit = m_data + m_blockStart + m_blockSize;
        qsizetype L = s.literals, M = s.matchLength;
        while (L > 0) {
            if (m_triples.size() == kMaxMatchesPerBlock || m_literals.size() == kMaxLiteralsPerBlock)
                flush();
            const qsizetype chunk
                = std::min({ L, qsizetype(kMaxL), qsizetype(kMaxLiteralsPerBlock - m_literals.size()) });
            m_literals.insert(m_literals.end(), lit, lit + chunk);
            lit += chunk;
            L -= chunk;
            const qsizetype m = L == 0 ? std::min<qsizetype>(M, kMaxM) : 0;
            // A literal-only triple still carries a valid distance: repeat the last one.
            const qsizetype d = m > 0 ? s.distance : (m_triples.empty() ? 1 : m_triples.back().distance);
            push(chunk, m, d);
            M -= m;
        }
        while (M > 0) {
            if (m_triples.size() == kMaxMatchesPerBlock)
                flush();
            const qsizetype m = std::min<qsizetype>(M, kMaxM);
            push(0, m, s.distance);
            M -= m;
        }
    }

    void flush()
    {
        if (m_triples.empty())
            return;
        m_block.resize(0); // keeps the capacity for the next block
        encodeFseBlock(m_triples, m_literals, m_block);
        if (m_block.size() >= m_blockSize + 8)
            appendRaw(m_data + m_blockStart, m_blockSize, m_out);
        else
            m_out.append(m_block);
        m_blockStart += m_blockSize;
        m_blockSize = 0;
        m_triples.clear();
        m_literals.clear();
    }

private:
    void push(qsizetype L, qsizetype M, qsizetype D)
    {
        m_triples.push_back({ int32_t(L), int32_t(M), int32_t(D) });
        m_blockSize += L + M;
    }

    const uint8_t *m_data;
    QByteArray &m_out;
    QByteArray &m_block;
    std::vector<Triple> &m_triples;
    std::vector<uint8_t> &m_literals;
    qsizetype m_blockStart = 0;
    qsizetype m_blockSize = 0;
};

void encodeLarge(const uint8_t *data, qsizetype size, QByteArray &out)
{
    BlockAssembler blocks(data, out);
    findSequences(data, size, kMaxD, blocks);
    blocks.flush();
}

} // namespace

QByteArray lzfseEncode(QByteArrayView input)
{
    const auto *data = reinterpret_cast<const uint8_t *>(input.data());
    const qsizetype size = input.size();
    QByteArray out;
    out.reserve(std::min<qsizetype>(size, qsizetype(1) << 20) / 2 + 64);
    if (size < kRawBelow) {
        appendRaw(data, size, out); // also the empty input: a raw block of 0 bytes
    } else if (size < kLzfseFrom) {
        encodeSmall(data, size, out);
    } else {
        for (qsizetype at = 0; at < size; at += kPiece)
            encodeLarge(data + at, std::min(kPiece, size - at), out);
    }
    appendU32(out, kMagicEnd);
    return out;
}

} // namespace tessaly
