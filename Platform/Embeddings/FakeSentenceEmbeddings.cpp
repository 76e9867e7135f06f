/*
 * Hands out answers that a test has set beforehand and counts how often it was asked. Setters and
 * queries share the members under one mutex, so a test may change answers while worker threads
 * ask. An embedding leaves as a shared pointer to an immutable object, which keeps working after
 * it is replaced or removed here.
 */
#include "Platform/Embeddings/FakeSentenceEmbeddings.h"

namespace tessaly {

namespace {

class FakeSentenceEmbedding final : public SentenceEmbedding {
public:
    FakeSentenceEmbedding(
        QString language, qint64 revision, int dimension, FakeSentenceEmbeddings::VectorFunction vectorFor)
        : m_language(std::move(language))
        , m_revision(revision)
        , m_dimension(dimension)
        , m_vectorFor(std::move(vectorFor))
    {
    }

    QString language() const override { return m_language; }
    qint64 revision() const override { return m_revision; }
    int dimension() const override { return m_dimension; }
    // Runs the test's function on the caller's thread without holding m_mutex, so a function used
    // from several threads has to cope with parallel calls.
    std::optional<std::vector<float>> vector(const QString &text) const override { return m_vectorFor(text); }

private:
    QString m_language;
    qint64 m_revision;
    int m_dimension;
    FakeSentenceEmbeddings::VectorFunction m_vectorFor;
};

} // namespace

void FakeSentenceEmbeddings::setDominantLanguage(std::optional<QString> language)
{
    const std::lock_guard lock(m_mutex);
    m_language = std::move(language);
}

void FakeSentenceEmbeddings::addEmbedding(
    const QString &language, qint64 revision, int dimension, VectorFunction vectorFor)
{
    const std::lock_guard lock(m_mutex);
    // A second call for the same language replaces the first embedding, which is how a test can
    // raise a revision.
    m_embeddings.insert(language,
        std::make_shared<const FakeSentenceEmbedding>(language, revision, dimension, std::move(vectorFor)));
}

void FakeSentenceEmbeddings::removeEmbedding(const QString &language)
{
    const std::lock_guard lock(m_mutex);
    m_embeddings.remove(language);
}

int FakeSentenceEmbeddings::recognitionCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_recognitions;
}

int FakeSentenceEmbeddings::embeddingRequestCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_embeddingRequests;
}

std::optional<QString> FakeSentenceEmbeddings::dominantLanguage(const QString &) const
{
    const std::lock_guard lock(m_mutex);
    ++m_recognitions;
    return m_language;
}

std::shared_ptr<const SentenceEmbedding> FakeSentenceEmbeddings::sentenceEmbedding(
    const QString &language) const
{
    const std::lock_guard lock(m_mutex);
    ++m_embeddingRequests;
    // An unknown language yields a null pointer, and the request is counted all the same.
    return m_embeddings.value(language);
}

qint64 FakeSentenceEmbeddings::currentRevision(const QString &language) const
{
    const std::lock_guard lock(m_mutex);
    // Looks in the hash directly instead of through sentenceEmbedding(), so asking for a revision
    // does not raise embeddingRequestCount().
    const auto embedding = m_embeddings.value(language);
    return embedding ? embedding->revision() : 0;
}

} // namespace tessaly
