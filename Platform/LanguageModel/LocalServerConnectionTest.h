#pragma once

#include "Platform/LanguageModel/LocalServerConfiguration.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

namespace tessaly {

// Whether the user's model server answers before it is used: the configuration's own refusal
// first, then one request for the server's list of models (GET <base>/models, which llama.cpp,
// Ollama, LM Studio and vLLM all offer next to chat completions), and whether the model named is
// in it. Sends no text of any screenshot. Asked on the calling thread, which must run an event
// loop; nothing waits on it.
class LocalServerConnectionTest {
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 5000 };

    enum class Outcome { refused, noAnswer, modelMissing, connected };
    struct Result {
        Outcome outcome = Outcome::noAnswer;
        // Why it was refused or did not answer; the models the server listed when the model
        // named is missing.
        QString detail;
        friend bool operator==(const Result &, const Result &) = default;
    };

    // The models address next to `endpoint`: ".../v1/chat/completions" becomes ".../v1/models".
    static QUrl modelsURL(const QUrl &endpoint);
    // Reads the server's answer to the models request.
    static Result interpret(const QByteArray &body, const QString &modelName);
    static QCoro::Task<Result> run(LocalServerConfiguration configuration,
        std::chrono::milliseconds timeout = defaultTimeout);
    // One line for the user.
    static QString describe(const Result &result, const LocalServerConfiguration &configuration);
};

} // namespace tessaly
