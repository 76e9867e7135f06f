#include "Platform/LanguageModel/UnavailableLanguageModel.h"

#include "Platform/LanguageModel/LanguageModelError.h"

namespace tessaly {

namespace {

LanguageModelError notConfigured()
{
    return LanguageModelError(LanguageModelError::Kind::failed,
        QStringLiteral("no language model is configured"),
        { { QStringLiteral("tessaly.languageModel"), 1 } });
}

class UnavailableStream final : public LanguageModelResponseStream {
public:
    QCoro::Task<std::optional<QJsonObject>> next() override
    {
        throw notConfigured();
        co_return std::nullopt;
    }
};

class UnavailableSession final : public LanguageModelSession {
public:
    void prewarm(const std::optional<QString> &) override { }
    QCoro::Task<QJsonObject> respond(LanguageModelRequest) override
    {
        throw notConfigured();
        co_return QJsonObject();
    }
    std::unique_ptr<LanguageModelResponseStream> streamResponse(LanguageModelRequest) override
    {
        return std::make_unique<UnavailableStream>();
    }
};

} // namespace

LanguageModelAvailability UnavailableLanguageModel::availability()
{
    return LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::notEnabled);
}

std::optional<int> UnavailableLanguageModel::contextSize() const
{
    return std::nullopt;
}

std::unique_ptr<LanguageModelSession> UnavailableLanguageModel::makeSession(
    const LanguageModelSessionOptions &)
{
    return std::make_unique<UnavailableSession>();
}

} // namespace tessaly
