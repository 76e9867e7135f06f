// The index-sync record, its states, and the 'local' row of results computed on this device.

#include "AppDatabaseTestSupport.h"
#include "SqlTestSupport.h"

#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "VisionTypes/IndexSyncPayload.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::TempLibrary;
using State = ScreenshotIndexSync::State;

ScreenshotIndexSync fullRecord()
{
    // The payload starts with a zero byte, so its length is passed explicitly: 2 bytes plus the 7
    // of "payload" make 9. Without the length, QByteArray would stop at the zero and be empty. The
    // time does not fit in 32 bits, so narrowing would show up in the round trip.
    return ScreenshotIndexSync(QStringLiteral("00000000-0000-4000-8000-000000000001"), 42, 1700000000123, 1,
        State::incoming, QByteArray("\x00\x01payload", 9), 3, 4, QStringLiteral("en"),
        IndexSyncPayload::Quality(26, true, QStringLiteral("accurate")).packed());
}

// built is what the strict parser returns for the text, nullopt meaning refused; read is what a
// record holding that text reports.
struct StateText {
    const char *text;
    std::optional<State> built;
    State read;
};

TEST(ScreenshotIndexSyncTest, StatesBuildOnlyFromTheirExactRawValues)
{
    // Case and trailing spaces count: "Local" and "sent " are refused by the parser. A record
    // holding such text reads as local instead of failing.
    const StateText cases[] = {
        { "local", State::local, State::local },
        { "sent", State::sent, State::sent },
        { "incoming", State::incoming, State::incoming },
        { "adopted", State::adopted, State::adopted },
        { "Local", std::nullopt, State::local },
        { "INCOMING", std::nullopt, State::local },
        { "sent ", std::nullopt, State::local },
        { "", std::nullopt, State::local },
        { "uploaded", std::nullopt, State::local },
    };
    for (const StateText &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ScreenshotIndexSync::stateFromRawValue(QString::fromLatin1(c.text)), c.built);
        ScreenshotIndexSync record = fullRecord();
        // Assigned directly, since setStateValue() takes a State and could not store an unknown
        // text.
        record.state = QString::fromLatin1(c.text);
        EXPECT_EQ(record.stateValue(), c.read);
        if (c.built) {
            EXPECT_EQ(toString(*c.built), QString::fromLatin1(c.text));
        }
    }
}

TEST(ScreenshotIndexSyncTest, SettingTheStateStoresItsRawValue)
{
    ScreenshotIndexSync record = fullRecord();
    ASSERT_EQ(record.state, QStringLiteral("incoming"));
    record.setStateValue(State::adopted);
    EXPECT_EQ(record.state, QStringLiteral("adopted"));
    EXPECT_EQ(record.stateValue(), State::adopted);
}

TEST(ScreenshotIndexSyncTest, EncodingLeavesOutAbsentOptionalsAndRoundTrips)
{
    // Four optionals are absent, so 6 of the 10 keys remain: an absent value leaves its key out
    // rather than writing null. The negative content key checks that the sign is kept.
    ScreenshotIndexSync sparse(QStringLiteral("00000000-0000-4000-8000-000000000002"), -7, 5, 1, State::local,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0);
    const JsonValue json = sparse.toJson();
    ASSERT_EQ(json.size(), 6u);
    for (const char *key :
        { "screenshotId", "contentKey", "computedAt", "payloadVersion", "state", "quality" })
        EXPECT_TRUE(json.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(ScreenshotIndexSync::fromJson(json).value(), sparse);

    const ScreenshotIndexSync full = fullRecord();
    EXPECT_EQ(full.toJson().size(), 10u);
    EXPECT_EQ(ScreenshotIndexSync::fromJson(full.toJson()).value(), full);
    // Equal records must hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(qHash(ScreenshotIndexSync::fromJson(full.toJson()).value()), qHash(full));
}

TEST(ScreenshotIndexSyncTest, DecodingRequiresEveryNonOptionalField)
{
    for (const char *key :
        { "screenshotId", "contentKey", "computedAt", "payloadVersion", "state", "quality" }) {
        // Built afresh on each pass so that only one key is missing at a time, which ties a
        // refusal to that key.
        JsonValue json = fullRecord().toJson();
        json.remove(QString::fromLatin1(key));
        EXPECT_FALSE(ScreenshotIndexSync::fromJson(json)) << key;
    }
}

// Equality compares the packed quality as a whole, flag included, and the payload as well. A
// record that differs in either one is a different record.
TEST(ScreenshotIndexSyncTest, TheForcedFreshFlagMakesRecordsDiffer)
{
    ScreenshotIndexSync flagged = fullRecord();
    flagged.quality = IndexSyncPayload::Quality::settingForcedFreshFlag(flagged.quality);
    EXPECT_NE(flagged, fullRecord());
    ScreenshotIndexSync noPayload = fullRecord();
    noPayload.incomingPayload.reset();
    EXPECT_NE(noPayload, fullRecord());
}

class LocalIndexStashTest : public ::testing::Test {
protected:
    void SetUp() override { lib.insert(test::sampleScreenshot(1)); }

    void upsert(int64_t revision, const AppDatabase::LocalIndexStash &stash)
    {
        auto task = lib.db().dbWriter().write(
            [=, this](SqlConnection &c) { AppDatabase::upsertLocalIndexStash(c, id, revision, stash); });
        test::wait(std::move(task));
    }
    std::optional<ScreenshotIndexSync> row() { return test::wait(lib.db().indexSync(id)); }

    TempLibrary lib;
    // Taken from a second sample with the same number, so it matches the row inserted by SetUp()
    // only because equal numbers give equal ids.
    QUuid id = test::sampleScreenshot(1).id();
    const int64_t quality = IndexSyncPayload::Quality(26, true, QStringLiteral("accurate")).packed();
};

TEST_F(LocalIndexStashTest, RecordsTheResultsOfTheCurrentRevisionAsLocal)
{
    upsert(0, { 11, 1000, 1, 2, 3, QStringLiteral("de"), quality });
    // The 2 and 3 are the feature print and embedding revisions. A local row has no incoming
    // payload, as the results were computed here.
    EXPECT_EQ(row(),
        ScreenshotIndexSync(
            uuidText(id), 11, 1000, 1, State::local, std::nullopt, 2, 3, QStringLiteral("de"), quality));
}

TEST_F(LocalIndexStashTest, AStaleRevisionWritesNothingAndKeepsTheRow)
{
    // Moves the screenshot from revision 0 to 1, so results computed for 0 no longer apply and
    // must not create a row.
    EXPECT_EQ(test::wait(lib.db().bumpContentRevision(id)), 1);
    upsert(0, { 11, 1000, 1, std::nullopt, std::nullopt, std::nullopt, quality });
    EXPECT_EQ(row(), std::nullopt);

    upsert(1, { 11, 1000, 1, std::nullopt, std::nullopt, std::nullopt, quality });
    const std::optional<ScreenshotIndexSync> before = row();
    ASSERT_TRUE(before);
    // Differs from the stored row in everything but the payload version, so even a partial
    // overwrite would be noticed.
    upsert(0, { 99, 2000, 1, 5, 6, QStringLiteral("fr"), quality + 1 });
    EXPECT_EQ(row(), before);
}

TEST_F(LocalIndexStashTest, ReplacesAnIncomingRowAndDropsItsPayload)
{
    auto stash = lib.db().dbWriter().write([this](SqlConnection &c) {
        return AppDatabase::stashIncomingIndex(c, id, 11, 500, 1, quality, QByteArray("bytes"));
    });
    ASSERT_TRUE(test::wait(std::move(stash)));
    ASSERT_EQ(row()->stateValue(), State::incoming);

    // The local result is older than the incoming one (400 against 500) and has the lower quality
    // number, yet it still wins. Neither value is weighed when a local result is stored.
    upsert(0, { 11, 400, 1, std::nullopt, 8, std::nullopt, 0 });
    const ScreenshotIndexSync after = *row();
    EXPECT_EQ(after.stateValue(), State::local);
    EXPECT_EQ(after.incomingPayload, std::nullopt);
    EXPECT_EQ(after.computedAt, 400);
    EXPECT_EQ(after.quality, 0);
    EXPECT_EQ(after.embeddingRevision, 8);
}

TEST_F(LocalIndexStashTest, ARowWithUnreadableStateTextReadsAsLocal)
{
    upsert(0, { 11, 1000, 1, std::nullopt, std::nullopt, std::nullopt, quality });
    // There is no WHERE clause because the library holds a single sync row. Reading leaves the
    // text as stored, "Sent", and only its interpretation falls back to local.
    lib.write([](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot_index_sync SET state = 'Sent'"));
    });
    const ScreenshotIndexSync stored = *row();
    EXPECT_EQ(stored.state, QStringLiteral("Sent"));
    EXPECT_EQ(stored.stateValue(), State::local);
}

} // namespace
} // namespace tessaly
