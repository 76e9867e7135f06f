#pragma once

#include "Core/Logging.h"
#include "Platform/LanguageModel/LanguageModel.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>
#include <vector>

TESSALY_DECLARE_LOGGING_CATEGORY(lcIntelligence)

// The one front through which the program asks the language model for text about screenshots.
// This part holds the rules every operation shares: prompt budgets, the clean-up of answers,
// the slug rule of file names, and how failures are logged and classified. They are pure
// functions of their input and safe on any thread. "Characters" are user-perceived characters
// (grapheme clusters) throughout.
namespace tessaly::SmartTextService {

// Prompt material is cut so that the fixed prompt, the material and the answer fit the
// model's context, with this much kept back for the answer and the schema.
inline constexpr int promptReserve = 256;

// The model's context size, or the default when it does not tell.
int modelContextSize(const LanguageModel &model);
// min(cap, max(0, contextSize - characters of fixedPrompt - promptReserve)).
int promptBudget(int contextSize, const QString &fixedPrompt, int cap);
// The first `count` characters of text.
QString prefixCharacters(const QString &text, qsizetype count);

// The result of reading an answer as a JSON object.
struct JSONEnvelopeResult {
    enum class Kind { notJSON, text, noUsableText };
    Kind kind = Kind::notJSON;
    QString text;

    friend bool operator==(const JSONEnvelopeResult &, const JSONEnvelopeResult &) = default;
};

// The usable text of a free-text answer, or absent (logged with the operation's name) when it
// is blank, an empty code fence, a JSON object without one usable text, or a tool transcript.
std::optional<QString> cleanResponseText(const QString &answer, const QString &operation);
QString stripCodeFence(const QString &text);
JSONEnvelopeResult unwrapJSONEnvelope(const QString &text);
bool looksLikeToolTranscript(const QString &text);
// A short description for logs that shows no content: "len=12 fenced braces multiline".
QString responseShape(const QString &text);

// Topics trimmed and lower-cased, blanks and repeats dropped, first occurrence kept.
std::vector<QString> normalizedTopics(const std::vector<QString> &topics);

// The model's slug in file-name form: lower-case a-z and 0-9 joined by single underscores, at
// most 40 characters, cut at a word boundary; absent when 2 characters or fewer remain or
// none of them is a letter.
std::optional<QString> sanitizeSlug(const QString &text);
// The file name of a generated name: "<slug>_<yyyyMMdd_HHmm>.png" in local time.
QString generatedFileName(const QString &slug, const QDateTime &createdAt);

// How a failed generation is logged.
struct GenerationFailureLog {
    QtMsgType level = QtCriticalMsg;
    QString message;

    friend bool operator==(const GenerationFailureLog &, const GenerationFailureLog &) = default;
};
GenerationFailureLog generationFailureLog(const std::exception_ptr &error, const QString &operation);
void logGenerationFailure(const std::exception_ptr &error, const QString &operation);
// Whether a later attempt may succeed: cancellation, rate limits, missing assets, a busy model.
bool isRetryableGenerationError(const std::exception_ptr &error);
// "domain#code < domain#code ...", at most 5 links.
QString errorChainDescription(const std::exception_ptr &error);

} // namespace tessaly::SmartTextService
