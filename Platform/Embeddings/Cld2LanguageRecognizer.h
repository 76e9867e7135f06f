#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// The dominant language of a text, told by the Compact Language Detector 2 (libcld2).
//
// Only an answer the detector marks as reliable counts: for short or ambiguous texts ("ok", a
// number, a single common word) it guesses English without being sure, and that guess is dropped so
// that callers apply their own fallback. Codes follow current BCP 47 usage ("he", not the
// detector's "iw"; "zh-Hans" and "zh-Hant"; "nb" for Norwegian). Thread-safe.
class Cld2LanguageRecognizer {
public:
    // Bounds the work on very long texts: the first this many UTF-16 units decide the language.
    static constexpr qsizetype kMaximumSampleLength = 64 * 1024;

    static std::optional<QString> dominantLanguage(const QString &text);
};

} // namespace tessaly
