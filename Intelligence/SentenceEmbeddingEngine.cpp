/*
 * Computes sentence vectors and converts them to and from bytes. queryVector builds on embed,
 * which queues compute on the thread pool and awaits its future; compute called directly blocks
 * its caller. The shared state is a pointer to const embeddings, and each queued job holds its own
 * copy, so the embeddings outlive the job.
 */
#include "Intelligence/SentenceEmbeddingEngine.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtEndian>

#include <cstring>

namespace tessaly {

namespace {

// Above the pool's default priority of 0, so a query vector for a waiting user starts before
// queued background work.
constexpr int kUserInitiatedPriority = 1;

QFuture<std::optional<SentenceEmbeddingEngine::Result>> computeDetached(
    std::shared_ptr<const SentenceEmbeddings> embeddings, QString text)
{
    // QPromise can only be moved; holding it through a shared pointer keeps the lambda copyable,
    // as std::function requires.
    auto promise = std::make_shared<QPromise<std::optional<SentenceEmbeddingEngine::Result>>>();
    QFuture<std::optional<SentenceEmbeddingEngine::Result>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, embeddings = std::move(embeddings), text = std::move(text)] {
            // The result has to be added before finish, since a finished promise takes no more
            // results.
            promise->addResult(SentenceEmbeddingEngine::compute(*embeddings, text));
            promise->finish();
        },
        kUserInitiatedPriority);
    return future;
}

} // namespace

SentenceEmbeddingEngine::SentenceEmbeddingEngine(std::shared_ptr<const SentenceEmbeddings> embeddings)
    : m_embeddings(std::move(embeddings))
{
}

qint64 SentenceEmbeddingEngine::currentRevision(const QString &language) const
{
    return m_embeddings->currentRevision(language);
}

QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> SentenceEmbeddingEngine::embed(QString text) const
{
    // An empty text is answered at once, without a trip through the pool.
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    co_return co_await computeDetached(m_embeddings, std::move(text));
}

QCoro::Task<std::optional<QByteArray>> SentenceEmbeddingEngine::queryVector(QString text) const
{
    const std::optional<Result> result = co_await embed(std::move(text));
    if (!result)
        co_return std::nullopt;
    co_return vectorBytes(result->vector);
}

std::optional<SentenceEmbeddingEngine::Result> SentenceEmbeddingEngine::compute(
    const SentenceEmbeddings &embeddings, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString english = QStringLiteral("en");
    QString language = embeddings.dominantLanguage(trimmed).value_or(english);
    std::shared_ptr<const SentenceEmbedding> embedding = embeddings.sentenceEmbedding(language);
    // For a text recognised as "fi" without an embedding, language becomes "en" along with the
    // lookup, so the result names the embedding really used. Text already taken as English is not
    // looked up twice.
    if (!embedding && language != english) {
        language = english;
        embedding = embeddings.sentenceEmbedding(english);
    }
    if (!embedding)
        return std::nullopt;
    // The fallback covers a missing embedding only: when the chosen one gives no vector, English
    // is not tried.
    std::optional<std::vector<float>> vector = embedding->vector(trimmed);
    if (!vector)
        return std::nullopt;
    return Result { std::move(*vector), embedding->revision(), language };
}

QByteArray SentenceEmbeddingEngine::vectorBytes(const std::vector<float> &vector)
{
    // Left uninitialised because the loop writes every byte.
    QByteArray bytes(qsizetype(vector.size() * sizeof(float)), Qt::Uninitialized);
    for (size_t i = 0; i < vector.size(); ++i) {
        quint32 bits = 0;
        // Copying the bit pattern avoids a numeric conversion: 1.0f is 0x3F800000 and is stored as
        // 00 00 80 3F.
        std::memcpy(&bits, &vector[i], sizeof bits);
        qToLittleEndian(bits, bytes.data() + i * sizeof bits);
    }
    return bytes;
}

std::vector<float> SentenceEmbeddingEngine::vectorFromBytes(const QByteArray &bytes)
{
    // Integer division sets the bound: 10 bytes give 2 floats, and the loop reads bytes 0 to 7.
    std::vector<float> vector(size_t(bytes.size()) / sizeof(float));
    for (size_t i = 0; i < vector.size(); ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + i * sizeof bits);
        std::memcpy(&vector[i], &bits, sizeof bits);
    }
    return vector;
}

} // namespace tessaly
