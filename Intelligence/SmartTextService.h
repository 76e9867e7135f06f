#pragma once

#include "Core/CancellationToken.h"
#include "Core/Logging.h"
#include "Intelligence/FilenameRequest.h"
#include "Intelligence/SmartSummaryStream.h"
#include "Intelligence/SmartTextEnvironment.h"
#include "Intelligence/SummaryMaterial.h"
#include "Platform/LanguageModel/GenerationSchema.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QJsonValue>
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

// ---- The operations ----------------------------------------------------------------------
// None of them throws: each ends with its empty answer (file names: an outcome) and logs why.
// Every request passes the environment's gate. What they are given to describe must come from
// the screenshot's redaction-safe snapshot; the group names read it themselves.

// Whether the model can take requests. A positive answer holds for the process; a negative
// one is asked again at most once a minute. Logs each fresh answer.
// False at once, without asking, when no model is configured.
bool isAvailable(const SmartTextEnvironment &environment);

// Up to five lower-case topics of a text, or absent.
QCoro::Task<std::optional<std::vector<QString>>> generateContentTags(
    SmartTextEnvironment environment, QString text, bool highPriority, CancellationToken cancellation = {});

// A one-paragraph summary of a screenshot, refining earlierSummary when one is given.
QCoro::Task<std::optional<QString>> summarize(SmartTextEnvironment environment, SummaryMaterial context,
    std::optional<QImage> image, std::optional<QString> earlierSummary, CancellationToken cancellation = {});
// The same summary as a stream of partial texts and a final result.
QCoro::Task<SmartSummaryStream> streamSummary(SmartTextEnvironment environment, SummaryMaterial context,
    std::optional<QImage> image, std::optional<QString> earlierSummary);
// Prepares a session with the summary instructions, for a summary that starts within 5 s.
QCoro::Task<> prewarmSummary(SmartTextEnvironment environment, bool refining);

// A short title listing what a stack holds ("bank statement, flight confirmation & recipe").
// Private members are left out, and of the others only the redaction-safe text and tags and
// the capturing application are told.
QCoro::Task<std::optional<QString>> generateGroupName(
    SmartTextEnvironment environment, std::vector<Screenshot> members, CancellationToken cancellation = {});

// A file-name slug for a screenshot, or whether a later attempt may give one.
QCoro::Task<FilenameGenerationOutcome> generateFilename(
    SmartTextEnvironment environment, FilenameRequest request, CancellationToken cancellation = {});

// ---- Prompts, exposed for tests -------------------------------------------------------------
extern const QString filenamePromptPrefix;
extern const QString summaryInstructions;
extern const QString refineInstruction;
QString filenameFacts(const FilenameRequest &request);
QString summaryPrompt(const QString &material, bool withImage, const std::optional<QString> &earlierSummary);
QString summaryLogDescription(const SummaryMaterial &context, bool hasImage);
std::optional<QString> groupMemberLine(int index, const Screenshot &screenshot);
QString groupNamePrompt(int count, const QString &material);

// The structured outputs.
GenerationSchema filenameOutputSchema();
GenerationSchema contentTaggingOutputSchema();
GenerationSchema summaryOutputSchema();
GenerationSchema groupNameOutputSchema();

// One request through the gate: its property of the structured answer, or the error of the
// gate, the model or the answer's shape (a missing or mistyped property is a parse failure).
struct GenerationRun {
    std::optional<QString> instructions;
    LanguageModelUseCase useCase = LanguageModelUseCase::general;
    bool highPriority = false;
    QString prompt;
    std::optional<QImage> image; // sent only when the model accepts images
    GenerationSchema schema;
    CancellationToken cancellation;
};
QCoro::Task<QJsonValue> runGeneration(SmartTextEnvironment environment, GenerationRun run);
// runGeneration with its failure logged under the operation's name and handed back, not thrown.
struct GenerationResult {
    std::optional<QJsonValue> value;
    std::exception_ptr error; // set when value is absent
};
QCoro::Task<GenerationResult> generate(SmartTextEnvironment environment, GenerationRun run, QString operation);
// The schema's property of a structured answer; throws the parse failure when it is missing or
// of the wrong kind.
QJsonValue outputProperty(const QJsonObject &content, const GenerationSchema &schema);

} // namespace tessaly::SmartTextService
