#pragma once

#include "Platform/Embeddings/SentenceEmbeddings.h"

#include <QHash>

#include <functional>
#include <mutex>

namespace tessaly {

// Sentence embeddings for tests: the test decides which language every text is in, which languages
// have an embedding, of which revision, and what vector each gives (including none). Counts the
// calls so tests can tell that nothing was asked. Thread-safe.
class FakeSentenceEmbeddings final : public SentenceEmbeddings {
public:
    using VectorFunction = std::function<std::optional<std::vector<float>>(const QString &text)>;

    // What dominantLanguage() answers for every text (absent: nothing recognised, the default).
    void setDominantLanguage(std::optional<QString> language);
    // Gives the language an embedding of the revision, whose vectors come from vectorFor.
    void addEmbedding(const QString &language, qint64 revision, int dimension, VectorFunction vectorFor);
    void removeEmbedding(const QString &language);

    int recognitionCount() const;
    int embeddingRequestCount() const;

    std::optional<QString> dominantLanguage(const QString &text) const override;
    std::shared_ptr<const SentenceEmbedding> sentenceEmbedding(const QString &language) const override;
    qint64 currentRevision(const QString &language) const override;

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_language;
    QHash<QString, std::shared_ptr<const SentenceEmbedding>> m_embeddings;
    mutable int m_recognitions = 0;
    mutable int m_embeddingRequests = 0;
};

} // namespace tessaly
