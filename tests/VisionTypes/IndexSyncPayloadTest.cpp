/*
 * Exercises the index payload from its compressed binary property list form through to the ranking
 * of two payloads. Round trips start from two sample payloads, one with the optional fields set
 * and one without. The refusal cases for missing or mistyped keys unpack the encoded bytes with
 * libplist, edit the tree, compress it again and hand the result to decode. The remaining tests
 * cover how recognition quality packs into one 64-bit integer, how that integer and a time decide
 * which of two payloads ranks above the other, and which storage tier a byte count falls into.
 */
#include "VisionTypes/IndexSyncPayload.h"

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <limits>
#include <memory>

using tessaly::IndexSyncPayload;
using tessaly::OCRLine;
using tessaly::Rect;
using Quality = IndexSyncPayload::Quality;
using Tier = IndexSyncPayload::StorageTier;

namespace {

// Fills the ten optional fields as well as the six required ones, so the encoded dictionary has 16
// keys. Tests that spoil one key start from here, because the other 15 stay valid and the refusal
// can be put down to the edit.
IndexSyncPayload fullPayload()
{
    QByteArray print(1536, '\0');
    // Since 7 shares no factor with 256, the low byte of i * 7 runs through all 256 values before
    // it repeats. The print therefore holds zero bytes and bytes above 127, which a copy treating
    // it as text would cut short or change.
    for (int i = 0; i < print.size(); ++i)
        print[i] = char(i * 7);
    // The embedding bytes need their explicit length of 4: the second byte is zero, and without
    // the length QByteArray would stop after the first.
    return IndexSyncPayload(1, QStringLiteral("Total 42,00 €\nRechnung"),
        { OCRLine(QStringLiteral("Total 42,00 €"), Rect { 0.1, 0.2, 0.5, 0.05 }, 0.9f),
            OCRLine(QStringLiteral("Rechnung"), Rect { 0, 0.8, 0.25, 0.1 }, 1.0f) },
        std::vector<QString> { QStringLiteral("document"), QStringLiteral("receipt") },
        Rect { 0.05, 0.1, 0.9, 0.75 }, 0.625, print, 3, QByteArray("\x01\x00\xff\x7f", 4), 2,
        QStringLiteral("de"), QStringLiteral("[{\"rows\":[[\"a\",\"b\"]]}]"), QStringLiteral("[]"), 26, true,
        QStringLiteral("accurate"));
}

// Leaves the optional fields as the default constructor sets them. The null text compares equal to
// an empty string in Qt, so the round trip holds whichever of the two decode yields.
IndexSyncPayload minimalPayload()
{
    IndexSyncPayload p;
    p.version = 1;
    p.ocrText = QString();
    p.osMajorVersion = 15;
    p.appleIntelligenceAvailable = false;
    p.ocrRecognitionLevel = QStringLiteral("fast");
    return p;
}

// plist_free releases a node with its whole subtree, so only the root may be owned this way. Nodes
// fetched from a dictionary or array are borrowed and stay valid as long as the root does.
struct PlistFree {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Returns null both when decompression fails and when the plain bytes do not parse, since root
// then stays null.
PlistPtr plistOf(const QByteArray &compressed)
{
    // The output limit is 1 << 26 = 67108864 bytes, or 64 MiB.
    const auto plain = tessaly::lzfseDecode(compressed, 1 << 26);
    if (!plain)
        return nullptr;
    plist_t root = nullptr;
    plist_from_bin(plain->constData(), uint32_t(plain->size()), &root);
    return PlistPtr(root);
}

// Borrows root; the caller still has to free it.
QByteArray compressedPlist(plist_t root)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // This constructor copies the bytes, so the libplist buffer can be released before
    // compressing.
    QByteArray plain(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return tessaly::lzfseEncode(plain);
}

// The wire form of a payload after an edit of its property list.
QByteArray edited(const IndexSyncPayload &payload, const std::function<void(plist_t)> &edit)
{
    // The payload must be one that encodes, as the result is dereferenced directly. The edit
    // callback works on a borrowed root and must not free it; nodes it inserts become part of the
    // tree and are freed with it.
    PlistPtr root = plistOf(*payload.encodeCompressed());
    edit(root.get());
    return compressedPlist(root.get());
}

TEST(IndexSyncPayload, RoundTripsWithAndWithoutOptionalFields)
{
    for (const IndexSyncPayload &payload : { fullPayload(), minimalPayload() }) {
        const std::optional<QByteArray> wire = payload.encodeCompressed();
        ASSERT_TRUE(wire.has_value());
        const std::optional<IndexSyncPayload> back = IndexSyncPayload::decode(*wire);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, payload);
        // Guards against a decode that returns a default payload and an equality operator that
        // accepts everything.
        EXPECT_FALSE(*back == IndexSyncPayload());
    }
}

TEST(IndexSyncPayload, WireFormUsesPropertyListTypesAndOmitsAbsentKeys)
{
    PlistPtr full = plistOf(*fullPayload().encodeCompressed());
    ASSERT_TRUE(full);
    // For a missing key the lookup gives null and the node type is PLIST_NONE, so the expectation
    // fails instead of crashing.
    const auto type
        = [&](plist_t node, const char *key) { return plist_get_node_type(plist_dict_get_item(node, key)); };
    EXPECT_EQ(plist_dict_get_size(full.get()), 16u);
    EXPECT_EQ(type(full.get(), "version"), PLIST_UINT);
    EXPECT_EQ(type(full.get(), "appleIntelligenceAvailable"), PLIST_BOOLEAN);
    EXPECT_EQ(type(full.get(), "featurePrint"), PLIST_DATA);
    EXPECT_EQ(type(full.get(), "sentenceEmbedding"), PLIST_DATA);
    EXPECT_EQ(type(full.get(), "aestheticsScore"), PLIST_REAL);
    EXPECT_EQ(type(full.get(), "tablesJSON"), PLIST_STRING);
    plist_t line = plist_array_get_item(plist_dict_get_item(full.get(), "ocrLines"), 0);
    EXPECT_EQ(type(line, "confidence"), PLIST_REAL);
    // A rectangle is [[x, y], [width, height]] of reals.
    plist_t box = plist_dict_get_item(line, "boundingBox");
    ASSERT_EQ(plist_array_get_size(box), 2u);
    // Element 0 of the box is the origin and element 1 the size, so the width is the first number
    // of the second pair. For the first line, with Rect { 0.1, 0.2, 0.5, 0.05 }, that is 0.5,
    // which binary floating point holds exactly, so plain equality works.
    plist_t size = plist_array_get_item(box, 1);
    ASSERT_EQ(plist_array_get_size(size), 2u);
    double width = 0;
    plist_get_real_val(plist_array_get_item(size, 0), &width);
    EXPECT_EQ(width, 0.5);

    // The six keys left are the required ones; the empty line list is still written as a key,
    // while unset optional fields leave no key at all.
    PlistPtr minimal = plistOf(*minimalPayload().encodeCompressed());
    EXPECT_EQ(plist_dict_get_size(minimal.get()), 6u);
    EXPECT_EQ(plist_dict_get_item(minimal.get(), "tags"), nullptr);
    EXPECT_EQ(plist_dict_get_item(minimal.get(), "featurePrint"), nullptr);
}

// The check has an upper bound only: 0 and -1 decode and keep their value, while 2 is refused.
// Encoding does not stand in the way of a higher version; the refusal happens on reading.
TEST(IndexSyncPayload, VersionsAboveCurrentAreRefused)
{
    const struct {
        int64_t version;
        bool accepted;
    } cases[] = { { 2, false }, { 1000, false }, { 1, true }, { 0, true }, { -1, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        IndexSyncPayload payload = fullPayload();
        payload.version = c.version;
        const auto back = IndexSyncPayload::decode(*payload.encodeCompressed());
        EXPECT_EQ(back.has_value(), c.accepted);
        if (back) {
            EXPECT_EQ(back->version, c.version);
        }
    }
}

// A reader that took integers as unsigned would turn -5 into 18446744073709551611. The two
// revisions sit at the ends of the 64-bit signed range, where a detour through double would lose
// digits. Comparing the optional with the payload also fails if decode returns nothing.
TEST(IndexSyncPayload, NegativeIntegersSurviveTheWire)
{
    IndexSyncPayload payload = fullPayload();
    payload.osMajorVersion = -5;
    payload.featurePrintRevision = std::numeric_limits<int64_t>::min();
    payload.embeddingRevision = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(IndexSyncPayload::decode(*payload.encodeCompressed()), payload);
}

TEST(IndexSyncPayload, RefusesWhatIsNotACompressedPayload)
{
    // Builds the bytes decode would see after decompression, so that the missing compression is
    // the sole reason for refusal.
    char *bytes = nullptr;
    uint32_t length = 0;
    PlistPtr root = plistOf(*fullPayload().encodeCompressed());
    plist_to_bin(root.get(), &bytes, &length);
    const QByteArray plainPlist(bytes, qsizetype(length));
    plist_to_bin_free(bytes);

    QFile sample(QStringLiteral(TESSALY_FIXTURES_DIR "/lzfse/plist-10k.lzfse"));
    // Opening must succeed, because an unopened file would read as empty and be refused for the
    // wrong reason.
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const struct {
        const char *what;
        QByteArray wire;
    } cases[] = {
        { "a property list that is not compressed", plainPlist },
        { "compressed bytes that are not a property list",
            tessaly::lzfseEncode("not a property list at all") },
        { "a compressed property list of another shape", sample.readAll() },
        { "a compressed array instead of a dictionary", compressedPlist(PlistPtr(plist_new_array()).get()) },
        { "nothing", QByteArray() },
        { "a damaged stream", fullPayload().encodeCompressed()->left(40) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IndexSyncPayload::decode(c.wire).has_value());
    }
}

TEST(IndexSyncPayload, MissingRequiredKeyOrWrongTypeIsRefused)
{
    const char *required[] = { "version", "ocrText", "ocrLines", "osMajorVersion",
        "appleIntelligenceAvailable", "ocrRecognitionLevel" };
    for (const char *key : required) {
        SCOPED_TRACE(key);
        const QByteArray wire
            = edited(fullPayload(), [key](plist_t root) { plist_dict_remove_item(root, key); });
        EXPECT_FALSE(IndexSyncPayload::decode(wire).has_value());
    }
    // Factories are used instead of nodes because plist_dict_set_item takes ownership: a node
    // inserted into one tree is freed with that tree. The cases show that values are not converted
    // (the integer 1 is no boolean) and that an optional key, which may be absent, still spoils
    // the payload when it is present with the wrong type.
    const struct {
        const char *key;
        std::function<plist_t()> value;
    } wrongTypes[] = {
        { "version", [] { return plist_new_string("1"); } },
        { "appleIntelligenceAvailable", [] { return plist_new_uint(1); } },
        { "featurePrint", [] { return plist_new_string("AAAA"); } },
        { "tags", [] { return plist_new_string("document"); } },
        { "salientRect", [] { return plist_new_real(1); } },
    };
    for (const auto &c : wrongTypes) {
        SCOPED_TRACE(c.key);
        const QByteArray wire
            = edited(fullPayload(), [&c](plist_t root) { plist_dict_set_item(root, c.key, c.value()); });
        EXPECT_FALSE(IndexSyncPayload::decode(wire).has_value());
    }
    // Unknown keys are ignored.
    const QByteArray extra = edited(
        fullPayload(), [](plist_t root) { plist_dict_set_item(root, "addedLater", plist_new_data("x", 1)); });
    EXPECT_EQ(IndexSyncPayload::decode(extra), fullPayload());
}

TEST(IndexSyncPayload, DecompressionStopsAt64MiB)
{
    // Zero bytes compress to almost nothing, so a small wire payload can claim any size.
    IndexSyncPayload payload = minimalPayload();
    // The 4096 bytes of slack leave room for the other fields and the property list's own
    // structure, keeping the total under the limit.
    payload.featurePrint = QByteArray(IndexSyncPayload::maxDecompressedBytes - 4096, '\0');
    const std::optional<QByteArray> fits = payload.encodeCompressed();
    ASSERT_TRUE(fits.has_value());
    EXPECT_LT(fits->size(), IndexSyncPayload::inlineByteLimit);
    EXPECT_TRUE(IndexSyncPayload::decode(*fits).has_value());

    // Here the print alone reaches the limit, so the surrounding structure pushes the total over
    // it. Encoding still succeeds; decode is what refuses.
    payload.featurePrint = QByteArray(IndexSyncPayload::maxDecompressedBytes, '\0');
    EXPECT_FALSE(IndexSyncPayload::decode(*payload.encodeCompressed()).has_value());
}

TEST(IndexSyncPayloadQuality, PacksAndUnpacks)
{
    // The major version is counted in units of 2^32, the language model flag is bit 16 (65536),
    // and the level code sits at the bottom: 2 for accurate, 1 for fast, 0 for other text. Version
    // 26 with the flag and accurate gives 111669149696 + 65536 + 2 = 111669215234.
    const int64_t gig = int64_t(1) << 32;
    // Input and unpacked value are listed separately because packing loses unrecognised levels:
    // "Accurate" with a capital packs as 0 and comes back as "unknown". The last case uses 2^30 -
    // 1, whose bits end at 61, just below the forced-fresh bit 62.
    const struct {
        Quality quality;
        int64_t packed;
        Quality unpacked;
    } cases[] = {
        { { 26, true, QStringLiteral("accurate") }, 26 * gig + 65536 + 2,
            { 26, true, QStringLiteral("accurate") } },
        { { 15, false, QStringLiteral("fast") }, 15 * gig + 1, { 15, false, QStringLiteral("fast") } },
        { { 15, false, QStringLiteral("Accurate") }, 15 * gig, { 15, false, QStringLiteral("unknown") } },
        { { 0, true, QString() }, 65536, { 0, true, QStringLiteral("unknown") } },
        { { (int64_t(1) << 30) - 1, false, QStringLiteral("fast") }, ((int64_t(1) << 30) - 1) * gig + 1,
            { (int64_t(1) << 30) - 1, false, QStringLiteral("fast") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(c.quality.packed(), c.packed);
        EXPECT_EQ(Quality::fromPacked(c.packed), c.unpacked);
    }
    // Unknown level codes, stray bits 17-31 and the forced-fresh bit do not change the reading.
    EXPECT_EQ(Quality::fromPacked(26 * gig + 7).ocrRecognitionLevel, QStringLiteral("unknown"));
    EXPECT_EQ(Quality::fromPacked(26 * gig + (int64_t(1) << 20) + 2),
        Quality(26, false, QStringLiteral("accurate")));
    const int64_t flagged = Quality::settingForcedFreshFlag(26 * gig + 65536 + 1);
    EXPECT_EQ(Quality::fromPacked(flagged), Quality(26, true, QStringLiteral("fast")));
    EXPECT_EQ(fullPayload().quality(), Quality(26, true, QStringLiteral("accurate")));
}

TEST(IndexSyncPayloadQuality, ForcedFreshFlagHelpers)
{
    const int64_t packed = Quality(26, true, QStringLiteral("accurate")).packed();
    EXPECT_EQ(Quality::forcedFreshFlag, int64_t(0x4000000000000000));
    EXPECT_FALSE(Quality::hasForcedFreshFlag(packed));
    // Setting a clear bit equals adding its value. Setting it again must change nothing, which an
    // addition would not guarantee, and clearing it restores the original packed number.
    const int64_t flagged = Quality::settingForcedFreshFlag(packed);
    EXPECT_TRUE(Quality::hasForcedFreshFlag(flagged));
    EXPECT_EQ(flagged, packed + Quality::forcedFreshFlag);
    EXPECT_EQ(Quality::settingForcedFreshFlag(flagged), flagged);
    EXPECT_EQ(Quality::clearingForcedFreshFlag(flagged), packed);
    EXPECT_EQ(Quality::clearingForcedFreshFlag(packed), packed);
}

// Fields count in the order version, language model, level, with other levels below fast and fast
// below accurate.
TEST(IndexSyncPayloadQuality, Order)
{
    const Quality v15accurate(15, false, QStringLiteral("accurate"));
    const Quality v26fast(26, false, QStringLiteral("fast"));
    const Quality v26aiFast(26, true, QStringLiteral("fast"));
    const Quality v26accurate(26, false, QStringLiteral("accurate"));
    const Quality v26other(26, false, QStringLiteral("other"));
    const Quality v26another(26, false, QStringLiteral("another"));
    EXPECT_LT(v15accurate, v26fast);
    EXPECT_LT(v26accurate, v26aiFast); // the language model counts before the level
    EXPECT_LT(v26fast, v26accurate);
    EXPECT_LT(v26other, v26fast);
    EXPECT_GT(v26aiFast, v26accurate);
    EXPECT_LE(v26fast, v26fast);
    EXPECT_GE(v26fast, v26fast);
    // Two non-standard levels: neither is less, yet they differ as text.
    EXPECT_FALSE(v26other < v26another);
    EXPECT_FALSE(v26another < v26other);
    EXPECT_NE(v26other, v26another);
    // Packed values order the same way.
    EXPECT_LT(v15accurate.packed(), v26fast.packed());
    // The packed layout gives the same result because bit 16 outweighs the level code: 65536 + 1
    // for the flag with fast is more than 2 for accurate without it.
    EXPECT_LT(v26accurate.packed(), v26aiFast.packed());
}

// The result says whether A ranks strictly above B, so identical keys give false. With neither
// side marked, quality decides and time breaks a tie. Once either side carries the forced-fresh
// flag, time decides first, and at equal times a marked payload beats an unmarked one. For
// example, mark(poor) at 10 ranks above good at 5, though unmarked poor at 10 does not.
TEST(IndexSyncPayloadRanking, CompareKeys)
{
    const int64_t good = Quality(26, true, QStringLiteral("accurate")).packed();
    const int64_t poor = Quality(15, false, QStringLiteral("fast")).packed();
    const auto mark = Quality::settingForcedFreshFlag;
    const struct {
        const char *what;
        int64_t qA, tA, qB, tB;
        bool aAbove;
    } cases[] = {
        { "unmarked, equal quality and time", good, 10, good, 10, false },
        { "unmarked, equal quality, newer", good, 10, good, 5, true },
        { "unmarked, equal quality, older", good, 5, good, 10, false },
        { "unmarked, better quality, older", good, 5, poor, 10, true },
        { "unmarked, poorer quality, newer", poor, 10, good, 5, false },
        { "marked newer over better unmarked", mark(poor), 10, good, 5, true },
        { "marked older under better unmarked newer", mark(poor), 5, good, 10, false },
        { "unmarked newer better over marked older", good, 10, mark(poor), 5, true },
        { "unmarked newer poorer under marked older", poor, 10, mark(good), 5, false },
        { "unmarked newer equal over marked older", good, 10, mark(good), 5, true },
        { "marked over unmarked of the same time", mark(poor), 7, good, 7, true },
        { "unmarked under marked of the same time", good, 7, mark(poor), 7, false },
        { "both marked, same time", mark(good), 7, mark(good), 7, false },
        { "older better under newer marked", good, 5, mark(poor), 10, false },
        { "both marked, newer poorer", mark(poor), 10, mark(good), 5, true },
        { "both marked, older better", mark(good), 5, mark(poor), 10, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tessaly::compareIndexPayloadKeys(c.qA, c.tA, c.qB, c.tB), c.aAbove);
    }
}

// Both limits are inclusive: 65536 bytes (64 KiB) are still inline and 10485760 bytes (10 MiB)
// still an asset, and one byte more moves to the next tier.
TEST(IndexSyncPayloadTier, Boundaries)
{
    const struct {
        qint64 bytes;
        Tier tier;
    } cases[] = {
        { 0, Tier::inline_ },
        { 65536, Tier::inline_ },
        { 65537, Tier::asset },
        { 10485760, Tier::asset },
        { 10485761, Tier::tooLarge },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(IndexSyncPayload::storageTier(c.bytes), c.tier);
    }
}

} // namespace
