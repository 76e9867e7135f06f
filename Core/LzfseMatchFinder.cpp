#include "Core/LzfseMatchFinder.h"

#include "Core/LzfseFormat.h"

#include <algorithm>
#include <vector>

namespace tessaly::lzfse {

namespace {

constexpr qsizetype kMinMatch = 4;
// A match this long is taken at once: no deeper search.
constexpr qsizetype kNiceLength = 192;
constexpr int kChainDepth = 4;
constexpr int kMaxWindowBits = 18; // covers the longest LZFSE distance (262,139)

struct Match {
    qsizetype length = 0;
    qsizetype distance = 0;
};

qsizetype commonLength(const uint8_t *a, const uint8_t *b, const uint8_t *end)
{
    const uint8_t *start = a;
    while (end - a >= 8) {
        const uint64_t diff = loadU64(a) ^ loadU64(b);
        if (diff != 0)
            return (a - start) + (__builtin_ctzll(diff) >> 3);
        a += 8;
        b += 8;
    }
    while (a < end && *a == *b) {
        ++a;
        ++b;
    }
    return a - start;
}

// The chain tables stay allocated per thread: fresh pages for every call cost more than the
// search itself on small inputs. At most 1.25 MiB per thread (2^16 heads, 2^18 links).
struct ChainTables {
    std::vector<int32_t> head;
    std::vector<int32_t> prev;
};

ChainTables &threadTables()
{
    thread_local ChainTables tables;
    return tables;
}

class HashChains {
public:
    HashChains(const uint8_t *data, qsizetype size, qsizetype maxDistance)
        : m_data(data)
        , m_end(data + size)
        , m_maxDistance(maxDistance)
    {
        ChainTables &tables = threadTables();
        const int sizeBits = size > 1 ? highBit(uint32_t(std::min<qsizetype>(size, 1 << 30) - 1)) + 1 : 1;
        m_hashBits = std::clamp(sizeBits, 10, 16);
        tables.head.assign(size_t(1) << m_hashBits, -1);
        m_head = tables.head.data();
        // One link per position while the input fits the window, else a ring over the window.
        // Not cleared: a link is only read for a position that was inserted, which wrote it.
        const qsizetype window = qsizetype(1) << kMaxWindowBits;
        m_windowMask = size <= window ? ~qsizetype(0) : window - 1;
        const size_t links = size_t(std::min(size, window));
        if (tables.prev.size() < links)
            tables.prev.resize(links);
        m_prev = tables.prev.data();
    }

    // Valid for p + 4 <= size.
    void insert(qsizetype p)
    {
        const uint32_t h = hash(p);
        m_prev[size_t(p & m_windowMask)] = m_head[h];
        m_head[h] = int32_t(p);
    }

    // Inserts p and returns the longest match found for it, trying `repeat` (the last distance
    // used, cheapest to code) first.
    Match search(qsizetype p, qsizetype repeat)
    {
        const uint8_t *cur = m_data + p;
        Match best;
        if (repeat > 0 && repeat <= p) {
            best.length = commonLength(cur, cur - repeat, m_end);
            best.distance = repeat;
        }
        const uint32_t h = hash(p);
        qsizetype candidate = m_head[h];
        m_prev[size_t(p & m_windowMask)] = int32_t(candidate);
        m_head[h] = int32_t(p);
        const qsizetype available = m_end - cur;
        for (int depth = 0; depth < kChainDepth && candidate >= 0 && best.length < kNiceLength; ++depth) {
            const qsizetype distance = p - candidate;
            if (distance > m_maxDistance)
                break;
            const uint8_t *c = m_data + candidate;
            if (best.length < available && c[best.length] == cur[best.length]) {
                const qsizetype length = commonLength(cur, c, m_end);
                if (length > best.length)
                    best = { length, distance };
            }
            candidate = m_prev[size_t(candidate & m_windowMask)];
        }
        if (best.length < kMinMatch)
            return {};
        return best;
    }

private:
    uint32_t hash(qsizetype p) const { return (loadU32(m_data + p) * 2654435761u) >> (32 - m_hashBits); }

    const uint8_t *m_data;
    const uint8_t *m_end;
    qsizetype m_maxDistance;
    int m_hashBits = 10;
    qsizetype m_windowMask = 0;
    int32_t *m_head;
    int32_t *m_prev;
};

} // namespace

void findSequences(const uint8_t *data, qsizetype size, qsizetype maxDistance, SequenceSink &sink)
{
    bool any = false;
    // Positions stay 32-bit in the tables: callers hand in at most 1 GiB at a time.
    Q_ASSERT(size <= (qsizetype(1) << 30));
    const qsizetype last = size - kMinMatch; // last position where a 4-byte hash can be read
    qsizetype anchor = 0;
    qsizetype repeat = 0;
    if (last > 0) {
        HashChains chains(data, size, maxDistance);
        qsizetype p = 1; // nothing to match at the very first byte
        chains.insert(0);
        while (p <= last) {
            Match best = chains.search(p, repeat);
            if (best.length == 0) {
                // The longer nothing matched, the bigger the step: incompressible stretches
                // are crossed quickly, while text with the odd unmatched byte is searched fully.
                p += 1 + ((p - anchor) >> 8);
                continue;
            }
            // Greedy: the match is taken where found. Looking one byte further for a longer
            // one saves about 2% of the output here but costs a fifth of the speed.
            sink.add({ p - anchor, best.length, best.distance });
            any = true;
            const qsizetype matchEnd = p + best.length;
            for (qsizetype q = p + 1; q < matchEnd && q <= last; ++q)
                chains.insert(q);
            p = anchor = matchEnd;
            repeat = best.distance;
        }
    }
    if (anchor < size || !any)
        sink.add({ size - anchor, 0, 0 });
}

} // namespace tessaly::lzfse
