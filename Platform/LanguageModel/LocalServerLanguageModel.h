#pragma once

#include "Core/Clock.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"

namespace tessaly {

// A language model behind a server the user runs (llama.cpp, Ollama, LM Studio, vLLM, ...),
// reached over HTTP in the chat-completions JSON format. A configuration that is refused
// (plain http to another machine, no model name, ...) makes the model unavailable and every
// request fail with the refusal. Requests are awaited on the calling thread, which must run an
// event loop; the answer is read and parsed on a thread of the request's own. The timeout is
// the longest a whole request may take, on the injected clock.
class LocalServerLanguageModel final : public LanguageModel {
public:
    LocalServerLanguageModel(LocalServerConfiguration configuration, Clock &clock);

    const LocalServerConfiguration &configuration() const { return m_configuration; }

    // Available when the configuration may be used; the server itself is not asked.
    LanguageModelAvailability availability() override;
    std::optional<int> contextSize() const override;
    std::unique_ptr<LanguageModelSession> makeSession(const LanguageModelSessionOptions &options) override;
    bool acceptsImages() const override;

private:
    LocalServerConfiguration m_configuration;
    Clock &m_clock;
};

} // namespace tessaly
