#pragma once

#include "Platform/LanguageModel/LanguageModel.h"

namespace tessaly {

// The model of a machine where none is configured: it always reports itself not enabled, and
// a session made anyway fails every request with a permanent error, so no caller retries.
class UnavailableLanguageModel final : public LanguageModel {
public:
    LanguageModelAvailability availability() override;
    std::optional<int> contextSize() const override;
    bool isConfigured() const override { return false; }
    std::unique_ptr<LanguageModelSession> makeSession(const LanguageModelSessionOptions &options) override;
};

} // namespace tessaly
