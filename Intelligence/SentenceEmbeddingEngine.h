#pragma once

#include "Platform/Embeddings/SentenceEmbeddings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// Sentence vectors of texts for semantic search: the vector of a text in its own language when the
// system has an embedding for it, else in English, with the revision and language that made it so
// stored vectors can be recomputed when the embedding changes.
//
// The engine holds nothing but the system's embeddings: no cache, no state. Each computation runs
// on the global thread pool at user-initiated priority, so the main thread, which asks for query
// vectors while the user types, never waits on it; calls are independent and may overlap.
class SentenceEmbeddingEngine {
public:
    struct Result {
        // The embedding's components in its own order.
        std::vector<float> vector;
        qint64 revision = 0;
        // The language of the embedding used: "en" after the English fallback, whatever the text
        // was recognised as.
        QString language;

        // Component-wise; a NaN component makes two results unequal.
        friend bool operator==(const Result &, const Result &) = default;
    };

    explicit SentenceEmbeddingEngine(std::shared_ptr<const SentenceEmbeddings> embeddings);

    // The revision the system's embedding for the language has now; the indexer compares it with
    // a stored revision to find vectors to recompute.
    qint64 currentRevision(const QString &language) const;
    // Absent when the text is empty after trimming or no vector can be made.
    QCoro::Task<std::optional<Result>> embed(QString text) const;
    // The vector bytes of the text's embedding; absent as for embed().
    QCoro::Task<std::optional<QByteArray>> queryVector(QString text) const;

    // The computation behind embed(), run on the calling thread.
    static std::optional<Result> compute(const SentenceEmbeddings &embeddings, const QString &text);

    // A vector as bytes: consecutive little-endian 32-bit IEEE floats, nothing before or after.
    static QByteArray vectorBytes(const std::vector<float> &vector);
    // Bytes back into a vector: whole 4-byte groups; a trailing remainder of 1 to 3 bytes is ignored.
    static std::vector<float> vectorFromBytes(const QByteArray &bytes);

private:
    std::shared_ptr<const SentenceEmbeddings> m_embeddings;
};

} // namespace tessaly
