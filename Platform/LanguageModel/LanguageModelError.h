#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace tessaly {

// A failed language-model request. The kinds are the failures callers tell apart: how they are
// logged and whether a later attempt may succeed depends on the kind alone.
class LanguageModelError : public std::exception {
public:
    enum class Kind {
        guardrailViolation, // the model's safety rules refused the prompt or the answer
        unsupportedLanguageOrLocale,
        exceededContextWindowSize,
        rateLimited,
        assetsUnavailable, // the model's files are missing or still downloading
        concurrentRequests, // the session is already answering a request
        parsingFailed, // the answer did not fit the requested output
        failed, // anything else: transport, server, protocol
    };

    // One link of the error's cause chain, outermost first, for logs ("domain#code").
    struct Cause {
        QString domain;
        int code = 0;
        friend bool operator==(const Cause &, const Cause &) = default;
    };

    LanguageModelError(Kind kind, QString message, std::vector<Cause> causes = {});
    // A parse failure with the model's raw answer and, when known, what the underlying reader
    // reported (absent when there was none).
    static LanguageModelError parsing(QString rawContent, std::optional<QString> underlyingError);

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const std::vector<Cause> &causes() const { return m_causes; }
    const QString &rawContent() const { return m_rawContent; }
    const std::optional<QString> &underlyingError() const { return m_underlyingError; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    std::vector<Cause> m_causes;
    QString m_rawContent;
    std::optional<QString> m_underlyingError;
    QByteArray m_what;
};

} // namespace tessaly
