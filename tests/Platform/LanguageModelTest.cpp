/*
 * Checks the two language models that need no backend: one that is unavailable and one that plays
 * back a script. A coroutine helper turns a thrown error into a returned value, so a test can
 * first wait for the request and then rethrow and inspect the exception. The scripted model takes
 * one queued step for a request, in the order of queueing, and records what its sessions were
 * asked, which the last test reads back.
 */
#include "tests/support/TaskWait.h"
#include "Platform/LanguageModel/FakeLanguageModel.h"
#include "Platform/LanguageModel/UnavailableLanguageModel.h"

#include "Core/CancellationToken.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Kind = LanguageModelError::Kind;

struct Failure {
    std::exception_ptr error;
};

// The session is taken by reference and has to outlive the task. An answer without an exception
// gives a null `error`.
QCoro::Task<Failure> failureOfRespond(LanguageModelSession &session)
{
    try {
        co_await session.respond({ QStringLiteral("prompt"), std::nullopt, {} });
    } catch (...) {
        co_return Failure { std::current_exception() };
    }
    co_return Failure {};
}

TEST(LanguageModelTest, unavailableModelIsNotEnabledAndFailsPermanently)
{
    UnavailableLanguageModel model;
    EXPECT_EQ(model.availability(),
        LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::notEnabled));
    EXPECT_EQ(model.contextSize(), std::nullopt);

    const auto session = model.makeSession({});
    const Failure failure = test::wait(failureOfRespond(*session));
    // Rethrowing a null exception pointer is undefined, so the test has to stop here when no error
    // came.
    ASSERT_TRUE(failure.error);
    try {
        std::rethrow_exception(failure.error);
    } catch (const LanguageModelError &error) {
        // Not a kind that invites a retry.
        EXPECT_EQ(error.kind(), Kind::failed);
    }
}

TEST(LanguageModelTest, fakeProducesEveryScriptedFailure)
{
    const Kind kinds[] = { Kind::guardrailViolation, Kind::unsupportedLanguageOrLocale,
        Kind::exceededContextWindowSize, Kind::rateLimited, Kind::assetsUnavailable, Kind::concurrentRequests,
        Kind::parsingFailed, Kind::failed };
    FakeLanguageModel model;
    // Eight failures and then the cancellation are queued; the loop below consumes them in the
    // same order, so the ninth request meets the cancellation.
    for (Kind kind : kinds)
        model.enqueue(FakeLanguageModel::Step::failure(FakeLanguageModel::error(kind)));
    model.enqueue(FakeLanguageModel::Step::cancellation());
    const auto session = model.makeSession({});

    for (Kind kind : kinds) {
        const Failure failure = test::wait(failureOfRespond(*session));
        try {
            std::rethrow_exception(failure.error);
        } catch (const LanguageModelError &error) {
            EXPECT_EQ(error.kind(), kind);
            // A parsing failure is known by the raw text it carries, the other kinds by their two
            // causes.
            if (kind == Kind::parsingFailed)
                EXPECT_FALSE(error.rawContent().isEmpty());
            else
                EXPECT_EQ(error.causes().size(), 2u);
        }
    }
    // Cancellation surfaces as its own exception type, not as one of the error kinds.
    EXPECT_THROW(std::rethrow_exception(test::wait(failureOfRespond(*session)).error), CancellationError);
}

TEST(LanguageModelTest, fakeAnswersInScriptOrderAndRecordsWhatItSaw)
{
    FakeLanguageModel model;
    model.setAvailability(
        LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::modelNotReady));
    EXPECT_FALSE(model.availability().isAvailable());
    EXPECT_EQ(model.availabilityQueries(), 1);

    model.enqueue(FakeLanguageModel::Step::text(QStringLiteral("slug"), QStringLiteral("bank_statement")));
    auto session
        = model.makeSession({ LanguageModelUseCase::contentTagging, {}, QStringLiteral("be brief") });
    session->prewarm(QStringLiteral("prefix"));
    const QJsonObject answer
        = test::wait(session->respond({ QStringLiteral("name it"), std::nullopt, {} }));
    EXPECT_EQ(answer.value(QStringLiteral("slug")).toString(), QStringLiteral("bank_statement"));

    // The records are read while the session still lives; only its destruction below brings the
    // live count to zero.
    auto records = model.sessions();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].options.useCase, LanguageModelUseCase::contentTagging);
    EXPECT_EQ(records[0].options.instructions, QStringLiteral("be brief"));
    EXPECT_EQ(records[0].prewarms.size(), 1u);
    ASSERT_EQ(records[0].requests.size(), 1u);
    EXPECT_EQ(records[0].requests[0].prompt, QStringLiteral("name it"));
    session.reset();
    EXPECT_EQ(model.liveSessions(), 0);
}

} // namespace
} // namespace tessaly
