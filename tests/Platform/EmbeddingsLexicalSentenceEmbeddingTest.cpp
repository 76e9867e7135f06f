/*
 * Checks the sentence vectors that are computed from words alone, without a model or a server. The
 * tests go from the parts to the whole: the hash, the splitting into words, then the vector's
 * length, stability and similarity scores. Most of them build vectors with vectorOf() and compare
 * them exactly or through cosine(). The last test reaches the same embedding through
 * LinuxSentenceEmbeddings, which picks it by language code.
 */
#include "Platform/Embeddings/LexicalSentenceEmbedding.h"
#include "Platform/Embeddings/LinuxSentenceEmbeddings.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tessaly;

namespace {

// A helper that returns a value cannot use ASSERT_TRUE, so a missing vector is recorded as a
// failure and the test goes on with an empty one.
std::vector<float> vectorOf(const QString &text)
{
    const std::optional<std::vector<float>> vector
        = LexicalSentenceEmbedding(QStringLiteral("en")).vector(text);
    EXPECT_TRUE(vector.has_value()) << text.toStdString();
    return vector.value_or(std::vector<float>());
}

// Divides the dot product by both lengths, so the inputs need not be unit vectors: (1,0) and (1,1)
// give 1 / sqrt(1 * 2), about 0.707. An empty or zero vector gives 0 / 0, which is not a number
// and fails the comparisons made with it.
double cosine(const std::vector<float> &a, const std::vector<float> &b)
{
    double dot = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Widening to double before multiplying keeps float rounding out of the sums.
        dot += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return dot / std::sqrt(aa * bb);
}

// The pinning test further down hashes a vector's bytes with this same function, so a wrong hash
// would upset its expected value too.
TEST(EmbeddingsLexical, Fnv1aMatchesThePublishedValues)
{
    EXPECT_EQ(LexicalSentenceEmbedding::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(LexicalSentenceEmbedding::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(LexicalSentenceEmbedding::fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(EmbeddingsLexical, WordsAreLowerCasedNormalisedAndSplitAtUnicodeBoundaries)
{
    // Punctuation and the # sign only separate words, while a run of digits counts as a word of
    // its own.
    EXPECT_EQ(LexicalSentenceEmbedding::words(QStringLiteral("Invoice #42 from ACME, paid!")),
        (QStringList { QStringLiteral("invoice"), QStringLiteral("42"), QStringLiteral("from"),
            QStringLiteral("acme"), QStringLiteral("paid") }));
    // Full-width letters meet their plain forms; accented letters stay inside their word.
    EXPECT_EQ(LexicalSentenceEmbedding::words(
                  QStringLiteral("\uff29\uff2e\uff36\uff2f\uff29\uff23\uff25 Stra\u00dfe Caf\u00c9")),
        (QStringList {
            QStringLiteral("invoice"), QStringLiteral("stra\u00dfe"), QStringLiteral("caf\u00e9") }));
    EXPECT_TRUE(LexicalSentenceEmbedding::words(QStringLiteral("  -- !! \u2014 ")).isEmpty());
}

TEST(EmbeddingsLexical, TheSameTextGivesTheSameUnitVectorWhateverTheLanguage)
{
    const QString text = QStringLiteral("Invoice from ACME for March 2024");
    const auto english = LexicalSentenceEmbedding(QStringLiteral("en")).vector(text);
    const auto german = LexicalSentenceEmbedding(QStringLiteral("de")).vector(text);
    ASSERT_TRUE(english && german);
    // The language given to the constructor is a label here: it must not influence a single
    // component.
    EXPECT_EQ(*english, *german);
    EXPECT_EQ(*english, vectorOf(text));
    ASSERT_EQ(english->size(), size_t(LexicalSentenceEmbedding::kDimension));
    double squares = 0;
    for (const float component : *english)
        squares += double(component) * component;
    // With unit length, the dot product of two vectors is already their cosine. The tolerance
    // allows for float rounding in the components.
    EXPECT_NEAR(squares, 1.0, 1e-6);
}

TEST(EmbeddingsLexical, VectorsArePinnedAcrossBuildsAndMachines)
{
    // Stored and synced vectors are compared with new ones: if this changes, raise kRevision.
    const std::vector<float> vector = vectorOf(QStringLiteral("Invoice from ACME for March 2024"));
    QByteArray bytes;
    for (const float component : vector) {
        quint32 bits = 0;
        // The raw bits are hashed, not rounded values, so a change in the last bit of one
        // component is enough to fail the test.
        std::memcpy(&bits, &component, sizeof bits);
        // A fixed byte order gives the same hash on big-endian machines.
        bits = qToLittleEndian(bits);
        bytes.append(reinterpret_cast<const char *>(&bits), sizeof bits);
    }
    EXPECT_EQ(LexicalSentenceEmbedding::fnv1a64(bytes), 0xbf65df46d7cc246dull);
    EXPECT_EQ(LexicalSentenceEmbedding::kRevision, 1);
}

TEST(EmbeddingsLexical, CaseWidthPunctuationAndSpacingDoNotChangeTheVector)
{
    const std::vector<float> plain = vectorOf(QStringLiteral("invoice from acme"));
    // Extra spaces, a line break, capitals and the exclamation mark must vanish before anything is
    // hashed, as the comparison is exact.
    EXPECT_EQ(vectorOf(QStringLiteral("INVOICE   from\nAcme!")), plain);
    EXPECT_EQ(vectorOf(QStringLiteral("\uff49\uff4e\uff56\uff4f\uff49\uff43\uff45 from acme")), plain);
    EXPECT_NE(vectorOf(QStringLiteral("acme from invoice")), plain); // word pairs keep some order
}

TEST(EmbeddingsLexical, SharedWordsScoreHigherThanUnrelatedText)
{
    const std::vector<float> query = vectorOf(QStringLiteral("acme invoice march"));
    const double related
        = cosine(query, vectorOf(QStringLiteral("Invoice #1042 from ACME Corp, due 31 March")));
    // Just acme is shared as a whole word, since invoices is not invoice, yet the text must still
    // score 0.2 above the unrelated one.
    const double inflected = cosine(query, vectorOf(QStringLiteral("all invoices of acme")));
    const double unrelated
        = cosine(query, vectorOf(QStringLiteral("Holiday photos at the beach with friends")));
    EXPECT_GT(related, unrelated + 0.2);
    EXPECT_GT(inflected, unrelated + 0.2);
    // A small score in either direction is accepted; texts without common words need not come out
    // at exactly zero.
    EXPECT_LT(std::abs(unrelated), 0.2);
    EXPECT_NEAR(cosine(query, query), 1.0, 1e-6);
}

TEST(EmbeddingsLexical, ScriptsWithoutSpacesStillShareCharacters)
{
    const std::vector<float> query = vectorOf(QStringLiteral("\u53d1\u7968"));
    // The query's two characters are the last two of this six-character sentence, with no space to
    // mark them off. The unrelated text shares neither.
    const double related = cosine(query, vectorOf(QStringLiteral("\u8fd9\u662f\u4e00\u5f20\u53d1\u7968")));
    const double unrelated = cosine(query, vectorOf(QStringLiteral("\u6d77\u6ee9\u7167\u7247")));
    EXPECT_GT(related, unrelated + 0.2);
}

TEST(EmbeddingsLexical, ATextWithoutWordsHasNoVector)
{
    const LexicalSentenceEmbedding embedding(QStringLiteral("en"));
    EXPECT_FALSE(embedding.vector(QString()));
    EXPECT_FALSE(embedding.vector(QStringLiteral(" ... !!! \u2014 ")));
    // One digit is already a word, so even this short text has a vector.
    EXPECT_TRUE(embedding.vector(QStringLiteral("7")));
}

TEST(EmbeddingsLexical, TheSystemOffersTheLexicalEmbeddingForEveryLanguage)
{
    const LinuxSentenceEmbeddings embeddings;
    const auto german = embeddings.sentenceEmbedding(QStringLiteral("de"));
    ASSERT_TRUE(german);
    EXPECT_EQ(german->language(), QStringLiteral("de"));
    EXPECT_EQ(german->revision(), LexicalSentenceEmbedding::kRevision);
    EXPECT_EQ(german->dimension(), 512);
    EXPECT_EQ(embeddings.currentRevision(QStringLiteral("ja")), LexicalSentenceEmbedding::kRevision);
    // Without a language there is no embedding, and the revision is 0, which differs from the
    // kRevision of real vectors.
    EXPECT_FALSE(embeddings.sentenceEmbedding(QString()));
    EXPECT_EQ(embeddings.currentRevision(QString()), 0);
}

} // namespace
