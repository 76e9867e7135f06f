#pragma once

#include "Platform/Embeddings/SentenceEmbeddings.h"

#include <QSettings>
#include <QUrl>

#include <chrono>

namespace tessaly {

// Sentence embeddings from a model server the user runs on this machine, through its
// OpenAI-style embeddings endpoint ("POST {model, input}" answered by "data[0].embedding").
// Languages are told by libcld2 as for the lexical embedding; one server model serves every
// language, under a revision of its own made from the address and the model name (so a change
// of model re-embeds the library). Only a server on this machine is accepted: the texts sent
// are those of every screenshot, private ones included, and they never leave the machine.
//
// vector() waits for the server on the calling thread (a worker of the embedding engine); a
// server that fails or answers nothing usable gives no vector.
class LocalServerSentenceEmbeddings final : public SentenceEmbeddings {
public:
    static inline const QString urlKey = QStringLiteral("languageModel.embeddingsURL");
    static inline const QString modelKey = QStringLiteral("languageModel.embeddingsModel");
    static constexpr std::chrono::seconds timeout { 15 };
    // Server revisions lie above every revision of the lexical embedding.
    static constexpr qint64 revisionBase = qint64(1) << 40;

    struct Configuration {
        QUrl endpoint;
        QString modelName;
        // Absent when no address is set.
        static std::optional<Configuration> fromSettings(const QSettings &settings);
        // Why it must not be used; absent when it may.
        std::optional<QString> refusal() const;
        qint64 revision() const;
    };

    explicit LocalServerSentenceEmbeddings(Configuration configuration);

    std::optional<QString> dominantLanguage(const QString &text) const override;
    std::shared_ptr<const SentenceEmbedding> sentenceEmbedding(const QString &language) const override;
    qint64 currentRevision(const QString &language) const override;

    // The vector in an embeddings answer; absent for anything else.
    static std::optional<std::vector<float>> vectorFromAnswer(const QByteArray &body);

private:
    Configuration m_configuration;
};

} // namespace tessaly
