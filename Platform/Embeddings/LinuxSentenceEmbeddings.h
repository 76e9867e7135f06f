#pragma once

#include "Platform/Embeddings/SentenceEmbeddings.h"

namespace tessaly {

// The sentence embeddings of this system: languages told by libcld2 (Cld2LanguageRecognizer), and
// for every language the lexical embedding (LexicalSentenceEmbedding), which is not a neural model.
// Because the lexical vector does not depend on the language, every language code has an
// embedding; only an empty code has none.
class LinuxSentenceEmbeddings final : public SentenceEmbeddings {
public:
    std::optional<QString> dominantLanguage(const QString &text) const override;
    std::shared_ptr<const SentenceEmbedding> sentenceEmbedding(const QString &language) const override;
    qint64 currentRevision(const QString &language) const override;
};

} // namespace tessaly
