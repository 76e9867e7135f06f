/*
 * Runs the LZFSE decoder and encoder against stored fixture streams, hand-built byte sequences and
 * generated input. The fixture loops pair each NAME.lzfse with the NAME.bin it must decode to.
 * Encoder tests send the output both to checkStreamStructure and to lzfseDecode, so a stream has
 * to satisfy two separate readers. The hand-made and patched streams then probe single header
 * fields and instructions, mixing accepted controls with rejected cases.
 */
#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"
#include "tests/Core/LzfseTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using tessaly::lzfseDecode;
using tessaly::lzfseEncode;
using tessaly::test::checkStreamStructure;
using tessaly::test::lzfseFixtureNames;
using tessaly::test::readLzfseFixture;

namespace {

// The cast comes before the shift, so the arithmetic is done in qsizetype: 64 << 20 is 67,108,864
// bytes.
constexpr qsizetype kGenerousLimit = qsizetype(64) << 20;

// Takes ints because a value such as 0xE5 in a braced list of signed char would be a narrowing
// error. Appending one char at a time also keeps zero bytes, where a plain C string would end at
// the first one.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(LzfseVectors, FixturesArePresent)
{
    // Guards against a silently empty loop below.
    EXPECT_EQ(lzfseFixtureNames(true).size(), 15);
    // Both counts are exact, so adding or removing a fixture means changing the number here too.
    EXPECT_EQ(lzfseFixtureNames(false).size(), 7);
}

TEST(LzfseVectors, EveryValidStreamDecodesExactly)
{
    for (const QString &name : lzfseFixtureNames(true)) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray expected = readLzfseFixture(name + QLatin1String(".bin"));
        const auto decoded = lzfseDecode(readLzfseFixture(name + QLatin1String(".lzfse")), kGenerousLimit);
        // Must be fatal, since the next line dereferences the result. It also ends the whole test,
        // so fixtures after a failing one are not tried.
        ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
        EXPECT_EQ(*decoded, expected);
    }
}

TEST(LzfseVectors, EveryBadStreamIsRejected)
{
    for (const QString &name : lzfseFixtureNames(false)) {
        SCOPED_TRACE(name.toStdString());
        const auto decoded = lzfseDecode(readLzfseFixture(name + QLatin1String(".lzfse")), kGenerousLimit);
        EXPECT_FALSE(decoded.ok());
    }
}

// Pins the limit from both sides: a limit equal to the output size is accepted, one byte less is
// refused.
TEST(LzfseVectors, OutputLimitIsExact)
{
    for (const QString &name : lzfseFixtureNames(true)) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray stream = readLzfseFixture(name + QLatin1String(".lzfse"));
        const qsizetype size = readLzfseFixture(name + QLatin1String(".bin")).size();
        EXPECT_TRUE(lzfseDecode(stream, size).ok());
        // An empty output has no smaller limit to try; size - 1 would be -1.
        if (size > 0) {
            const auto cut = lzfseDecode(stream, size - 1);
            ASSERT_FALSE(cut.ok());
            // Checking the text makes sure the limit caused the failure and not some other error.
            // Rewording that message in the decoder breaks this test.
            EXPECT_TRUE(cut.error().message.contains(QLatin1String("allowed size")));
        }
    }
}

TEST(LzfseVectors, EncoderOutputIsWellFormedAndRoundTrips)
{
    for (const QString &name : lzfseFixtureNames(true)) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray input = readLzfseFixture(name + QLatin1String(".bin"));
        const QByteArray reference = readLzfseFixture(name + QLatin1String(".lzfse"));
        const QByteArray encoded = lzfseEncode(input);
        const auto structure = checkStreamStructure(encoded);
        EXPECT_TRUE(structure.ok) << structure.problem.toStdString();
        EXPECT_EQ(structure.rawBytes, input.size());
        // The limit is the input's own size, so a stream that decodes to even one byte too many
        // fails here.
        const auto decoded = lzfseDecode(encoded, input.size());
        ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
        EXPECT_EQ(*decoded, input);
        // Compressed size stays within 1.5 times the reference encoder's.
        EXPECT_LE(encoded.size(), reference.size() * 3 / 2);
    }
}

TEST(LzfseVectors, EncoderPicksBlockKindsBySizeAndGain)
{
    const QByteArray random = readLzfseFixture(QStringLiteral("random-300000.bin"));
    const QByteArray text = readLzfseFixture(QStringLiteral("text-3000.bin"));
    const QByteArray mixed = readLzfseFixture(QStringLiteral("mixed-70000.bin"));
    // Size and content both decide. Text of 3000 bytes becomes LZVN while 3000 random bytes stay
    // raw, and the larger mixed input becomes v2 while 5000 random bytes stay raw. Empty input
    // still gets a raw block before the end marker.
    const struct {
        QByteArray input;
        QStringList blocks;
    } cases[] = {
        { QByteArray(), { QStringLiteral("raw"), QStringLiteral("end") } },
        { QByteArray("LZFSE-7"), { QStringLiteral("raw"), QStringLiteral("end") } },
        { text, { QStringLiteral("lzvn"), QStringLiteral("end") } },
        { random.left(3000), { QStringLiteral("raw"), QStringLiteral("end") } }, // LZVN would not pay
        { mixed, { QStringLiteral("v2"), QStringLiteral("end") } },
        { random.left(5000), { QStringLiteral("raw"), QStringLiteral("end") } }, // nor would LZFSE
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.size());
        const QByteArray encoded = lzfseEncode(c.input);
        EXPECT_EQ(checkStreamStructure(encoded).blocks, c.blocks);
        // The fallback is "x" and not an empty array because one input is empty: a failed decode
        // would otherwise compare equal to it.
        EXPECT_EQ(lzfseDecode(encoded, c.input.size()).valueOr(QByteArray("x")), c.input);
    }
}

TEST(LzfseVectors, LargeInputsSpanSeveralBlocks)
{
    // More than 10,000 matches or 40,000 literals need more blocks, with matches across them.
    QByteArray input = readLzfseFixture(QStringLiteral("mixed-200000.bin"));
    // A block holds at most 40,000 literals, so 90,000 bytes that hardly match anything must fill
    // at least one block by themselves. That is the block expected to come out raw.
    input += readLzfseFixture(QStringLiteral("random-300000.bin")).left(90000);
    // Repeats the start of the input after the random stretch, so compressible data follows the
    // raw part again.
    input += readLzfseFixture(QStringLiteral("mixed-200000.bin")).left(50000);
    const QByteArray encoded = lzfseEncode(input);
    const auto structure = checkStreamStructure(encoded);
    ASSERT_TRUE(structure.ok) << structure.problem.toStdString();
    EXPECT_GE(structure.blocks.count(QStringLiteral("v2")), 3);
    EXPECT_GE(structure.blocks.count(QStringLiteral("raw")), 1); // the random stretch
    EXPECT_EQ(lzfseDecode(encoded, input.size()).valueOr(QByteArray()), input);
}

// One hand-made stream and its expected fate. The output is compared only when accepted is true,
// so rejected cases leave it empty.
struct StreamCase {
    const char *what;
    QByteArray stream;
    bool accepted;
    QByteArray output;
};

TEST(LzfseDecoder, HandMadeStreams)
{
    const QByteArray end("bvx$");
    // A raw block is the magic, a 4-byte little-endian size and the bytes themselves; here size 2
    // and "ab". Several cases put it first to give later matches something to reach back to.
    const QByteArray rawAb = QByteArray("bvx-") + bytes({ 2, 0, 0, 0 }) + "ab";
    // Only the magic. Each case adds the decoded size and the payload size, 4 bytes each, so that
    // either can be made wrong.
    const QByteArray lzvnHead = QByteArray("bvxn");
    // The LZVN end marker takes 8 bytes and counts towards the payload size: "hello" needs 1
    // instruction byte + 5 literals + 8 = 14.
    const QByteArray eos = bytes({ 6, 0, 0, 0, 0, 0, 0, 0 });
    // In the "abcabca" case the raw block gives "ab" and the literal adds "c". The next
    // instruction copies 3 bytes from distance 3, giving "abcabc", and 0xF1 copies one more byte
    // at that same distance. The LZVN block therefore declares 1 + 3 + 1 = 5 bytes, with a payload
    // of 2 + 2 + 1 + 8 = 13.
    const StreamCase cases[] = {
        { "end marker alone", end, true, {} },
        { "bytes after the end are ignored", rawAb + end + "junk", true, "ab" },
        { "empty input", {}, false, {} },
        { "three bytes", "bvx", false, {} },
        { "raw block longer than the input", QByteArray("bvx-") + bytes({ 9, 0, 0, 0 }) + "ab" + end, false,
            {} },
        { "raw header cut", QByteArray("bvx-") + bytes({ 2, 0 }), false, {} },
        { "literal-only LZVN", lzvnHead + bytes({ 5, 0, 0, 0, 14, 0, 0, 0, 0xE5 }) + "hello" + eos + end,
            true, "hello" },
        { "LZVN of zero bytes", lzvnHead + bytes({ 0, 0, 0, 0, 8, 0, 0, 0 }) + eos + end, false, {} },
        { "LZVN byte after the end marker",
            lzvnHead + bytes({ 5, 0, 0, 0, 15, 0, 0, 0, 0xE5 }) + "hello" + eos + bytes({ 0 }) + end, false,
            {} },
        { "LZVN match-only with no previous distance",
            rawAb + lzvnHead + bytes({ 3, 0, 0, 0, 9, 0, 0, 0, 0xF3 }) + eos + end, false, {} },
        { "LZVN previous-distance match reaching the raw block",
            rawAb + lzvnHead + bytes({ 5, 0, 0, 0, 13, 0, 0, 0, 0xE1, 'c', 0x00, 0x03, 0xF1 }) + eos + end,
            true, "abcabca" },
        { "LZVN distance 0", rawAb + lzvnHead + bytes({ 3, 0, 0, 0, 10, 0, 0, 0, 0x00, 0x00 }) + eos + end,
            false, {} },
        { "LZVN distance beyond the output",
            rawAb + lzvnHead + bytes({ 3, 0, 0, 0, 10, 0, 0, 0, 0x00, 0x03 }) + eos + end, false, {} },
        { "LZVN instruction without a successor",
            lzvnHead + bytes({ 1, 0, 0, 0, 2, 0, 0, 0, 0xE1, 'a' }) + end, false, {} },
        { "LZVN end marker cut", lzvnHead + bytes({ 1, 0, 0, 0, 6, 0, 0, 0, 0xE1, 'a', 6, 0, 0, 0 }) + end,
            false, {} },
        { "unknown magic", QByteArray("bvx3") + end, false, {} },
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The longest accepted output is 7 bytes, so the limit of 1000 does not decide any
        // accepted case.
        const auto decoded = lzfseDecode(c.stream, 1000);
        ASSERT_EQ(decoded.ok(), c.accepted) << (decoded.ok() ? "" : decoded.error().message.toStdString());
        if (c.accepted) {
            EXPECT_EQ(*decoded, c.output);
        }
    }
}

// Patches a field of the zeros-5000 v2 block (header fields: see the block layout).
QByteArray patchedZeros(int byteOffset, uint8_t value)
{
    // Reads the fixture afresh on each call, so patches never add up and every case differs from
    // the good stream in one byte at most.
    QByteArray stream = readLzfseFixture(QStringLiteral("zeros-5000.lzfse"));
    stream[byteOffset] = char(value);
    return stream;
}

TEST(LzfseDecoder, RejectsInconsistentLzfseHeaders)
{
    // The first case writes back the value already there, which proves that the fixture and the
    // patching work before the others are expected to fail. The padding case differs from it only
    // in the top bit: 0x83 is 0x03 with 0x80 added.
    const struct {
        const char *what;
        QByteArray stream;
        bool accepted;
    } cases[] = {
        { "unchanged", patchedZeros(146, 0x03), true },
        { "literals used beyond the declared count", patchedZeros(8, 0), false }, // n_literals 0
        { "L start state out of range", patchedZeros(28, 0x40), false }, // l_state 64
        { "header size below 32", patchedZeros(24, 31), false },
        { "frequency tables with a spare byte", patchedZeros(24, 134), false },
        { "L/M/D padding bits not zero", patchedZeros(146, 0x83), false },
        { "first distance repeats a distance not yet set", patchedZeros(31, 0x00), false }, // d_state 0
        // Header size and payloads all 0: the walk over the block headers that sizes the
        // output stood still on it and never returned.
        { "a header that claims no length at all", QByteArray("bvx2") + QByteArray(28, '\0') + QByteArray("bvx$"),
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lzfseDecode(c.stream, 10000).ok(), c.accepted);
    }
}

} // namespace

TEST(LzfseDecoder, LzfseBlocksWithShortDistancesAndLongRuns)
{
    // Repeats at every distance from 1 to 40 with runs on both sides of the decoder's copy
    // chunks, between literal stretches of varied lengths, so that whole-chunk copies of
    // literals and of overlapping and non-overlapping matches all occur inside LZFSE blocks.
    std::mt19937 random(4096);
    QByteArray input;
    for (int distance = 1; distance <= 40; ++distance) {
        // Twelve runs at each of 40 distances make 480 rounds, and the runs alone come to 1921 *
        // 40 = 76,840 bytes.
        for (int run : { 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 250, 1500 }) {
            const int literals = int(random() % 40);
            // Adding distance bytes on top of the literals guarantees that the copy below has a
            // source, even in the first round with 0 literals.
            for (int i = 0; i < literals + distance; ++i)
                input.append(char(random()));
            // The size grows with each append, so a run longer than the distance reads bytes it
            // has just written: distance 2 and run 7 after "xy" add "xyxyxyx".
            for (int i = 0; i < run; ++i)
                input.append(input[input.size() - distance]);
        }
    }
    const QByteArray encoded = lzfseEncode(input);
    const auto structure = checkStreamStructure(encoded);
    ASSERT_TRUE(structure.ok) << structure.problem.toStdString();
    // Without a v2 block the round trip would pass without touching the LZFSE copy code.
    EXPECT_GE(structure.blocks.count(QStringLiteral("v2")), 1);
    EXPECT_EQ(lzfseDecode(encoded, input.size()).valueOr(QByteArray()), input);
}
