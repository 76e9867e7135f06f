// Randomized robustness tests of the LZFSE codec: mutated reference streams and random bytes
// must never crash the decoder or make it exceed its output limit, and random inputs must
// survive an encode/decode round trip. The sanitized test build runs these under
// AddressSanitizer and UndefinedBehaviorSanitizer. The default run is short; set
// TESSALY_FUZZ_ITERATIONS (and TESSALY_FUZZ_SEED) for longer or different runs.

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"
#include "tests/Core/LzfseTestSupport.h"
#include "tests/support/FuzzSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using tessaly::lzfseDecode;
using tessaly::lzfseEncode;

namespace {

using Random = tessaly::test::FuzzRandom;

int iterations(int fallback)
{
    return tessaly::test::fuzzIterations(fallback);
}

uint64_t seed()
{
    return tessaly::test::fuzzSeed(0x4C5A4653u);
}

void mutate(QByteArray &s, Random &rng)
{
    const int kind = int(rng.below(7));
    if (s.isEmpty()) {
        s.append(char(rng.byte()));
        return;
    }
    const qsizetype at = rng.below(s.size());
    switch (kind) {
    case 0: // flip one bit
        s[at] = char(uint8_t(s[at]) ^ (1u << rng.below(8)));
        break;
    case 1: // overwrite a byte
        s[at] = char(rng.byte());
        break;
    case 2: // an extreme value, good at hitting count and length limits
        s[at] = char(rng.chance(50) ? 0xFF : 0x00);
        break;
    case 3: // cut the stream
        s.truncate(at);
        break;
    case 4: // insert random bytes
        for (qsizetype n = rng.below(8) + 1; n > 0; --n)
            s.insert(rng.below(s.size() + 1), char(rng.byte()));
        break;
    case 5: // delete a run
        s.remove(at, rng.below(16) + 1);
        break;
    default: // duplicate a run (repeats block headers and instructions)
        s.insert(at, s.mid(rng.below(s.size()), rng.below(64) + 1));
        break;
    }
}

void expectBounded(const QByteArray &stream, qsizetype limit)
{
    const auto decoded = lzfseDecode(stream, limit);
    if (decoded.ok()) {
        EXPECT_LE(decoded->size(), limit);
    }
}

TEST(LzfseFuzz, MutatedReferenceStreamsNeverCrash)
{
    std::vector<std::pair<QByteArray, qsizetype>> streams;
    for (bool valid : { true, false }) {
        for (const QString &name : tessaly::test::lzfseFixtureNames(valid)) {
            const qsizetype size
                = valid ? tessaly::test::readLzfseFixture(name + QLatin1String(".bin")).size() : 65536;
            streams.emplace_back(tessaly::test::readLzfseFixture(name + QLatin1String(".lzfse")), size);
        }
    }
    ASSERT_FALSE(streams.empty());
    Random rng(seed());
    const int rounds = iterations(1500);
    for (int i = 0; i < rounds; ++i) {
        const auto &[original, size] = streams[size_t(rng.below(qsizetype(streams.size())))];
        QByteArray stream = original;
        for (qsizetype n = rng.below(4) + 1; n > 0; --n)
            mutate(stream, rng);
        // Mostly the natural limit, sometimes a tight one to exercise the cut-off.
        const qsizetype limit = rng.chance(80) ? size + 4096 : rng.below(size + 1);
        expectBounded(stream, limit);
    }
}

TEST(LzfseFuzz, RandomBytesNeverCrash)
{
    static const char *const kMagics[] = { "bvx-", "bvxn", "bvx1", "bvx2", "bvx$" };
    Random rng(seed() + 1);
    const int rounds = iterations(1500);
    for (int i = 0; i < rounds; ++i) {
        QByteArray stream;
        // A real magic in front gets past the first check and into the block parsers.
        if (rng.chance(80))
            stream.append(kMagics[rng.below(5)]);
        const qsizetype length = rng.chance(90) ? rng.below(64) : rng.below(2000);
        for (qsizetype n = 0; n < length; ++n)
            stream.append(char(rng.chance(30) ? 0 : rng.byte()));
        expectBounded(stream, 1 << 20);
    }
}

// Inputs with structure an LZ coder reacts to: runs, repeats at many distances, text-like
// bytes, and incompressible stretches.
QByteArray randomInput(Random &rng)
{
    const qsizetype length = rng.chance(70) ? rng.below(6000) : rng.below(150000);
    QByteArray out;
    out.reserve(length);
    while (out.size() < length) {
        const qsizetype piece = std::min<qsizetype>(length - out.size(), rng.below(400) + 1);
        switch (rng.below(4)) {
        case 0:
            for (qsizetype n = 0; n < piece; ++n)
                out.append(char(rng.byte()));
            break;
        case 1:
            out.append(QByteArray(piece, char(rng.byte())));
            break;
        case 2:
            for (qsizetype n = 0; n < piece; ++n)
                out.append(char('a' + rng.below(4)));
            break;
        default:
            if (out.isEmpty())
                break;
            const qsizetype distance = rng.below(out.size()) + 1;
            for (qsizetype n = 0; n < piece; ++n)
                out.append(out[out.size() - distance]);
            break;
        }
    }
    return out;
}

TEST(LzfseFuzz, RandomInputsRoundTrip)
{
    Random rng(seed() + 2);
    const int rounds = std::max(1, iterations(1500) / 10);
    for (int i = 0; i < rounds; ++i) {
        const QByteArray input = randomInput(rng);
        const QByteArray encoded = lzfseEncode(input);
        const auto structure = tessaly::test::checkStreamStructure(encoded);
        ASSERT_TRUE(structure.ok) << "input " << i << ": " << structure.problem.toStdString();
        const auto decoded = lzfseDecode(encoded, input.size());
        ASSERT_TRUE(decoded.ok()) << "input " << i << ": " << decoded.error().message.toStdString();
        ASSERT_EQ(*decoded, input) << "input " << i;
        // A mutated copy of our own output must not crash the decoder either.
        QByteArray damaged = encoded;
        mutate(damaged, rng);
        expectBounded(damaged, input.size() + 1024);
    }
}

} // namespace
