/*
 * Passes language recognition on to the CLD2 recogniser and builds a fresh lexical embedding for
 * each request. Nothing is cached or shared, and the empty-code test is the same in both lookups,
 * so null and revision 0 go together.
 */
#include "Platform/Embeddings/LinuxSentenceEmbeddings.h"

#include "Platform/Embeddings/Cld2LanguageRecognizer.h"
#include "Platform/Embeddings/LexicalSentenceEmbedding.h"

namespace tessaly {

std::optional<QString> LinuxSentenceEmbeddings::dominantLanguage(const QString &text) const
{
    return Cld2LanguageRecognizer::dominantLanguage(text);
}

std::shared_ptr<const SentenceEmbedding> LinuxSentenceEmbeddings::sentenceEmbedding(
    const QString &language) const
{
    if (language.isEmpty())
        return nullptr;
    return std::make_shared<const LexicalSentenceEmbedding>(language);
}

qint64 LinuxSentenceEmbeddings::currentRevision(const QString &language) const
{
    return language.isEmpty() ? 0 : LexicalSentenceEmbedding::kRevision;
}

} // namespace tessaly
