/*
 * Runs GroupNamingService against an in-memory database, a scripted language model and a clock
 * that moves only when a test advances it. Titles come either from the database or from steps
 * queued on the model beforehand, and the request count shows which way was taken. The service
 * remembers the keys it has attempted, so several tests call it twice and expect nothing the
 * second time.
 */
#include "tests/support/TaskWait.h"

#include "Core/ManualClock.h"
#include "Intelligence/GroupNamingService.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/LanguageModel/FakeLanguageModel.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

using Step = FakeLanguageModel::Step;
using Names = QHash<QString, QString>;

// The order of the members matters: the service holds pointers to the model, gate, clock and
// cache, so it is declared last, built after them and destroyed before them.
class GroupNamingServiceTest : public ::testing::Test {
protected:
    ManualClock clock;
    FakeLanguageModel model;
    LanguageModelGate gate { clock };
    IntelligenceCapabilities::AvailabilityCache cache;
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory(clock);
    GroupNamingService service { db, SmartTextEnvironment { &model, &gate, &clock, &cache, nullptr } };

    // Each call makes a screenshot with a new id, so two candidates with the same key never share
    // members. A skipped repeat therefore depends on the key alone.
    static GroupNamingCandidate candidate(const QString &key, const QString &text = QStringLiteral("Receipt"))
    {
        Screenshot s(QUuid::createUuid());
        s.ocrText = text;
        return { key, { s } };
    }
    // Blocks until the naming task is done; a test that needs a call still in flight uses the
    // service directly.
    Names name(std::vector<GroupNamingCandidate> candidates)
    {
        return test::wait(service.nameGroups(std::move(candidates)));
    }
    int requests() const
    {
        int count = 0;
        for (const auto &session : model.sessions())
            count += int(session.requests.size());
        return count;
    }
};

TEST_F(GroupNamingServiceTest, storedTitlesAreReusedNewOnesGeneratedAndStoredAndEveryKeyHandledOnce)
{
    EXPECT_TRUE(name({}).isEmpty());
    test::wait(db->upsertGroupName(QStringLiteral("stored"), QStringLiteral("receipts & invoices")));
    model.enqueue(Step::text("enumeration", "flight confirmation & recipe"));
    // Steps are used in candidate order, and the stored key takes none: the first goes to "new",
    // this one to "refused".
    model.enqueue(Step::text("enumeration", "   ")); // refused by the clean-up

    const Names first = name({ candidate("stored"), candidate("new"), candidate("refused") });
    // The refused key is absent from the result, not mapped to an empty title.
    EXPECT_EQ(first,
        (Names { { "stored", "receipts & invoices" }, { "new", "flight confirmation & recipe" } }));
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(test::wait(db->groupNames({ QStringLiteral("new") })).value("new"),
        QStringLiteral("flight confirmation & recipe"));

    // Every key was attempted, the refused one too, even with new members.
    EXPECT_TRUE(name({ candidate("stored"), candidate("new"), candidate("refused", "Other") }).isEmpty());
    EXPECT_EQ(requests(), 2);
}

TEST_F(GroupNamingServiceTest, anOverlappingCallSkipsAKeyInFlight)
{
    // Hold the gate so that the first call waits with its key in flight.
    std::function<QCoro::Task<int>(LanguageModelSession &)> hold = [this](LanguageModelSession &) -> QCoro::Task<int> {
        // Sleeps on the manual clock, so the gate stays occupied until the test advances it by a
        // second.
        co_await clock.sleep(1s);
        co_return 0;
    };
    LanguageModelGate::SessionRequest holder;
    holder.model = &model;
    auto holding = gate.withSession<int>(holder, hold);
    // One pending sleep proves that the holder is inside the gate; without this wait the first
    // naming call could get there before it.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingCount() == 1; }));

    model.enqueue(Step::text("enumeration", "recipes"));
    // The executor starts calls in order, so the first has marked its key before the second looks.
    auto first = service.nameGroups({ candidate("k") });
    // Returns while the gate is still held, so the second call neither queues behind the first nor
    // shares its result.
    EXPECT_TRUE(name({ candidate("k") }).isEmpty());

    // Ends the holder's sleep and frees the gate, which lets the first call reach the model.
    clock.advance(1s);
    test::wait(holding);
    EXPECT_EQ(test::wait(first), (Names { { "k", "recipes" } }));
    EXPECT_EQ(requests(), 1);
}

TEST_F(GroupNamingServiceTest, aFailedWriteDropsTheTitleAndStillMarksTheKeyAttempted)
{
    auto drop = db->dbWriter().write(
        [](SqlConnection &c) { c.execute(QStringLiteral("DROP TABLE screenshot_group")); });
    // The table must be gone before naming starts, or the write would succeed.
    test::wait(drop);
    model.enqueue(Step::text("enumeration", "recipes"));

    EXPECT_TRUE(name({ candidate("k") }).isEmpty());
    EXPECT_EQ(requests(), 1);
    // The title was generated but could not be stored, so it is not returned, and the repeat makes
    // no new request.
    EXPECT_TRUE(name({ candidate("k") }).isEmpty());
    EXPECT_EQ(requests(), 1);
}

TEST_F(GroupNamingServiceTest, anUnavailableModelNamesNothingAndAsksNoMore)
{
    model.setAvailability(LanguageModelAvailability::unavailable(LanguageModelAvailability::Reason::notEnabled));
    EXPECT_TRUE(name({ candidate("a"), candidate("b") }).isEmpty());
    EXPECT_TRUE(name({ candidate("a"), candidate("b") }).isEmpty());
    // One availability query serves two keys and two calls, and no session is opened.
    EXPECT_EQ(model.availabilityQueries(), 1);
    EXPECT_TRUE(model.sessions().empty());
}

} // namespace
} // namespace tessaly
