#pragma once

#include "Platform/Embeddings/SentenceEmbedding.h"

#include <QByteArrayView>
#include <QStringList>

namespace tessaly {

// A lexical sentence embedding, our stand-in for a neural sentence-embedding model.
//
// It is NOT a model of meaning: a vector records which words, neighbouring word pairs and
// three-character pieces of words a text contains, hashed into a fixed number of components and
// normalised to unit length. Two texts come out similar when they share words or word pieces
// ("invoice" and "invoices", parts of German compounds), never because they mean the same in
// different words. That is enough to rank recognised screenshot text against a typed query.
//
// It is deterministic: features are placed by FNV-1a over their UTF-8 bytes (with a fixed
// finaliser) and the arithmetic is fixed, so the same text gives the same bits on every run and
// every machine, and vectors made on another device can be compared with ours. (Case mapping,
// normalisation and word breaking follow Qt's Unicode tables; a Qt upgrade that changes them can
// move the vectors of texts that use the changed characters.)
//
// The vector does not depend on the language the embedding was made for; the language is only
// recorded. A query in one language therefore still meets texts of another that share its words.
//
// Anything that changes a vector (features, weights, hash, dimension) must raise kRevision, so
// that stored vectors are recomputed. A better model replaces this class behind SentenceEmbedding
// under a revision of its own.
class LexicalSentenceEmbedding final : public SentenceEmbedding {
public:
    static constexpr qint64 kRevision = 1;
    static constexpr int kDimension = 512;

    explicit LexicalSentenceEmbedding(QString language);

    QString language() const override;
    qint64 revision() const override;
    int dimension() const override;
    // Absent when the text holds no word (no letter or digit at all).
    std::optional<std::vector<float>> vector(const QString &text) const override;

    // The words of a text as the vector sees them: lower-cased, compatibility-normalised (NFKC, so
    // full-width letters and ligatures meet their plain forms), split at Unicode word boundaries,
    // keeping only the pieces that hold a letter or a digit.
    static QStringList words(const QString &text);
    // The character trigrams of one word as the vector counts them, the word marked at both
    // ends ("<in", "inv", ..., "ce>"), each once, in order of first appearance.
    static QStringList trigrams(const QString &word);
    // How close two word forms are by the trigram features alone: the cosine of their trigram
    // sets, from 0 (nothing shared) to 1 (the same trigrams). "invoice" meets "invoices" at 0.80
    // and the misspelling "invoive" at 0.57; the whole-word feature, which only an exact match
    // shares, is left out. Computed exactly, without hashing.
    static double wordFormSimilarity(const QString &a, const QString &b);
    // 64-bit FNV-1a, the hash that places every feature.
    static quint64 fnv1a64(QByteArrayView bytes);

private:
    QString m_language;
};

} // namespace tessaly
