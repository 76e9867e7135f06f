#pragma once

#include "Platform/LanguageModel/LanguageModelAvailability.h"
#include "Platform/LanguageModel/LanguageModelSession.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// What a session is tuned for: general text, or picking the topics of a text.
enum class LanguageModelUseCase { general, contentTagging };

// A tool the model may call during a request; described to it by name and purpose.
struct LanguageModelTool {
    QString name;
    QString description;
    friend bool operator==(const LanguageModelTool &, const LanguageModelTool &) = default;
};

struct LanguageModelSessionOptions {
    LanguageModelUseCase useCase = LanguageModelUseCase::general;
    std::vector<LanguageModelTool> tools;
    std::optional<QString> instructions;
};

// The text-generation model the program may ask for names, tags, summaries and titles. On
// Linux there is none unless the user configures one; UnavailableLanguageModel is the default.
// All methods may be called from any thread.
class LanguageModel {
public:
    // The context a model gets when it does not say: tokens of prompt plus answer.
    static constexpr int defaultContextSize = 4096;

    virtual ~LanguageModel() = default;

    // May ask the model's server; callers cache the answer.
    virtual LanguageModelAvailability availability() = 0;
    // Tokens of prompt plus answer, when the model tells it.
    virtual std::optional<int> contextSize() const = 0;
    virtual std::unique_ptr<LanguageModelSession> makeSession(const LanguageModelSessionOptions &options) = 0;
    // False where there is no model at all (none configured): then no later attempt can succeed
    // in this process, and callers give up instead of retrying.
    virtual bool isConfigured() const { return true; }
    // Whether a request may carry an image; a model that reads text only is never sent one.
    virtual bool acceptsImages() const { return false; }
};

} // namespace tessaly
