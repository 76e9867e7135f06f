// Payloads from other machines and from shares that are built to hurt: nesting that would
// exhaust the stack, containers referenced from many places (or from themselves) that expand
// exponentially, long arrays, counts that claim more than the bytes hold. Each must be read
// or refused promptly and without crashing.

#include "VisionTypes/IndexSyncPayload.h"

#include "Core/LzfseEncoder.h"
#include "tests/VisionTypes/BinaryPlistBuilder.h"

#include <gtest/gtest.h>

using tessaly::IndexSyncPayload;
using tessaly::lzfseEncode;
using tessaly::test::BinaryPlistBuilder;
using tessaly::test::PayloadPlistBuilder;

namespace {

std::optional<IndexSyncPayload> decodePlist(const QByteArray &plist)
{
    return IndexSyncPayload::decode(lzfseEncode(plist));
}

TEST(IndexSyncPayloadHostile, BuilderPayloadDecodes)
{
    PayloadPlistBuilder b;
    b.put("tags", b.array({ b.string("document"), b.string("receipt") }));
    const auto payload = decodePlist(b.finish());
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->ocrText, QStringLiteral("text"));
    EXPECT_EQ(payload->tags, (std::vector<QString> { QStringLiteral("document"), QStringLiteral("receipt") }));
    EXPECT_EQ(payload->ocrRecognitionLevel, QStringLiteral("accurate"));
}

TEST(IndexSyncPayloadHostile, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // 90,000 arrays, each holding the next.
    PayloadPlistBuilder b;
    uint64_t inner = b.array({});
    for (int i = 0; i < 90000; ++i)
        inner = b.array({ inner });
    b.put("ocrLines", inner);
    EXPECT_FALSE(decodePlist(b.finish()).has_value());
}

TEST(IndexSyncPayloadHostile, SharedReferencesDoNotExpand)
{
    struct Case {
        const char *what;
        QByteArray plist;
    };
    std::vector<Case> cases;
    {
        // 16 references to the next level, 30 levels: 16^30 values if expanded.
        PayloadPlistBuilder b;
        uint64_t level = b.string("x");
        for (int i = 0; i < 30; ++i)
            level = b.array(std::vector<uint64_t>(16, level));
        b.put("tags", level);
        cases.push_back({ "a wide, deep shared tree", b.finish() });
    }
    {
        // An array that holds itself.
        PayloadPlistBuilder b;
        const uint64_t self = b.reserve();
        b.set(self, b.encodeArray({ self, self }));
        b.put("tags", self);
        cases.push_back({ "a cycle", b.finish() });
    }
    {
        // A long text referenced from many places: copies would pass any memory bound.
        PayloadPlistBuilder b;
        const uint64_t text = b.string(QByteArray(1 << 20, 'a'));
        b.put("tags", b.array(std::vector<uint64_t>(200, text)));
        cases.push_back({ "one long text referenced 200 times", b.finish() });
    }
    {
        // A dictionary that holds itself under every key.
        PayloadPlistBuilder b;
        const uint64_t self = b.reserve();
        const uint64_t key = b.string("boundingBox");
        b.set(self, b.encodeDictionary({ { key, self }, { b.string("text"), self } }));
        b.put("ocrLines", b.array({ self }));
        cases.push_back({ "a dictionary cycle", b.finish() });
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decodePlist(c.plist).has_value());
    }
}

TEST(IndexSyncPayloadHostile, LongArraysAreReadInOnePass)
{
    // A long array of one shared value is fine as long as it stays within the bounds; it is
    // read element by element in order, not looked up by position.
    PayloadPlistBuilder b;
    const uint64_t tag = b.string("tag");
    b.put("tags", b.array(std::vector<uint64_t>(200000, tag)));
    const auto payload = decodePlist(b.finish());
    ASSERT_TRUE(payload.has_value());
    ASSERT_TRUE(payload->tags.has_value());
    EXPECT_EQ(payload->tags->size(), 200000u);
    EXPECT_EQ(payload->tags->back(), QStringLiteral("tag"));

    // Beyond the bound on values, refused.
    PayloadPlistBuilder tooMany;
    const uint64_t one = tooMany.string("t");
    tooMany.put("tags", tooMany.array(std::vector<uint64_t>(1 << 19, one)));
    EXPECT_FALSE(decodePlist(tooMany.finish()).has_value());
}

TEST(IndexSyncPayloadHostile, MalformedStructureIsRefused)
{
    struct Case {
        const char *what;
        QByteArray plist;
    };
    std::vector<Case> cases;
    {
        PayloadPlistBuilder b;
        const uint64_t tag = b.string("tag");
        // Claims 2^60 elements but holds one reference.
        b.put("tags", b.add(b.encodeArray({ tag }, uint64_t(1) << 60)));
        cases.push_back({ "a count larger than the bytes", b.finish() });
    }
    {
        PayloadPlistBuilder b;
        b.put("tags", b.array({ 999999 }));
        cases.push_back({ "a reference past the last object", b.finish() });
    }
    {
        PayloadPlistBuilder b;
        QByteArray plist = b.finish();
        plist[plist.size() - 12] = char(0x7F); // the root index
        cases.push_back({ "a root index past the last object", plist });
    }
    {
        PayloadPlistBuilder b;
        QByteArray plist = b.finish();
        plist[plist.size() - 2] = char(0x7F); // the offset table's position
        cases.push_back({ "an offset table past the end", plist });
    }
    {
        PayloadPlistBuilder b;
        QByteArray plist = b.finish();
        plist[plist.size() - 25] = char(0); // reference size 0
        cases.push_back({ "a reference size of 0", plist });
    }
    {
        PayloadPlistBuilder b;
        QByteArray plist = b.finish();
        plist.chop(1);
        cases.push_back({ "a cut trailer", plist });
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decodePlist(c.plist).has_value());
    }
}

} // namespace

namespace {

TEST(IndexSyncPayloadLimits, APayloadAtTheAssetLimitDecodes)
{
    IndexSyncPayload payload;
    payload.ocrRecognitionLevel = QStringLiteral("accurate");
    QByteArray print(IndexSyncPayload::assetByteLimit - 4096, '\0');
    uint32_t state = 7;
    for (char &c : print) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    payload.featurePrint = print;
    const std::optional<QByteArray> wire = payload.encodeCompressed();
    ASSERT_TRUE(wire.has_value());
    EXPECT_LE(wire->size(), IndexSyncPayload::assetByteLimit);
    EXPECT_EQ(IndexSyncPayload::decode(*wire), payload);
}

} // namespace

namespace {

// Large data values are handed the decoded list's buffer (the largest) or copied out of it
// before that (the others); both must come out whole and outlive the list.
TEST(IndexSyncPayloadLimits, LargeDataValuesComeOutWholeAndOwnTheirBytes)
{
    const auto pattern = [](qsizetype size, uint32_t state) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        return bytes;
    };
    IndexSyncPayload payload;
    payload.ocrText = QStringLiteral("text beside the data");
    payload.featurePrint = pattern(qsizetype(3) << 20, 11);
    payload.sentenceEmbedding = pattern(qsizetype(2) << 20, 12);
    for (const bool embeddingLarger : { false, true }) {
        if (embeddingLarger)
            std::swap(payload.featurePrint, payload.sentenceEmbedding);
        std::optional<IndexSyncPayload> back = IndexSyncPayload::decode(*payload.encodeCompressed());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, payload);
        // Writing to one value changes nothing in the other: neither is a view of a shared list.
        back->featurePrint->fill('\0');
        EXPECT_EQ(back->sentenceEmbedding, payload.sentenceEmbedding);
        back->sentenceEmbedding->fill('\0');
        EXPECT_EQ(back->ocrText, payload.ocrText);
    }
}

} // namespace
