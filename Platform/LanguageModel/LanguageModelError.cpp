/*
 * Builds the errors; the parsing factory goes through the constructor, then adds the two fields
 * that only it fills.
 */
#include "Platform/LanguageModel/LanguageModelError.h"

namespace tessaly {

LanguageModelError::LanguageModelError(Kind kind, QString message, std::vector<Cause> causes)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_causes(std::move(causes))
    , m_what(m_message.toUtf8())
{
}

LanguageModelError LanguageModelError::parsing(QString rawContent, std::optional<QString> underlyingError)
{
    LanguageModelError error(
        Kind::parsingFailed, QStringLiteral("the answer did not fit the requested output"));
    error.m_rawContent = std::move(rawContent);
    error.m_underlyingError = std::move(underlyingError);
    return error;
}

} // namespace tessaly
