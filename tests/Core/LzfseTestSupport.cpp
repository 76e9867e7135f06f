/*
 * Finds and reads the LZFSE fixtures and checks the layout of an encoded stream without
 * decompressing it. checkStreamStructure walks the stream block by block: it picks a checker by
 * the four-byte magic, and the checker reports a problem or the position of the next block. Inside
 * a v2 block, sizes are validated before anything that relies on them is read. The byte and bit
 * helpers do no bounds checks of their own, so that order has to be kept.
 */
#include "tests/Core/LzfseTestSupport.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <vector>

namespace tessaly::test {

namespace {

QString fixtureDir()
{
    return QStringLiteral(TESSALY_FIXTURES_DIR "/lzfse");
}

// Reads a little-endian number from its last byte down: 34 12 gives 0x12, then 0x1234. The caller
// must have checked the size, and at most 8 bytes fit. The cast stops bytes above 0x7F from being
// sign-extended.
uint64_t le(const QByteArray &s, qsizetype at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + i]);
    return v;
}

// The width must stay below 64, since a shift by the full word size is undefined. Example:
// bits(0b101100, 2, 3) shifts to 0b1011 and keeps 0b011, which is 3.
uint64_t bits(uint64_t word, int from, int width)
{
    return (word >> from) & ((uint64_t(1) << width) - 1);
}

// Reads the prefix-coded frequencies bit by bit; returns the number of bits used, or -1.
int readFrequencies(const QByteArray &s, qsizetype from, qsizetype bytes, std::vector<int> &freq)
{
    qsizetype pos = 0;
    // Bits count from the lowest of each byte, so bit 9 is the second lowest of the second byte.
    // Past the end it gives -1, which take() turns into a failure.
    const auto bit = [&](qsizetype i) -> int {
        if (i >= bytes * 8)
            return -1;
        return (uint8_t(s[from + i / 8]) >> (i % 8)) & 1;
    };
    const auto take = [&](int width, int &value) {
        value = 0;
        for (int i = 0; i < width; ++i) {
            const int b = bit(pos + i);
            if (b < 0)
                return false;
            value |= b << i;
        }
        pos += width;
        return true;
    };
    freq.clear();
    // 360 is the total of the four tables, 20 + 20 + 64 + 256, which are stored back to back.
    while (freq.size() < 360) {
        int low2;
        if (!take(2, low2))
            return -1;
        int rest;
        if (low2 == 0) {
            freq.push_back(0);
        } else if (low2 == 2) {
            freq.push_back(1);
        } else {
            // Odd codes: the third bit tells 3-bit codes (x & 7 == 1 or 5) from longer ones.
            int third;
            if (!take(1, third))
                return -1;
            const int low3 = low2 | third << 2;
            if (low3 == 1) {
                freq.push_back(2);
            } else if (low3 == 5) {
                freq.push_back(3);
            } else if (low3 == 3) {
                if (!take(2, rest))
                    return -1;
                freq.push_back(4 + rest);
            } else { // low3 == 7
                // The fourth bit picks the range: clear means 4 more bits for 8 to 23, set means
                // 10 more bits for 24 to 1047. A clear bit followed by the value 5 gives 13.
                int fourth;
                if (!take(1, fourth))
                    return -1;
                if (!take(fourth ? 10 : 4, rest))
                    return -1;
                freq.push_back(fourth ? 24 + rest : 8 + rest);
            }
        }
    }
    return int(pos);
}

// bitsField runs from -7 to 0 and its negative is the number of unused high bits in the last byte.
// With -3, last >> 5 must be 0. An empty payload has no last byte to look at, so its field must be
// 0.
bool paddingIsZero(const QByteArray &s, qsizetype payloadEnd, qsizetype payloadBytes, int bitsField)
{
    if (payloadBytes == 0)
        return bitsField == 0;
    const int padding = -bitsField;
    const uint8_t last = uint8_t(s[payloadEnd - 1]);
    return padding == 0 || (last >> (8 - padding)) == 0;
}

QString checkV2(const QByteArray &s, qsizetype at, qsizetype &next, qint64 &raw)
{
    if (s.size() - at < 32)
        return QStringLiteral("v2 header cut short");
    raw = qint64(le(s, at + 4, 4));
    const uint64_t p0 = le(s, at + 8, 8), p1 = le(s, at + 16, 8), p2 = le(s, at + 24, 8);
    const uint64_t nLiterals = bits(p0, 0, 20), literalBytes = bits(p0, 20, 20), nMatches = bits(p0, 40, 20);
    // The header stores these as 0 to 7, so a stored 4 becomes -3, meaning three padding bits.
    const int literalBits = int(bits(p0, 60, 3)) - 7, lmdBits = int(bits(p1, 60, 3)) - 7;
    const uint64_t lmdBytes = bits(p1, 40, 20), headerSize = bits(p2, 0, 32);
    if (bits(p0, 63, 1) || bits(p1, 63, 1) || bits(p2, 62, 2))
        return QStringLiteral("unused header bits set");
    if (nLiterals % 4 != 0 || nLiterals > 40000 || nMatches == 0 || nMatches > 10000)
        return QStringLiteral("literal or match count out of range");
    if (bits(p2, 32, 10) >= 64 || bits(p2, 42, 10) >= 64 || bits(p2, 52, 10) >= 256)
        return QStringLiteral("start state out of range");
    // Each of the 360 frequencies takes at least 2 bits, which makes 720 bits or 90 bytes after
    // the 32 fixed ones. The sum cannot overflow, as its parts are 32 and 20 bits wide.
    if (headerSize < 32 + 90 || qsizetype(headerSize + literalBytes + lmdBytes) > s.size() - at)
        return QStringLiteral("block sizes out of range");
    std::vector<int> freq;
    const int used = readFrequencies(s, at + 32, qsizetype(headerSize) - 32, freq);
    // The tables must fill the header to the byte: 721 bits need 91 bytes, and a spare byte is an
    // error.
    if (used < 0 || uint64_t((used + 7) / 8) != headerSize - 32)
        return QStringLiteral("frequency tables not coded exactly");
    // The frequencies of a table share out its states, so they must add up to exactly that number.
    // first moves on to where the next table starts.
    const int sizes[4] = { 20, 20, 64, 256 }, states[4] = { 64, 64, 256, 1024 };
    int first = 0;
    for (int t = 0; t < 4; ++t) {
        int sum = 0;
        for (int i = 0; i < sizes[t]; ++i)
            sum += freq[size_t(first + i)];
        if (sum != states[t])
            return QStringLiteral("frequency table %1 sums to %2").arg(t).arg(sum);
        first += sizes[t];
    }
    const qsizetype literalStart = at + qsizetype(headerSize);
    const qsizetype lmdStart = literalStart + qsizetype(literalBytes);
    // The literals end where the L/M/D data starts, so lmdStart serves as the end of the first
    // payload.
    if (!paddingIsZero(s, lmdStart, qsizetype(literalBytes), literalBits)
        || !paddingIsZero(s, lmdStart + qsizetype(lmdBytes), qsizetype(lmdBytes), lmdBits))
        return QStringLiteral("padding bits not zero");
    if (lmdBytes < 8 || s.mid(lmdStart, 8) != QByteArray(8, '\0'))
        return QStringLiteral("L/M/D stream does not start with 8 zero bytes");
    next = lmdStart + qsizetype(lmdBytes);
    return {};
}

QString checkLzvn(const QByteArray &s, qsizetype at, qsizetype &next, qint64 &raw)
{
    if (s.size() - at < 12)
        return QStringLiteral("LZVN header cut short");
    raw = qint64(le(s, at + 4, 4));
    const qsizetype payload = qsizetype(le(s, at + 8, 4));
    // The remaining size is found by subtraction, which cannot go negative after the 12-byte check
    // above.
    if (raw == 0 || payload < 8 || payload > s.size() - at - 12)
        return QStringLiteral("LZVN sizes out of range");
    // The marker takes the last 8 bytes of the payload, and only its first byte is compared.
    if (uint8_t(s[at + 12 + payload - 8]) != 0x06)
        return QStringLiteral("LZVN payload does not end with the end marker");
    next = at + 12 + payload;
    return {};
}

} // namespace

QByteArray readLzfseFixture(const QString &fileName)
{
    QFile file(fixtureDir() + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList lzfseFixtureNames(bool valid)
{
    QStringList names;
    const QStringList files
        = QDir(fixtureDir()).entryList({ QStringLiteral("*.lzfse") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString name = file.chopped(6);
        // The comparison works for both kinds: with valid set it keeps names without the "bad-"
        // prefix, otherwise those with it.
        if (name.startsWith(QLatin1String("bad-")) != valid)
            names.append(name);
    }
    return names;
}

// ok becomes true only at an end block that is also the last thing in the stream. A block that
// passes moves the position on by at least 8 bytes, so the loop ends.
StreamStructure checkStreamStructure(const QByteArray &s)
{
    StreamStructure result;
    qsizetype at = 0;
    for (;;) {
        if (s.size() - at < 4) {
            result.problem = QStringLiteral("no end-of-stream block");
            return result;
        }
        const QByteArray magic = s.mid(at, 4);
        qint64 raw = 0;
        qsizetype next = 0;
        QString problem;
        if (magic == "bvx$") {
            result.blocks.append(QStringLiteral("end"));
            result.ok = at + 4 == s.size();
            if (!result.ok)
                result.problem = QStringLiteral("bytes after the end-of-stream block");
            return result;
        } else if (magic == "bvx-") {
            if (s.size() - at < 8 || qint64(le(s, at + 4, 4)) > s.size() - at - 8) {
                problem = QStringLiteral("raw block cut short");
            } else {
                raw = qint64(le(s, at + 4, 4));
                next = at + 8 + qsizetype(raw);
            }
            // The kind is recorded even if the block is bad, so the list then ends with the block
            // that failed.
            result.blocks.append(QStringLiteral("raw"));
        } else if (magic == "bvxn") {
            problem = checkLzvn(s, at, next, raw);
            result.blocks.append(QStringLiteral("lzvn"));
        } else if (magic == "bvx2") {
            problem = checkV2(s, at, next, raw);
            result.blocks.append(QStringLiteral("v2"));
        } else {
            problem = QStringLiteral("unexpected magic");
        }
        if (!problem.isEmpty()) {
            result.problem = QStringLiteral("block at %1: %2").arg(at).arg(problem);
            return result;
        }
        // Only blocks that passed are counted, and the sizes are those their headers claim.
        result.rawBytes += raw;
        at = next;
    }
}

} // namespace tessaly::test
