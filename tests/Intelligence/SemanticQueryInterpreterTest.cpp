/*
 * Checks how a spoken search request becomes a SemanticQuery through a language model. The pure
 * steps, parseReply and prompt, are tested directly on strings. The fixture then runs interpret
 * against a fake model and a real gate, queueing the model's answer before each call that should
 * reach it. It also checks that blank, failed and cancelled requests give no query and leave the
 * gate free.
 */
#include "Intelligence/SemanticQueryInterpreter.h"

#include "Core/ManualClock.h"
#include "Intelligence/LanguageModelGate.h"
#include "Platform/LanguageModel/FakeLanguageModel.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Returns an optional so that a row can compare it directly with the result of parseReply, where
// nullopt stands for a reply that gives no query.
std::optional<SemanticQuery> query(const char *terms, std::optional<QString> date = std::nullopt)
{
    return SemanticQuery { QString::fromUtf8(terms), std::move(date) };
}

TEST(SemanticQueryInterpreterTest, RepliesAreCheckedAndCleaned)
{
    struct Case {
        QString reply;
        std::optional<SemanticQuery> expected;
    };
    // The object is picked out of the surrounding chatter, and terms may be a string or an array
    // whose non-strings are dropped. Filler words and punctuation go, and six words are kept at
    // most. A counted date is rewritten to one form: "past 3 weeks" becomes "last 3 weeks", and
    // "last 1 day" becomes "last 1 days". A date outside the accepted forms is dropped while the
    // terms stay; with neither terms nor date left there is no query.
    const std::vector<Case> cases {
        { QStringLiteral("```json\n{\"terms\": \"flight booking\", \"when\": \"last week\"}\n```"),
            query("flight booking", QStringLiteral("last week")) },
        { QStringLiteral("Sure! {\"terms\": \"receipt\", \"when\": \"\"} Hope this helps."), query("receipt") },
        { QStringLiteral("{\"terms\": [\"Boarding\", \"pass!\", 3], \"when\": \"Last  Week\"}"),
            query("boarding pass", QStringLiteral("last week")) },
        { QStringLiteral("{\"terms\": \"Find my screenshot of the Tax return from Bank\"}"), query("tax return bank") },
        { QStringLiteral("{\"terms\": \"one two three four five six seven eight nine\"}"),
            query("one two three four five six") },
        { QStringLiteral("{\"terms\": \"\", \"when\": \"past 3 weeks\"}"), query("", QStringLiteral("last 3 weeks")) },
        { QStringLiteral("{\"terms\": \"x\", \"when\": \"last 1 day\"}"), query("x", QStringLiteral("last 1 days")) },
        { QStringLiteral("{\"terms\": \"x\", \"when\": \"last 007 days\"}"), query("x", QStringLiteral("last 7 days")) },
        { QStringLiteral("{\"terms\": \"x\", \"when\": \"last 0 days\"}"), query("x") },
        { QStringLiteral("{\"terms\": \"x\", \"when\": \"past week\"}"), query("x") },
        { QStringLiteral("{\"terms\": \"x\", \"when\": \"recently\"}"), query("x") },
        { QStringLiteral("{\"terms\": \"x\", \"when\": \"null\"}"), query("x") },
        { QStringLiteral("{\"terms\": \"x\", \"when\": null}"), query("x") },
        { QStringLiteral("{\"terms\": \"\", \"when\": \"\"}"), std::nullopt },
        { QStringLiteral("{\"terms\": \"the screenshots\"}"), std::nullopt },
        { QStringLiteral("} not json {"), std::nullopt },
        { QStringLiteral("[\"terms\"]"), std::nullopt },
        { QStringLiteral("{\"terms\": \"a\" \"when\"}"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SemanticQueryInterpreter::parseReply(c.reply), c.expected) << c.reply.toStdString();
}

TEST(SemanticQueryInterpreterTest, PromptCarriesTheVocabularyAndTheCutRequest)
{
    const QString prompt = SemanticQueryInterpreter::prompt(QString(400, u'r'));
    const QStringList lines = prompt.split(u'\n');
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("You convert a spoken screenshot search request into a structured filter."));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("- \"terms\" holds up to 6 lowercase English words")));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral(
        "- \"when\" must be EXACTLY one of: today, yesterday, this week, last week, this month, last month, this year, last year, or")));
    // The request of 400 characters is cut to 300 before it goes in as the last line.
    EXPECT_EQ(lines[11], QStringLiteral("Request: ") + QString(300, u'r'));
}

// Members are built in declaration order, so the clock has to come before the gate that is
// constructed from it.
class SemanticQueryModelTest : public ::testing::Test {
protected:
    ManualClock clock;
    LanguageModelGate gate { clock };
    FakeLanguageModel model;
};

TEST_F(SemanticQueryModelTest, BlankRequestsAndMissingModelsGiveNothing)
{
    model.setAvailability(LanguageModelAvailability::available());
    EXPECT_FALSE(test::wait(SemanticQueryInterpreter::interpret(QStringLiteral("  \n "), model, gate)));
    // A blank request ends before the model is even asked whether it is available.
    EXPECT_EQ(model.availabilityQueries(), 0);
    model.setAvailability(LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::notEnabled));
    EXPECT_FALSE(test::wait(SemanticQueryInterpreter::interpret(QStringLiteral("boarding pass"), model, gate)));
    // An unavailable model is asked for its state, but no session is opened.
    EXPECT_TRUE(model.sessions().empty());
}

TEST_F(SemanticQueryModelTest, AnswersAreParsedAndFailuresGiveNothing)
{
    model.setAvailability(LanguageModelAvailability::available());
    model.enqueue(FakeLanguageModel::Step::text(
        QStringLiteral("reply"), QStringLiteral("{\"terms\": \"flight booking\", \"when\": \"last week\"}")));
    EXPECT_EQ(test::wait(SemanticQueryInterpreter::interpret(
                  QStringLiteral(" find the screenshot of my flight booking from last week "), model, gate)),
        query("flight booking", QStringLiteral("last week")));
    ASSERT_EQ(model.sessions().size(), 1u);
    ASSERT_EQ(model.sessions()[0].requests.size(), 1u);
    // The request is trimmed before it is put at the end of the prompt.
    EXPECT_TRUE(model.sessions()[0].requests[0].prompt.endsWith(
        QStringLiteral("Request: find the screenshot of my flight booking from last week")));
    // The guidance travels inside the prompt, so the session gets no separate instructions.
    EXPECT_FALSE(model.sessions()[0].options.instructions);

    for (auto kind : { LanguageModelError::Kind::guardrailViolation, LanguageModelError::Kind::unsupportedLanguageOrLocale,
             LanguageModelError::Kind::failed }) {
        model.enqueue(FakeLanguageModel::Step::failure(FakeLanguageModel::error(kind)));
        EXPECT_FALSE(test::wait(SemanticQueryInterpreter::interpret(QStringLiteral("receipts"), model, gate)));
    }
    CancellationToken cancelled;
    cancelled.cancel();
    // The token is cancelled before the call starts and no answer is queued for it.
    EXPECT_FALSE(test::wait(SemanticQueryInterpreter::interpret(QStringLiteral("receipts"), model, gate, cancelled)));
    // One gate served the successful call, the three failures and the cancelled call, so a single
    // path that kept it would show here.
    EXPECT_FALSE(test::wait(gate.isBusy())) << "every path gives the gate back";
}

} // namespace
