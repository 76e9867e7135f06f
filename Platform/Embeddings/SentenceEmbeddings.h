#pragma once

#include "Platform/Embeddings/SentenceEmbedding.h"

#include <QString>

#include <memory>
#include <optional>

namespace tessaly {

// The system's sentence embeddings: which language a text is written in, which languages have a
// sentence embedding, and that embedding.
//
// This is the seam at which the embedding model can be replaced: callers never look behind it, and
// every vector travels with the revision and language that produced it. Implementations are safe to
// use from any thread at the same time.
class SentenceEmbeddings {
public:
    virtual ~SentenceEmbeddings() = default;

    // The dominant language of the text as a language code, absent when it cannot be told with
    // confidence (too short, mixed, no letters).
    virtual std::optional<QString> dominantLanguage(const QString &text) const = 0;
    // The sentence embedding for the language, or null when there is none for it.
    virtual std::shared_ptr<const SentenceEmbedding> sentenceEmbedding(const QString &language) const = 0;
    // The revision sentenceEmbedding(language) currently has; 0 when the language has none.
    virtual qint64 currentRevision(const QString &language) const = 0;
};

} // namespace tessaly
