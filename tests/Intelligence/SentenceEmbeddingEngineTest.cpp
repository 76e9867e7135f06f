/*
 * Checks how SentenceEmbeddingEngine turns a text into a vector together with the language and
 * revision that produced it. Some tests use the real Linux embeddings to check repeatability,
 * similarity and language choice. Others use a fake whose vectors reveal which embedding ran and
 * on what text, and whose counters show whether it was asked at all. The engine answers through
 * coroutine tasks, which the helpers here wait for. The byte format of vectors is checked in both
 * directions.
 */
#include "Intelligence/SentenceEmbeddingEngine.h"

#include "Platform/Embeddings/FakeSentenceEmbeddings.h"
#include "Platform/Embeddings/LexicalSentenceEmbedding.h"
#include "Platform/Embeddings/LinuxSentenceEmbeddings.h"
#include "tests/support/TaskWait.h"

#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

using namespace tessaly;

namespace {

const QString germanText
    = QStringLiteral("Das ist ein klarer deutscher Satz \u00fcber die Rechnung vom letzten Monat.");

SentenceEmbeddingEngine linuxEngine()
{
    // Each call builds a new engine over new embeddings, so results that agree between two calls
    // cannot come from state kept in one of them.
    return SentenceEmbeddingEngine(std::make_shared<const LinuxSentenceEmbeddings>());
}

std::optional<SentenceEmbeddingEngine::Result> embed(
    const SentenceEmbeddingEngine &engine, const QString &text)
{
    return tessaly::test::wait(engine.embed(text));
}

// Sums in double to limit rounding over hundreds of float products. Extra components of the longer
// vector are ignored. A vector of zeros would give NaN, and a greater-than check on NaN fails.
double cosine(const std::vector<float> &a, const std::vector<float> &b)
{
    double dot = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return dot / std::sqrt(aa * bb);
}

// A vector function for fakes: three components that encode the text's length, so tests can tell
// which text was embedded.
FakeSentenceEmbeddings::VectorFunction lengthVector(float marker)
{
    // The marker is captured by value because the function outlives this call. The second
    // component counts UTF-16 units, as QString::size does.
    return [marker](const QString &text) { return std::vector<float> { marker, float(text.size()), 0.5f }; };
}

TEST(SentenceEmbeddingEngine, TheSameTextGivesTheSameResultAcrossEngines)
{
    const QString text = QStringLiteral("Invoice from ACME for March 2024");
    const auto first = embed(linuxEngine(), text);
    const auto second = embed(linuxEngine(), text);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->vector.size(), 512u);
    EXPECT_EQ(first->revision, LexicalSentenceEmbedding::kRevision);
    EXPECT_EQ(first->language, QStringLiteral("en"));
}

TEST(SentenceEmbeddingEngine, TextsSharingWordsAreCloserThanUnrelatedOnes)
{
    const SentenceEmbeddingEngine engine = linuxEngine();
    const auto query = embed(engine, QStringLiteral("acme invoice"));
    const auto related = embed(engine, QStringLiteral("Invoice 2024-117 from ACME Corporation"));
    const auto unrelated = embed(engine, QStringLiteral("Boarding pass, gate 12, seat 14C"));
    ASSERT_TRUE(query && related && unrelated);
    // The margin of 0.2 asks for a clear gap, so a tiny difference in the right direction is not
    // enough.
    EXPECT_GT(cosine(query->vector, related->vector), cosine(query->vector, unrelated->vector) + 0.2);
}

TEST(SentenceEmbeddingEngine, AGermanTextIsEmbeddedAsGerman)
{
    const auto result = embed(linuxEngine(), germanText);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->language, QStringLiteral("de"));
    EXPECT_EQ(result->revision, LexicalSentenceEmbedding::kRevision);
}

TEST(SentenceEmbeddingEngine, AShortAmbiguousTextFallsBackToEnglish)
{
    const auto result = embed(linuxEngine(), QStringLiteral("ok"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->language, QStringLiteral("en"));
}

TEST(SentenceEmbeddingEngine, QueryVectorIsLittleEndianFloats)
{
    const SentenceEmbeddingEngine engine = linuxEngine();
    const QString text = QStringLiteral("invoice last week");
    const std::optional<QByteArray> bytes = tessaly::test::wait(engine.queryVector(text));
    const auto result = embed(engine, text);
    ASSERT_TRUE(bytes && result);
    // 512 components of 4 bytes each.
    ASSERT_EQ(bytes->size(), 2048);
    quint32 firstBits = 0;
    // Copying the bytes gives the float's bit pattern without breaking the aliasing rules.
    std::memcpy(&firstBits, &result->vector[0], sizeof firstBits);
    const auto *data = reinterpret_cast<const uchar *>(bytes->constData());
    // Putting the number together with shifts reads the lowest byte first whatever the byte order
    // of the machine, so this pins the format and not the host's layout.
    EXPECT_EQ(quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 | quint32(data[3]) << 24,
        firstBits);
    EXPECT_EQ(SentenceEmbeddingEngine::vectorFromBytes(*bytes), result->vector);
}

TEST(SentenceEmbeddingEngine, VectorBytesHaveAFixedLayout)
{
    const QByteArray bytes = SentenceEmbeddingEngine::vectorBytes({ 1.0f, -2.5f });
    // 1.0f has the bits 3F800000 and -2.5f has C0200000; with the lowest byte first they become 00
    // 00 80 3F and 00 00 20 C0.
    EXPECT_EQ(bytes, QByteArray::fromHex("0000803f000020c0"));
    EXPECT_TRUE(SentenceEmbeddingEngine::vectorBytes({}).isEmpty());
    EXPECT_TRUE(SentenceEmbeddingEngine::vectorFromBytes(QByteArray()).empty());
    // A trailing remainder of 1 to 3 bytes is ignored.
    for (const char *tail : { "01", "0102", "010203" }) {
        // 9, 10 and 11 bytes still hold just two whole floats.
        EXPECT_EQ(SentenceEmbeddingEngine::vectorFromBytes(bytes + QByteArray::fromHex(tail)),
            (std::vector<float> { 1.0f, -2.5f }));
    }
    // Two bytes are less than one float, so nothing is read.
    EXPECT_TRUE(SentenceEmbeddingEngine::vectorFromBytes(QByteArray::fromHex("0000")).empty());
}

TEST(SentenceEmbeddingEngine, WhitespaceOnlyGivesNothingWithoutAskingTheSystem)
{
    const auto fake = std::make_shared<FakeSentenceEmbeddings>();
    // An English embedding is present, so the missing result can only come from the blank text.
    fake->addEmbedding(QStringLiteral("en"), 3, 3, lengthVector(1));
    const SentenceEmbeddingEngine engine(fake);
    for (const QString &text : { QString(), QStringLiteral("  \n\t \r\n ") }) {
        QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> task = engine.embed(text);
        EXPECT_TRUE(task.isReady()); // answered at once: nothing was handed to the pool
        // A task can only be moved, and waiting consumes it, so isReady has to be checked first.
        EXPECT_FALSE(tessaly::test::wait(std::move(task)));
        EXPECT_FALSE(tessaly::test::wait(engine.queryVector(text)));
    }
    EXPECT_EQ(fake->recognitionCount(), 0);
    EXPECT_EQ(fake->embeddingRequestCount(), 0);
}

TEST(SentenceEmbeddingEngine, TheRecognisedLanguagesEmbeddingIsUsedWhenThereIsOne)
{
    const auto fake = std::make_shared<FakeSentenceEmbeddings>();
    fake->setDominantLanguage(QStringLiteral("de"));
    fake->addEmbedding(QStringLiteral("de"), 7, 3, lengthVector(2));
    fake->addEmbedding(QStringLiteral("en"), 3, 3, lengthVector(1));
    const SentenceEmbeddingEngine engine(fake);
    // The text is trimmed before it is embedded.
    EXPECT_EQ(embed(engine, QStringLiteral("  Rechnung \n")),
        (SentenceEmbeddingEngine::Result { { 2.0f, 8.0f, 0.5f }, 7, QStringLiteral("de") }));
    EXPECT_EQ(engine.currentRevision(QStringLiteral("de")), 7);
    // A language without an embedding reports revision 0.
    EXPECT_EQ(engine.currentRevision(QStringLiteral("fr")), 0);
}

TEST(SentenceEmbeddingEngine, ALanguageWithoutEmbeddingFallsBackToEnglish)
{
    const auto fake = std::make_shared<FakeSentenceEmbeddings>();
    fake->setDominantLanguage(QStringLiteral("is"));
    fake->addEmbedding(QStringLiteral("en"), 3, 3, lengthVector(1));
    const SentenceEmbeddingEngine engine(fake);
    // The result carries the language and revision of the embedding that was used, not the
    // language that was recognised. The 10 is the length of the text.
    EXPECT_EQ(embed(engine, QStringLiteral("reikningur")),
        (SentenceEmbeddingEngine::Result { { 1.0f, 10.0f, 0.5f }, 3, QStringLiteral("en") }));

    // The engine shares this fake, so the change takes effect on the next call without a new
    // engine.
    fake->setDominantLanguage(std::nullopt); // nothing recognised: English too
    EXPECT_EQ(embed(engine, QStringLiteral("ok"))->language, QStringLiteral("en"));
}

TEST(SentenceEmbeddingEngine, WithoutAnEnglishEmbeddingThereIsNoResult)
{
    const auto fake = std::make_shared<FakeSentenceEmbeddings>();
    fake->setDominantLanguage(QStringLiteral("is"));
    // A German embedding exists, but only English serves as the fallback, so an Icelandic text
    // still gets no result.
    fake->addEmbedding(QStringLiteral("de"), 7, 3, lengthVector(2));
    const SentenceEmbeddingEngine engine(fake);
    EXPECT_FALSE(embed(engine, QStringLiteral("reikningur")));
    EXPECT_FALSE(tessaly::test::wait(engine.queryVector(QStringLiteral("reikningur"))));
}

TEST(SentenceEmbeddingEngine, ATextTheEmbeddingCannotVectoriseGivesNoResult)
{
    const auto fake = std::make_shared<FakeSentenceEmbeddings>();
    fake->addEmbedding(QStringLiteral("en"), 3, 3, [](const QString &) { return std::nullopt; });
    const SentenceEmbeddingEngine engine(fake);
    EXPECT_FALSE(embed(engine, QStringLiteral("invoice")));
    // The lexical embedding has nothing to embed in punctuation alone.
    EXPECT_FALSE(embed(linuxEngine(), QStringLiteral("!!! ---")));
}

TEST(SentenceEmbeddingEngine, TheComputationRunsOffTheCallingThread)
{
    const auto fake = std::make_shared<FakeSentenceEmbeddings>();
    // Written on a pool thread and read on this one, hence atomic. It is captured by reference,
    // which holds because embed waits for the computation to end before returning.
    std::atomic<QThread *> ranOn = nullptr;
    fake->addEmbedding(QStringLiteral("en"), 3, 1, [&ranOn](const QString &) {
        ranOn = QThread::currentThread();
        return std::vector<float> { 1.0f };
    });
    const SentenceEmbeddingEngine engine(fake);
    ASSERT_TRUE(embed(engine, QStringLiteral("invoice")));
    // Without this check, a function that was never called would pass the comparison with the
    // current thread below.
    EXPECT_NE(ranOn.load(), nullptr);
    EXPECT_NE(ranOn.load(), QThread::currentThread());
}

TEST(SentenceEmbeddingEngine, ResultsCompareComponentsRevisionAndLanguage)
{
    using Result = SentenceEmbeddingEngine::Result;
    const Result result { { 0.25f, -1.0f }, 2, QStringLiteral("en") };
    EXPECT_EQ(result, (Result { { 0.25f, -1.0f }, 2, QStringLiteral("en") }));
    EXPECT_NE(result, (Result { { 0.25f, -1.0f }, 2, QStringLiteral("de") }));
    EXPECT_NE(result, (Result { { 0.25f, -1.0f }, 3, QStringLiteral("en") }));
    EXPECT_NE(result, (Result { { 0.25f }, 2, QStringLiteral("en") }));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Components compare as floats, and NaN is not equal to itself, so two results with a NaN in
    // the same place differ. A bytewise comparison would call them equal.
    EXPECT_NE((Result { { nan }, 2, QStringLiteral("en") }), (Result { { nan }, 2, QStringLiteral("en") }));
}

} // namespace
