// Randomized robustness tests of the payload decoder: valid payloads with their property list
// mutated where it matters (references, counts, markers, the offset table, the trailer),
// random graphs of containers (deep, shared, cyclic), and plain byte damage. Decoding must
// never crash, read out of bounds or run away; what decodes must survive a round trip. The
// sanitized test build runs these under AddressSanitizer and UndefinedBehaviorSanitizer. The
// default run is short; set TESSALY_FUZZ_ITERATIONS (and TESSALY_FUZZ_SEED) for longer runs.

#include "VisionTypes/BinaryPropertyList.h"
#include "VisionTypes/IndexSyncPayload.h"

#include "Core/LzfseDecoder.h"
#include "Core/LzfseEncoder.h"
#include "tests/VisionTypes/BinaryPlistBuilder.h"
#include "tests/support/FuzzSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

using tessaly::BinaryPropertyList;
using tessaly::IndexSyncPayload;
using tessaly::OCRLine;
using tessaly::Rect;
using tessaly::test::PayloadPlistBuilder;

namespace {

using Random = tessaly::test::FuzzRandom;

int iterations(int fallback)
{
    return tessaly::test::fuzzIterations(fallback);
}

uint64_t seed()
{
    return tessaly::test::fuzzSeed(0x42504C53u);
}

IndexSyncPayload samplePayload()
{
    std::vector<OCRLine> lines;
    for (int i = 0; i < 6; ++i)
        lines.emplace_back(QStringLiteral("line %1").arg(i), Rect { 0.1, 0.1 * i, 0.5, 0.05 }, 0.5f);
    return IndexSyncPayload(1, QStringLiteral("line 0\nline 1"), lines,
        std::vector<QString> { QStringLiteral("document"), QStringLiteral("receipt") }, Rect { 0, 0, 1, 1 }, 0.5,
        QByteArray(64, 'p'), 3, QByteArray(32, 'e'), 2, QStringLiteral("en"), QStringLiteral("[]"),
        QStringLiteral("[]"), 26, true, QStringLiteral("accurate"));
}

QByteArray plainPlist(const IndexSyncPayload &payload)
{
    return *tessaly::lzfseDecode(*payload.encodeCompressed(), 1 << 20);
}

// Positions of the parts a structure-aware mutation aims at.
struct Layout {
    std::vector<qsizetype> markers; // first byte of each object
    std::vector<std::pair<qsizetype, int>> references; // reference slots and their size
    qsizetype offsetTable = 0;
    int offsetSize = 1;
    uint64_t objectCount = 0;
};

Layout layoutOf(const QByteArray &plist)
{
    Layout layout;
    const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(plist);
    if (!list)
        return layout;
    layout.objectCount = list->objectCount();
    const int referenceSize = uint8_t(plist[plist.size() - 25]);
    layout.offsetTable = qsizetype(qFromBigEndian<quint64>(plist.constData() + plist.size() - 8));
    for (uint64_t i = 0; i < list->objectCount(); ++i) {
        const BinaryPropertyList::Object object = list->object(i);
        if (object.isContainer()) {
            const qsizetype start = object.bytes.data() - plist.constData();
            for (qsizetype at = start; at < start + object.bytes.size(); at += referenceSize)
                layout.references.emplace_back(at, referenceSize);
        }
    }
    const int offsetSize = uint8_t(plist[plist.size() - 26]);
    layout.offsetSize = offsetSize;
    for (uint64_t i = 0; i < layout.objectCount; ++i) {
        uint64_t offset = 0;
        for (int b = 0; b < offsetSize; ++b)
            offset = (offset << 8) | uint8_t(plist[layout.offsetTable + qsizetype(i) * offsetSize + b]);
        layout.markers.push_back(qsizetype(offset));
    }
    return layout;
}

void writeBigEndian(QByteArray &bytes, qsizetype at, int size, uint64_t value)
{
    for (int i = size - 1; i >= 0; --i, value >>= 8) {
        if (at + i >= 0 && at + i < bytes.size())
            bytes[at + i] = char(value & 0xFF);
    }
}

void mutate(QByteArray &plist, const Layout &layout, Random &rng)
{
    switch (rng.below(8)) {
    case 0: // point a reference at another object: shared values and cycles
    case 1:
        if (!layout.references.empty()) {
            const auto [at, size] = layout.references[rng.below(layout.references.size())];
            writeBigEndian(plist, at, size, rng.chance(90) ? rng.below(layout.objectCount) : rng.below(1u << 31));
        }
        break;
    case 2: // another type or count in an object's marker
        if (!layout.markers.empty()) {
            const qsizetype at = layout.markers[rng.below(layout.markers.size())];
            if (at < plist.size())
                plist[at] = char(rng.chance(50) ? (uint8_t(plist[at]) & 0xF0) | rng.below(16) : rng.byte());
        }
        break;
    case 3: // an offset table entry pointing elsewhere
        if (layout.objectCount > 0) {
            const int offsetSize = layout.offsetSize;
            const qsizetype at = layout.offsetTable + qsizetype(rng.below(layout.objectCount)) * offsetSize;
            const uint64_t target = rng.chance(80) && !layout.markers.empty()
                ? uint64_t(layout.markers[rng.below(layout.markers.size())]) + rng.below(3)
                : rng.below(uint64_t(plist.size()) * 2);
            writeBigEndian(plist, at, offsetSize, target);
        }
        break;
    case 4: { // a trailer field
        if (plist.size() < 32)
            break;
        const qsizetype trailer = plist.size() - 32;
        const int field = int(rng.below(5));
        const qsizetype at = trailer + (field < 2 ? 6 + field : 8 + (field - 2) * 8);
        if (field < 2)
            plist[at] = char(rng.below(10));
        else
            writeBigEndian(plist, at, 8, rng.chance(50) ? rng.below(layout.objectCount + 4) : (uint64_t(1) << rng.below(64)));
        break;
    }
    case 5: // flip a bit anywhere
        if (!plist.isEmpty()) {
            const qsizetype at = qsizetype(rng.below(uint64_t(plist.size())));
            plist[at] = char(uint8_t(plist[at]) ^ (1u << rng.below(8)));
        }
        break;
    case 6: // cut
        plist.truncate(qsizetype(rng.below(uint64_t(plist.size()) + 1)));
        break;
    default: // insert bytes (shifts everything after)
        for (uint64_t n = rng.below(4) + 1; n > 0; --n)
            plist.insert(qsizetype(rng.below(uint64_t(plist.size()) + 1)), char(rng.byte()));
        break;
    }
}

// Decoding either fails or gives a payload that round-trips.
void checkDecode(const QByteArray &plist)
{
    const std::optional<IndexSyncPayload> payload = IndexSyncPayload::decode(tessaly::lzfseEncode(plist));
    if (!payload)
        return;
    const std::optional<QByteArray> again = payload->encodeCompressed();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(IndexSyncPayload::decode(*again), payload);
}

TEST(IndexSyncPayloadFuzz, MutatedPayloadsNeverCrash)
{
    Random rng(seed());
    const QByteArray valid = plainPlist(samplePayload());
    const Layout layout = layoutOf(valid);
    ASSERT_FALSE(layout.references.empty());
    const int runs = iterations(1500);
    for (int i = 0; i < runs; ++i) {
        QByteArray plist = valid;
        for (uint64_t n = rng.below(4) + 1; n > 0; --n)
            mutate(plist, layout, rng);
        checkDecode(plist);
        if (HasFatalFailure())
            return;
    }
}

TEST(IndexSyncPayloadFuzz, RandomContainerGraphsNeverCrash)
{
    // Arrays and dictionaries referencing each other at random (shared, cyclic, deep chains)
    // under the payload's keys.
    Random rng(seed() + 1);
    const char *keys[] = { "ocrLines", "tags", "salientRect", "featurePrint", "ocrText", "unknownKey" };
    const int runs = iterations(300);
    for (int run = 0; run < runs; ++run) {
        const int referenceSizes[] = { 1, 2, 4 };
        PayloadPlistBuilder b(referenceSizes[rng.below(3)]);
        std::vector<uint64_t> leaves = { b.string("text"), b.string("boundingBox"), b.string("confidence"),
            b.real(0.5), b.integer(-1), b.boolean(true), b.data("xyz") };
        const uint64_t containers = rng.below(40) + 1;
        std::vector<uint64_t> slots;
        for (uint64_t i = 0; i < containers; ++i)
            slots.push_back(b.reserve());
        const auto anyObject = [&] {
            return rng.chance(60) ? slots[rng.below(slots.size())] : leaves[rng.below(leaves.size())];
        };
        for (uint64_t i = 0; i < containers; ++i) {
            const uint64_t count = rng.below(6);
            if (rng.chance(50)) {
                std::vector<uint64_t> elements;
                for (uint64_t e = 0; e < count; ++e)
                    elements.push_back(rng.chance(30) && i + 1 < containers ? slots[i + 1] : anyObject());
                b.set(slots[i], b.encodeArray(elements));
            } else {
                std::vector<std::pair<uint64_t, uint64_t>> entries;
                for (uint64_t e = 0; e < count; ++e)
                    entries.emplace_back(leaves[rng.below(3)], anyObject());
                b.set(slots[i], b.encodeDictionary(entries));
            }
        }
        b.put(keys[rng.below(std::size(keys))], slots[0]);
        checkDecode(b.finish());
        if (HasFatalFailure())
            return;
    }
}

TEST(IndexSyncPayloadFuzz, DeepChainsOfEveryDepthAreBounded)
{
    // Depths around the record nesting bound and far beyond it.
    for (int depth : { 1, 5, 30, 31, 32, 33, 34, 100, 5000 }) {
        SCOPED_TRACE(depth);
        PayloadPlistBuilder b(2);
        uint64_t inner = b.string("x");
        for (int i = 0; i < depth; ++i)
            inner = b.array({ inner, inner });
        b.put("tags", inner);
        checkDecode(b.finish());
    }
}

} // namespace
