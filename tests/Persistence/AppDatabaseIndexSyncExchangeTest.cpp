// The index-sync exchange: stash, ranking, adoption, sent marks, deletion, the revision bump and
// the state read, through the life cycle local -> sent -> incoming -> adopted.

#include "AppDatabaseTestSupport.h"
#include "IndexSyncTestSupport.h"
#include "SqlTestSupport.h"

#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "VisionTypes/IndexSyncPayload.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::TempLibrary;
using test::wait;
using State = ScreenshotIndexSync::State;
using Quality = IndexSyncPayload::Quality;

// Packed qualities compare as plain integers. The ranking cases below rely on q26a being above
// both q26f and q15a.
const int64_t q26a = Quality(26, true, QStringLiteral("accurate")).packed();
const int64_t q26f = Quality(26, true, QStringLiteral("fast")).packed();
const int64_t q15a = Quality(15, false, QStringLiteral("accurate")).packed();
// Adds the forced flag to a quality; the ranking then weighs time differently, as the cases below
// show.
int64_t forced(int64_t q)
{
    return Quality::settingForcedFreshFlag(q);
}

// Builds a payload that can really be decoded, with the same three properties as q26a. Most tests
// pass short bytes such as "p" instead, which works because stashing stores the bytes as given.
QByteArray payloadBytes(const QString &text)
{
    IndexSyncPayload payload;
    payload.ocrText = text;
    payload.osMajorVersion = 26;
    payload.appleIntelligenceAvailable = true;
    payload.ocrRecognitionLevel = QStringLiteral("accurate");
    return *payload.encodeCompressed();
}

class IndexSyncExchangeTest : public ::testing::Test {
protected:
    // The generated name, the summary and their revisions 4 and 2 are here so that the revision
    // bump has something to reset. The text "hello there" is what a refused adoption must leave in
    // place.
    void SetUp() override
    {
        Screenshot s = test::sampleScreenshot(1);
        s.ocrText = QStringLiteral("hello there");
        s.tags = std::vector<QString> { QStringLiteral("document") };
        s.generatedName = QStringLiteral("A name");
        s.generatedNameRevision = 4;
        s.aiSummary = QStringLiteral("A summary");
        s.aiSummaryRevision = 2;
        lib.insert(s);
    }

    AppDatabase &db() { return lib.db(); }
    // Reads the row anew on each call and gives nullopt when there is none, so a value fetched
    // before a write does not follow later changes.
    std::optional<ScreenshotIndexSync> row() { return wait(db().indexSync(id)); }

    bool stash(int64_t contentKey, int64_t computedAt, int64_t quality, const QByteArray &payload,
        int64_t payloadVersion = 1)
    {
        // stashIncomingIndex works on a connection inside the caller's write, so the helper wraps
        // it in a write task. Waiting before returning keeps the captured fixture alive while the
        // task runs.
        auto task = db().dbWriter().write([=, this](SqlConnection &c) {
            return AppDatabase::stashIncomingIndex(
                c, id, contentKey, computedAt, payloadVersion, quality, payload);
        });
        return wait(std::move(task));
    }
    void local(int64_t revision, const AppDatabase::LocalIndexStash &key)
    {
        auto task = db().dbWriter().write(
            [=, this](SqlConnection &c) { AppDatabase::upsertLocalIndexStash(c, id, revision, key); });
        wait(std::move(task));
    }
    // Each pair is a screenshot id and the computedAt of the result that was uploaded.
    void markSent(std::vector<std::pair<QUuid, int64_t>> sent)
    {
        auto task = db().dbWriter().write([sent](SqlConnection &c) { AppDatabase::markIndexSent(c, sent); });
        wait(std::move(task));
    }
    // The revisions 5 and 6 and the language fr differ from the 2, 3 and en that tests give to
    // local(), so a row shows whose values it holds. The quality is passed twice: as part of the
    // key that must match the stashed row, and as the last argument.
    bool adopt(int64_t revision, int64_t contentKey, int64_t computedAt, int64_t quality, const QString &text)
    {
        AppDatabase::IndexResultWrite results;
        results.ocrText = text;
        results.safeSearchText = text;
        return wait(db().adoptIncomingIndex(
            id, revision, contentKey, computedAt, quality, results, 5, 6, QStringLiteral("fr"), quality));
    }
    std::optional<QString> storedText()
    {
        return lib.read([this](SqlConnection &c) {
            return c.fetchOne<QString>(QStringLiteral("SELECT ocrText FROM screenshot WHERE id = ?"), id);
        });
    }

    TempLibrary lib;
    // SetUp() inserts a separate sample, so this works only because sampleScreenshot(1) gives the
    // same id on every call.
    QUuid id = test::sampleScreenshot(1).id();
};

TEST_F(IndexSyncExchangeTest, LifeCycleFromLocalThroughSentAndIncomingToAdopted)
{
    // The values in order are content key 7, computedAt 100, payload version 1, revisions 2 and 3,
    // the language and the quality.
    local(0, { 7, 100, 1, 2, 3, QStringLiteral("en"), q26a });
    EXPECT_EQ(row()->stateValue(), State::local);
    EXPECT_EQ(wait(db().outgoingIndexRows({ id })).size(), 1);

    // The row was computed at 100, so a mark for 99 must not match; otherwise the newer result
    // would never be uploaded.
    markSent({ { id, 99 } }); // another computation's upload
    EXPECT_EQ(row()->stateValue(), State::local);
    markSent({ { id, 100 } });
    EXPECT_EQ(row()->stateValue(), State::sent);
    EXPECT_TRUE(wait(db().outgoingIndexRows({ id })).isEmpty());
    EXPECT_EQ(db().indexStashStates({ id }).value(id), std::make_pair(State::sent, int64_t(7)));

    const QByteArray payload = payloadBytes(QStringLiteral("from the other device"));
    // Same content and quality but computed at 200 instead of 100, so it ranks above the sent row
    // and replaces it.
    ASSERT_TRUE(stash(7, 200, q26a, payload));
    const ScreenshotIndexSync incoming = *row();
    // Key, payload and state come from the stash, while revisions 2 and 3 and the language en
    // carry over from the local row.
    EXPECT_EQ(incoming,
        ScreenshotIndexSync(
            uuidText(id), 7, 200, 1, State::incoming, payload, 2, 3, QStringLiteral("en"), q26a));
    EXPECT_EQ(IndexSyncPayload::decode(*incoming.incomingPayload)->ocrText,
        QStringLiteral("from the other device"));
    EXPECT_FALSE(stash(7, 200, q26a, payload)) << "an identical key is never stashed twice";

    ASSERT_TRUE(adopt(0, 7, 200, q26a, QStringLiteral("from the other device")));
    // Adoption keeps the key, drops the payload and takes the revisions and language of the
    // adopting call.
    EXPECT_EQ(row(),
        ScreenshotIndexSync(
            uuidText(id), 7, 200, 1, State::adopted, std::nullopt, 5, 6, QStringLiteral("fr"), q26a));
    EXPECT_EQ(storedText(), QStringLiteral("from the other device"));
    const std::optional<ScreenshotIntelligenceArtifact> artifact = wait(db().intelligenceArtifact(id));
    EXPECT_EQ(artifact->safeSearchText, QStringLiteral("from the other device"));
    EXPECT_EQ(artifact->statusValue(), ScreenshotIntelligenceArtifact::Status::indexed);
    EXPECT_FALSE(artifact->needsReindexing);
    EXPECT_TRUE(wait(db().outgoingIndexRows({ id })).isEmpty()) << "adopted results are not uploaded again";
}

// The stored side comes first here, while compareIndexPayloadKeys() takes the incoming side first.
// Keep this in mind when adding a case.
struct RankCase {
    const char *name;
    int64_t storedQuality;
    int64_t storedAt;
    int64_t incomingQuality;
    int64_t incomingAt;
    bool replaces;
};

TEST_F(IndexSyncExchangeTest, AnIncomingKeyOfTheSameContentReplacesOnlyWhenItRanksStrictlyAbove)
{
    // Without a forced result, quality decides and time only breaks ties: q26a at 10 beats q26f at
    // 30. A forced incoming result wins when newer or equally old, even with worse quality.
    // Against a forced stored result, an unforced one must be newer and at least as good: q26a at
    // 20 replaces a forced q15a at 10, but q15a at 20 does not replace a forced q26a.
    const RankCase cases[] = {
        { "identical key", q26a, 10, q26a, 10, false },
        { "same quality, newer", q26a, 10, q26a, 20, true },
        { "same quality, older", q26a, 20, q26a, 10, false },
        { "worse quality, newer", q26a, 20, q26f, 30, false },
        { "better quality, older", q26f, 30, q26a, 10, true },
        { "better but older than a forced result", forced(q15a), 10, q26a, 5, false },
        { "forced and newer, worse quality", q26a, 5, forced(q15a), 10, true },
        { "forced at the same time", q26a, 10, forced(q15a), 10, true },
        { "both forced at the same time", forced(q26a), 10, forced(q26a), 10, false },
        { "newer, at least as good as a forced one", forced(q15a), 10, q26a, 20, true },
        { "newer but worse than a forced one", forced(q26a), 10, q15a, 20, false },
    };
    for (const RankCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the comparison alone first, so a failure further down points to the stashing code
        // and not to the ranking.
        ASSERT_EQ(compareIndexPayloadKeys(c.incomingQuality, c.incomingAt, c.storedQuality, c.storedAt),
            c.replaces);
        // Each case must start without a row. One left by the case before has the same content key
        // 7 and would compete with the stored key of this case.
        lib.write([this](SqlConnection &conn) { AppDatabase::deleteIndexSync(conn, id); });
        ASSERT_TRUE(stash(7, c.storedAt, c.storedQuality, QByteArray("stored")));
        EXPECT_EQ(stash(7, c.incomingAt, c.incomingQuality, QByteArray("incoming")), c.replaces);
        const ScreenshotIndexSync stored = *row();
        // Payload, quality and time must change together or not at all; a mix would pair a payload
        // with a key that is not its own.
        EXPECT_EQ(stored.incomingPayload, c.replaces ? QByteArray("incoming") : QByteArray("stored"));
        EXPECT_EQ(stored.quality, c.replaces ? c.incomingQuality : c.storedQuality);
        EXPECT_EQ(stored.computedAt, c.replaces ? c.incomingAt : c.storedAt);
    }
}

TEST_F(IndexSyncExchangeTest, AStashForOtherContentReplacesAnyRowAndKeepsItsRevisionsAndLargerVersion)
{
    // Stores payload version 2. The stashes that follow use version 1, so a later 2 can only have
    // been kept from here.
    local(0, { 7, 500, 2, 2, 3, QStringLiteral("en"), forced(q26a) });
    ASSERT_TRUE(stash(7, 600, forced(q26a), QByteArray("p")));
    ASSERT_TRUE(adopt(0, 7, 600, forced(q26a), QStringLiteral("adopted")));
    ASSERT_EQ(row()->stateValue(), State::adopted);

    // Worse, older, unflagged, version 1: still replaces, since the stored results describe
    // other content.
    EXPECT_TRUE(stash(8, 1, q15a, QByteArray("other content"), 1));
    // The key, state and payload are the new ones. The version stays at 2, the larger of 2 and 1,
    // and 5, 6 and fr remain from the adoption.
    EXPECT_EQ(row(),
        ScreenshotIndexSync(uuidText(id), 8, 1, 2, State::incoming, QByteArray("other content"), 5, 6,
            QStringLiteral("fr"), q15a));
}

TEST_F(IndexSyncExchangeTest, AStashWithoutRowInsertsIncomingWithoutRevisions)
{
    // With no row to inherit from, version 3 is stored as given and the revisions and language
    // stay empty.
    EXPECT_TRUE(stash(9, 10, q26f, QByteArray("p"), 3));
    EXPECT_EQ(row(),
        ScreenshotIndexSync(uuidText(id), 9, 10, 3, State::incoming, QByteArray("p"), std::nullopt,
            std::nullopt, std::nullopt, q26f));
}

TEST_F(IndexSyncExchangeTest, AdoptionNeedsTheStashedKeyUnchanged)
{
    ASSERT_TRUE(stash(7, 200, q26a, QByteArray("first")));
    // Newer at equal quality, so it replaces the first stash. This stands for a payload arriving
    // while the first one is being worked on.
    ASSERT_TRUE(stash(7, 300, q26a, QByteArray("second")));
    // The stored key is now 7, 300, q26a. This call and the next two each differ from it in just
    // one part: time, content key, then quality.
    EXPECT_FALSE(adopt(0, 7, 200, q26a, QStringLiteral("first results")));
    EXPECT_FALSE(adopt(0, 8, 300, q26a, QStringLiteral("first results")));
    EXPECT_FALSE(adopt(0, 7, 300, q26f, QStringLiteral("first results")));
    EXPECT_EQ(storedText(), QStringLiteral("hello there"));
    EXPECT_EQ(row()->stateValue(), State::incoming);
    EXPECT_EQ(row()->incomingPayload, QByteArray("second"));
}

TEST_F(IndexSyncExchangeTest, AdoptionOfAStaleRevisionWritesNothingAndLeavesTheRowIncoming)
{
    ASSERT_TRUE(stash(7, 200, q26a, QByteArray("p")));
    // The stash key still matches in full, so the refusal below can come only from revision 0 no
    // longer being the stored one.
    lib.write(
        [](SqlConnection &c) { c.execute(QStringLiteral("UPDATE screenshot SET contentRevision = 1")); });
    EXPECT_FALSE(adopt(0, 7, 200, q26a, QStringLiteral("stale")));
    EXPECT_EQ(row()->stateValue(), State::incoming);
    EXPECT_EQ(row()->incomingPayload, QByteArray("p"));
    EXPECT_EQ(storedText(), QStringLiteral("hello there"));
}

TEST_F(IndexSyncExchangeTest, OnlyIncomingRowsAreAdopted)
{
    // The key equals the one passed to adopt(), which leaves the local state as the only reason
    // for refusal.
    local(0, { 7, 200, 1, std::nullopt, std::nullopt, std::nullopt, q26a });
    EXPECT_FALSE(adopt(0, 7, 200, q26a, QStringLiteral("x")));
    // An id without a row gives false too, not an error.
    EXPECT_FALSE(wait(db().adoptIncomingIndex(QUuid::createUuid(), 0, 7, 200, q26a, {}, {}, {}, {}, q26a)));
    EXPECT_EQ(row()->stateValue(), State::local);
}

TEST_F(IndexSyncExchangeTest, MarkSentTouchesOnlyLocalRowsWithTheSavedComputation)
{
    markSent({}); // nothing to do
    ASSERT_TRUE(stash(7, 200, q26a, QByteArray("p")));
    // The time matches, but the row is incoming: marking it sent would lose track of a payload
    // still waiting for adoption.
    markSent({ { id, 200 } });
    EXPECT_EQ(row()->stateValue(), State::incoming);
    // Replaces the incoming row with a local one, which can then be marked.
    local(0, { 7, 300, 1, std::nullopt, std::nullopt, std::nullopt, q26a });
    // The unknown id comes first to show that it does not stop the pairs after it.
    markSent({ { QUuid::createUuid(), 300 }, { id, 300 } });
    EXPECT_EQ(row()->stateValue(), State::sent);
}

TEST_F(IndexSyncExchangeTest, BumpingTheRevisionOfALiveScreenshotForgetsEverythingDerived)
{
    local(0, { 7, 300, 1, std::nullopt, std::nullopt, std::nullopt, q26a });
    // Returns the new revision. The second bump shows that counting goes on when there is no
    // longer anything to forget.
    EXPECT_EQ(wait(db().bumpContentRevision(id)), 1);
    EXPECT_EQ(wait(db().bumpContentRevision(id)), 2);
    EXPECT_EQ(row(), std::nullopt);
    const auto values = lib.read([this](SqlConnection &c) {
        SqlStatement s
            = c.query(QStringLiteral("SELECT generatedName, generatedNameRevision, aiSummary, "
                                     "aiSummaryRevision, contentRevision FROM screenshot WHERE id = ?"),
                id);
        s.step();
        return std::make_tuple(s.isNull(0), s.int64(1), s.isNull(2), s.int64(3), s.int64(4));
    });
    // Name and summary are NULL, their revisions went from 4 and 2 to 0, and the content revision
    // is 2 after two bumps.
    EXPECT_EQ(values, std::make_tuple(true, int64_t(0), true, int64_t(0), int64_t(2)));
    // Unlike the index-sync row, the artifact row survives, emptied of its text and marked for
    // reindexing.
    const ScreenshotIntelligenceArtifact artifact = *wait(db().intelligenceArtifact(id));
    EXPECT_EQ(artifact.statusValue(), ScreenshotIntelligenceArtifact::Status::invalidated);
    EXPECT_EQ(artifact.safeSearchText, std::nullopt);
    EXPECT_TRUE(artifact.needsReindexing);
}

TEST_F(IndexSyncExchangeTest, BumpingATrashedOrMissingScreenshotWritesNothing)
{
    local(0, { 7, 300, 1, std::nullopt, std::nullopt, std::nullopt, q26a });
    lib.write([](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET trashedAt = '2025-03-02 00:00:00.000'"));
    });
    // Both a trashed and an unknown screenshot give nullopt, so the caller cannot tell them apart
    // from the result.
    EXPECT_EQ(wait(db().bumpContentRevision(id)), std::nullopt);
    EXPECT_EQ(wait(db().bumpContentRevision(QUuid::createUuid())), std::nullopt);
    EXPECT_EQ(row()->stateValue(), State::local);
    // Here count() reads a value, not a number of rows: the revision of the only screenshot, still
    // 0.
    EXPECT_EQ(lib.count(QStringLiteral("SELECT contentRevision FROM screenshot")), 0);
}

TEST_F(IndexSyncExchangeTest, DeletingTheScreenshotOrItsRowRemovesTheRow)
{
    local(0, { 7, 300, 1, std::nullopt, std::nullopt, std::nullopt, q26a });
    lib.write([this](SqlConnection &c) { AppDatabase::deleteIndexSync(c, id); });
    EXPECT_EQ(row(), std::nullopt);
    ASSERT_TRUE(stash(7, 200, q26a, QByteArray("p")));
    // Nothing here deletes the index-sync row; the database removes it along with its screenshot.
    lib.write([](SqlConnection &c) { c.execute(QStringLiteral("DELETE FROM screenshot")); });
    EXPECT_EQ(lib.count(QStringLiteral("SELECT COUNT(*) FROM screenshot_index_sync")), 0);
}

TEST_F(IndexSyncExchangeTest, AStashForAMissingScreenshotFailsTheCallersWrite)
{
    // No screenshot has this id. The error raised inside the write comes out of wait() as SqlError
    // instead of a false result, so a caller must make sure the screenshot exists before stashing.
    auto task = db().dbWriter().write([](SqlConnection &c) {
        return AppDatabase::stashIncomingIndex(c, QUuid::createUuid(), 1, 1, 1, q26a, QByteArray("p"));
    });
    EXPECT_THROW(wait(std::move(task)), SqlError);
}

TEST(IndexStashStatesTest, ReadsStatesInChunksOf900AndReadsUnknownTextAsLocal)
{
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    std::vector<QUuid> ids;
    for (int i = 0; i < 1000; ++i)
        ids.push_back(QUuid::createUuid());
    std::vector<Screenshot> screenshots { test::sampleScreenshot(1), test::sampleScreenshot(2),
        test::sampleScreenshot(3) };
    // Index 0 lies in the first chunk, 950 and 999 in the second, so the result has to combine
    // both reads.
    ids[0] = screenshots[0].id();
    ids[950] = screenshots[1].id();
    ids[999] = screenshots[2].id();
    auto setUp = db->dbWriter().write([screenshots](SqlConnection &c) {
        // The screenshots go in first, because an index-sync row for a missing one would make the
        // whole write fail.
        for (const Screenshot &s : screenshots)
            ScreenshotRow::insert(c, s);
        AppDatabase::stashIncomingIndex(c, screenshots[0].id(), 11, 1, 1, q26a, QByteArray("p"));
        // The negative content key checks that the sign survives storing and reading.
        AppDatabase::upsertLocalIndexStash(c, screenshots[1].id(), 0, { -12, 1, 1, {}, {}, {}, q26a });
        AppDatabase::upsertLocalIndexStash(c, screenshots[2].id(), 0, { 13, 1, 1, {}, {}, {}, q26a });
        // The trailing space makes this text match no known state, so the row should read as local
        // and not as sent.
        c.execute(QStringLiteral("UPDATE screenshot_index_sync SET state = 'sent ' WHERE contentKey = 13"));
    });
    wait(std::move(setUp));

    // Started after the setup, so that only the reads of indexStashStates() are counted.
    test::WriterStatementTrace trace(*db);
    EXPECT_TRUE(db->indexStashStates({}).isEmpty());
    EXPECT_TRUE(trace.statementsContaining(QStringLiteral("FROM screenshot_index_sync")).isEmpty());

    const auto states = db->indexStashStates(ids);
    const QStringList statements = trace.statementsContaining(QStringLiteral("FROM screenshot_index_sync"));
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(test::WriterStatementTrace::placeholderCount(statements[0]), 900);
    EXPECT_EQ(test::WriterStatementTrace::placeholderCount(statements[1]), 100);
    // The other 997 ids have no row and are left out of the result instead of getting a default
    // state.
    EXPECT_EQ(states.size(), 3);
    EXPECT_EQ(states.value(ids[0]), std::make_pair(State::incoming, int64_t(11)));
    EXPECT_EQ(states.value(ids[950]), std::make_pair(State::local, int64_t(-12)));
    EXPECT_EQ(states.value(ids[999]), std::make_pair(State::local, int64_t(13)));
}

} // namespace
} // namespace tessaly
