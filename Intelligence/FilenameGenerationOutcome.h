#pragma once

#include <QString>

namespace tessaly {

// The answer of a file-name request: a slug, or no name now but perhaps later, or no name for
// this content at all.
struct FilenameGenerationOutcome {
    enum class Kind { slug, retryable, permanent };
    Kind kind = Kind::permanent;
    QString slug; // set for Kind::slug only, already sanitised

    static FilenameGenerationOutcome makeSlug(QString value) { return { Kind::slug, std::move(value) }; }
    static FilenameGenerationOutcome retryable() { return { Kind::retryable, {} }; }
    static FilenameGenerationOutcome permanent() { return { Kind::permanent, {} }; }

    friend bool operator==(const FilenameGenerationOutcome &, const FilenameGenerationOutcome &) = default;
};

// Whether a file-name request is the first attempt after indexing or a later retry.
enum class FilenameRetryReason { immediate, lateRetry };

} // namespace tessaly
