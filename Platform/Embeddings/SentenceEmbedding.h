#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// One sentence embedding: a function from a text to a fixed-size vector, made for one language and
// identified by a revision. Vectors of the same revision can be compared with each other (cosine
// similarity); a vector stored under an older revision has to be computed again.
//
// Implementations are immutable and safe to use from any thread at the same time.
class SentenceEmbedding {
public:
    virtual ~SentenceEmbedding() = default;

    // The language code this embedding was made for ("en", "de", "zh-Hans"...).
    virtual QString language() const = 0;
    // Identifies how vectors are computed; a change of the computation gets a new revision.
    virtual qint64 revision() const = 0;
    // The number of components of every vector.
    virtual int dimension() const = 0;
    // The vector of the text, dimension() components; absent when the text gives nothing to embed.
    virtual std::optional<std::vector<float>> vector(const QString &text) const = 0;
};

} // namespace tessaly
