/*
 * Checks the text steps around a language model call: how much prompt fits, how an answer is
 * cleaned, how topics, slugs and file names are formed, and how a failure is logged. The larger
 * tests keep inputs and expected results in a table and loop over it, streaming a value from the
 * row to help place a failure. Prompt budgets, prefixes and response lengths count visible
 * characters, not UTF-16 units. FakeLanguageModel supplies the context size and ready-made errors,
 * so no real model has to run.
 */
#include "Intelligence/SmartTextService.h"

#include "Core/CancellationToken.h"
#include "Platform/LanguageModel/FakeLanguageModel.h"
#include "tests/support/TimeZoneGuard.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace SmartTextService;
using Envelope = JSONEnvelopeResult::Kind;
using Kind = LanguageModelError::Kind;

// Each expected budget equals the context size less the characters of the fixed text less 256,
// held between zero and the cap. So 2000 - 1056 - 256 gives 688, 4096 - 1056 - 256 = 2784 is cut
// to the cap of 600, and 3900 fixed characters leave 0 rather than a negative number.
TEST(SmartTextServiceTextTest, promptBudgetCountsCharactersNotCodeUnits)
{
    struct Case {
        int contextSize;
        QString fixed;
        int cap;
        int budget;
    };
    // A hundred of these cost 100, so 1400 - 100 - 256 = 1044. Counted in code units they would
    // cost 800 and leave 344, which is how the last row tells the two counts apart.
    const QString emoji = QStringLiteral("👩‍👩‍👧"); // one character, eight code units
    const Case cases[] = {
        { 4096, QString(1056, QLatin1Char('x')), 600, 600 },
        { 4096, QString(3900, QLatin1Char('x')), 600, 0 },
        { 2000, QString(1056, QLatin1Char('x')), 3000, 688 },
        { 1400, emoji.repeated(100), 3000, 1044 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(promptBudget(c.contextSize, c.fixed, c.cap), c.budget) << c.contextSize;

    FakeLanguageModel model;
    EXPECT_EQ(modelContextSize(model), 4096);
    model.setContextSize(8192);
    EXPECT_EQ(modelContextSize(model), 8192);

    // A prefix must not split a character: the e and its combining accent count as one, so four
    // characters here are five code units.
    EXPECT_EQ(prefixCharacters(QStringLiteral("cafe\u0301s"), 4), QStringLiteral("cafe\u0301"));
    EXPECT_EQ(prefixCharacters(emoji + emoji, 1), emoji);
    EXPECT_EQ(prefixCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

TEST(SmartTextServiceTextTest, cleanUpStripsFenceThenEnvelopeThenRefusesTranscripts)
{
    struct Case {
        QString answer;
        std::optional<QString> cleaned;
    };
    // An empty optional means no usable answer. A summary that is not a string is passed over for
    // text, and under unknown keys a value is taken only when it is the sole non-blank string.
    // Braces that do not parse as JSON stay as plain words. A leading tool marker refuses a bare
    // answer, yet the same marker inside an envelope's text is kept.
    const Case cases[] = {
        { QStringLiteral("  \n "), std::nullopt },
        { QStringLiteral("```json\n{\"summary\": \"A receipt.\"}\n```"), QStringLiteral("A receipt.") },
        { QStringLiteral("```\n```"), std::nullopt },
        { QStringLiteral("```\nplain words\n```  "), QStringLiteral("plain words") },
        { QStringLiteral("```\nno closing fence"), QStringLiteral("no closing fence") },
        { QStringLiteral("{\"summary\": 3, \"text\": \"from text\"}"), QStringLiteral("from text") },
        { QStringLiteral("{\"a\": \"one\", \"b\": \"two\"}"), std::nullopt },
        { QStringLiteral("{\"a\": \"one\", \"b\": \" \"}"), QStringLiteral("one") },
        { QStringLiteral("{\"summary\": \"  \"}"), std::nullopt },
        { QStringLiteral("{not json}"), QStringLiteral("{not json}") },
        { QStringLiteral("Tool: search"), std::nullopt },
        { QStringLiteral("CALL TOOL: find"), std::nullopt },
        { QStringLiteral("tool_response {}"), std::nullopt },
        { QStringLiteral("Toolbar settings"), QStringLiteral("Toolbar settings") },
        // The envelope is read after the fence, the transcript test after the envelope.
        { QStringLiteral("```\n{\"text\": \"tool: inside\"}\n```"), QStringLiteral("tool: inside") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanResponseText(c.answer, QStringLiteral("summarize")), c.cleaned)
            << c.answer.toStdString();

    EXPECT_EQ(unwrapJSONEnvelope(QStringLiteral("[\"a\"]")).kind, Envelope::notJSON);
    // Unwrapping alone does not trim, so the outer spaces survive this step.
    EXPECT_EQ(unwrapJSONEnvelope(QStringLiteral("{\"text\": \" x \"}")),
        (JSONEnvelopeResult { Envelope::text, QStringLiteral(" x ") }));
    EXPECT_EQ(stripCodeFence(QStringLiteral("no fence")), QStringLiteral("no fence"));
}

// generationFailureLog puts this shape in its messages, so it may give the length and markers but
// none of the answer's words.
TEST(SmartTextServiceTextTest, responseShapeDescribesWithoutContent)
{
    EXPECT_EQ(responseShape(QString()), QStringLiteral("empty"));
    // The fence counts even when it is not at the start. The length is one letter, one newline and
    // three backticks.
    EXPECT_EQ(responseShape(QStringLiteral("a\n```")), QStringLiteral("len=5 fenced multiline"));
    EXPECT_EQ(responseShape(QStringLiteral("{x}")), QStringLiteral("len=3 braces"));
    EXPECT_EQ(responseShape(QStringLiteral("e\u0301")), QStringLiteral("len=1"));
}

TEST(SmartTextServiceTextTest, topicsAreTrimmedLowerCasedAndDeduplicatedInOrder)
{
    // Duplicates are compared after trimming and lower-casing, so the first two entries become
    // one, and the first occurrence sets the position.
    EXPECT_EQ(normalizedTopics({ QStringLiteral(" Finance "), QStringLiteral("finance"), QString(),
                  QStringLiteral("Receipts"), QStringLiteral("\n ") }),
        (std::vector<QString> { QStringLiteral("finance"), QStringLiteral("receipts") }));
    EXPECT_TRUE(normalizedTopics({ QStringLiteral(" "), QString() }).empty());
    EXPECT_EQ(normalizedTopics({ QStringLiteral("STRASSE"), QStringLiteral("İstanbul") }).size(), 2u);
}

TEST(SmartTextServiceTextTest, sanitizeSlug)
{
    struct Case {
        QString answer;
        std::optional<QString> slug;
    };
    // The 40-character limit falls just after "foxtrot_g", so the slug is cut back to the last
    // whole word, 38 characters long. The row of 45 letters has no underscore to fall back to and
    // is cut at exactly 40.
    const QString sixty
        = QStringLiteral("alpha_bravo_charlie_delta_echo_foxtrot_golf_hotel_india_juli"); // 60
    // Runs of other characters become one underscore and the ends are trimmed. Both spellings of
    // the accented letter must give the same slug, so the combining form may not leave a bare e
    // behind. Answers without a letter, and the two-character "ab", give no slug, while the three
    // characters of "a_b" pass.
    const Case cases[] = {
        { QStringLiteral("Bank Statement!"), QStringLiteral("bank_statement") },
        { QStringLiteral("  receipt  "), QStringLiteral("receipt") },
        { QStringLiteral("42"), std::nullopt },
        { QStringLiteral("2024_01_05"), std::nullopt },
        { sixty, QStringLiteral("alpha_bravo_charlie_delta_echo_foxtrot") },
        { QString(45, QLatin1Char('a')), QString(40, QLatin1Char('a')) },
        { QStringLiteral("Kvittering café"), QStringLiteral("kvittering_caf") },
        { QStringLiteral("Kvittering cafe\u0301"), QStringLiteral("kvittering_caf") },
        { QStringLiteral("__a..b__"), QStringLiteral("a_b") },
        { QStringLiteral("ab"), std::nullopt },
        { QStringLiteral("react-error.stacktrace.md"), QStringLiteral("react_error_stacktrace_md") },
    };
    ASSERT_EQ(sixty.size(), 60);
    for (const Case &c : cases)
        EXPECT_EQ(sanitizeSlug(c.answer), c.slug) << c.answer.toStdString();
}

TEST(SmartTextServiceTextTest, generatedFileNameUsesLocalTimeAndAsciiDigits)
{
    // In POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC, so 13:05:59 UTC
    // becomes 1405, with the seconds dropped and not rounded.
    const test::TimeZoneGuard zone("CET-1");
    // This locale writes numbers with Arabic-Indic digits, so a name formatted through the default
    // locale would fail the comparison.
    QLocale::setDefault(QLocale(QStringLiteral("ar_EG")));
    const QDateTime createdAt(QDate(2025, 1, 3), QTime(13, 5, 59), Qt::UTC);
    EXPECT_EQ(generatedFileName(QStringLiteral("bank_statement"), createdAt),
        QStringLiteral("bank_statement_20250103_1405.png"));
    // The default locale is shared by the whole process, so it is put back before other tests run.
    QLocale::setDefault(QLocale::c());
}

TEST(SmartTextServiceTextTest, failuresAreLoggedAndClassifiedByKind)
{
    struct Case {
        // Holding the error as an exception_ptr lets one table mix cancellation, model errors and
        // a plain standard exception.
        std::exception_ptr error;
        QtMsgType level;
        QString message;
        bool retryable;
    };
    const auto model = [](Kind kind) { return std::make_exception_ptr(FakeLanguageModel::error(kind)); };
    const QString chain = QStringLiteral("tessaly.fakeLanguageModel#%1 < tessaly.fakeTransport#7");
    // Level and retryability are separate: a cancellation is logged at debug level yet may be
    // retried, while Kind::failed is logged like a rate limit but may not. The runtime_error's own
    // text "x" must not reach the log, only a generic domain and code.
    const Case cases[] = {
        { std::make_exception_ptr(CancellationError()), QtDebugMsg, "op: cancelled", true },
        { model(Kind::parsingFailed), QtCriticalMsg,
            "op: model response did not parse — len=12 braces (typeMismatch)", false },
        { std::make_exception_ptr(LanguageModelError::parsing(QString(), std::nullopt)), QtCriticalMsg,
            "op: model response did not parse — empty (the answer did not fit the requested output)", false },
        { model(Kind::guardrailViolation), QtDebugMsg, "op: guardrail rejection", false },
        { model(Kind::unsupportedLanguageOrLocale), QtInfoMsg,
            "op: unsupported language or locale — falling back", false },
        { model(Kind::exceededContextWindowSize), QtCriticalMsg,
            "op: context window exceeded — consider reducing the content cap", false },
        { model(Kind::rateLimited), QtCriticalMsg, "op: generation failed — " + chain.arg(4), true },
        { model(Kind::assetsUnavailable), QtCriticalMsg, "op: generation failed — " + chain.arg(5), true },
        { model(Kind::concurrentRequests), QtCriticalMsg, "op: generation failed — " + chain.arg(6), true },
        { model(Kind::failed), QtCriticalMsg, "op: generation failed — " + chain.arg(8), false },
        { std::make_exception_ptr(std::runtime_error("x")), QtCriticalMsg,
            "op: generation failed — tessaly.error#0", false },
    };
    for (const Case &c : cases) {
        const GenerationFailureLog log = generationFailureLog(c.error, QStringLiteral("op"));
        EXPECT_EQ(log.level, c.level) << c.message.toStdString();
        EXPECT_EQ(log.message, c.message);
        EXPECT_EQ(isRetryableGenerationError(c.error), c.retryable) << c.message.toStdString();
    }
}

TEST(SmartTextServiceTextTest, errorChainStopsAtFiveLinks)
{
    // Seven causes are two more than the description prints, so d#6 and d#7 must be dropped from
    // the end.
    std::vector<LanguageModelError::Cause> causes;
    for (int i = 1; i <= 7; ++i)
        causes.push_back({ QStringLiteral("d"), i });
    const auto error = std::make_exception_ptr(LanguageModelError(Kind::failed, QStringLiteral("x"), causes));
    EXPECT_EQ(errorChainDescription(error), QStringLiteral("d#1 < d#2 < d#3 < d#4 < d#5"));
}

} // namespace
} // namespace tessaly
