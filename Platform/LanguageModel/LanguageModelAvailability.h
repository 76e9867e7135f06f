#pragma once

#include <QString>

namespace tessaly {

// Whether the language model can take requests, and why not when it cannot.
struct LanguageModelAvailability {
    enum class Reason {
        none, // available
        deviceNotEligible,
        notEnabled, // no model is configured or the user turned it off
        modelNotReady, // configured but not answering yet, or any reason not listed here
    };
    Reason reason = Reason::notEnabled;

    static LanguageModelAvailability available() { return { Reason::none }; }
    static LanguageModelAvailability unavailable(Reason reason) { return { reason }; }

    bool isAvailable() const { return reason == Reason::none; }
    // A stable description for logs ("available", "notEnabled", ...).
    QString description() const;

    friend bool operator==(const LanguageModelAvailability &, const LanguageModelAvailability &) = default;
};

} // namespace tessaly
