// The index payloads that ride with sent records: their size tiers, which stashes travel, the
// stash states, the confirmation after a save and the sweep of the upload folder.

#include "Sync/SyncIndexPayloads.h"
#include "Core/ManualClock.h"
#include "Core/Sha256.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tests/support/FileMode.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tessaly;

namespace {

using State = ScreenshotIndexSync::State;

// A file that cannot be opened reads as empty bytes. The callers compare with non-empty content,
// so a missing file fails their check without a separate test for it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed assertion
// ends this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes = QByteArray("payload"))
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// Sets access and modification time to the given moment. The seconds and the rest are split: 1,250
// ms becomes 1 s and 250,000,000 ns. AT_SYMLINK_NOFOLLOW dates a link itself; without it the
// link's target would be changed and the link would stay young.
void setModified(const QString &path, const QDateTime &when)
{
    const int64_t msecs = when.toMSecsSinceEpoch();
    const struct timespec times[2]
        = { { msecs / 1000, (msecs % 1000) * 1'000'000 }, { msecs / 1000, (msecs % 1000) * 1'000'000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Each test starts from an empty upload folder (the test process shares one cache folder).
void clearUploads()
{
    // Removes the folder itself and not just its content. The tests that write into it create it
    // first, and the sweep test begins with no folder at all.
    QDir(indexPayloadUploadDirectory()).removeRecursively();
}

// Gives each test an in-memory database on a manual clock, with helpers that write rows and wait
// for them. The upload folder is on the real disk, so it is cleared before and after each test to
// keep files from leaking between tests.
class IndexPayloadsTest : public ::testing::Test {
protected:
    void SetUp() override { clearUploads(); }
    void TearDown() override { clearUploads(); }

    // Inserts a row and returns the same value, so a test can compute content keys from it. The
    // number n gives each shot its own creation minute and local id; the write is waited for, so
    // the row exists when the call returns.
    Screenshot addShot(int n, std::optional<QDateTime> editedAt = std::nullopt)
    {
        Screenshot shot(QUuid::createUuid());
        shot.createdAt = clock.now().addSecs(-60 * n);
        // Hashing the shot's own id gives each row a different content hash without needing any
        // image data.
        shot.sha256 = Sha256::hash(shot.id().toRfc4122());
        shot.width = 100;
        shot.height = 80;
        shot.sourceLocalId = QStringLiteral("local-%1").arg(n);
        shot.editedAt = editedAt;
        auto inserting
            = database->dbWriter().write([shot](SqlConnection &db) { ScreenshotRow::insert(db, shot); });
        test::wait(inserting);
        return shot;
    }

    // Indexed, trusted results with a 'local' stash recorded under `key`.
    void stash(const Screenshot &shot, int64_t key, int64_t computedAt,
        const QString &text = QStringLiteral("invoice"))
    {
        // The same text goes into both text fields. Callers control the content key, the
        // computation time and the text; everything else is fixed.
        AppDatabase::IndexResultWrite results;
        results.ocrText = text;
        results.safeSearchText = text;
        AppDatabase::LocalIndexStash local;
        local.contentKey = key;
        local.computedAt = computedAt;
        // A fixed value other than zero, looked for again when the outgoing payload is checked, so
        // a quality that got lost would be noticed.
        local.quality = 7;
        auto writing = database->writeIndexResult(
            shot.id(), shot.contentRevision, results, 1, QStringLiteral("indexed"), false, local);
        ASSERT_TRUE(test::wait(writing));
    }

    // Writes the sync row directly, past the database's own API, so that a state such as "garbage"
    // can be stored. An existing row keeps its computedAt, version and quality; its state and key
    // are replaced.
    void setState(const Screenshot &shot, const char *state, int64_t key)
    {
        // The state is captured as a bare pointer. That holds because callers pass string literals
        // and the write is waited for before this function returns.
        auto writing = database->dbWriter().write([id = uuidText(shot.id()), state, key](SqlConnection &db) {
            db.execute(
                QStringLiteral("INSERT INTO screenshot_index_sync (screenshotId, contentKey, computedAt, "
                               "payloadVersion, state, quality) VALUES (?, ?, 1, 1, ?, 0) ON CONFLICT "
                               "(screenshotId) DO UPDATE SET state = excluded.state, contentKey = "
                               "excluded.contentKey"),
                id, key, QString::fromLatin1(state));
        });
        test::wait(writing);
    }

    // Gives no value when the shot has no sync row, so a missing row can be told from one in an
    // unexpected state.
    std::optional<QString> stateOf(const Screenshot &shot)
    {
        auto reading = database->dbWriter().read([id = uuidText(shot.id())](SqlConnection &db) {
            return db.fetchOne<QString>(
                QStringLiteral("SELECT state FROM screenshot_index_sync WHERE screenshotId = ?"), id);
        });
        return test::wait(reading);
    }

    // The clock is declared before the database, which is created from it. Members are built in
    // this order and destroyed in reverse, so swapping the two would hand over a clock that does
    // not exist yet.
    ManualClock clock { QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC) };
    std::shared_ptr<AppDatabase> database = AppDatabase::inMemory(clock);
};

// Builds a record as it comes back from a save. An argument without a value leaves its field out
// of the record altogether, which is how the case of a save without an index time is made.
CloudRecord savedRecord(
    const QString &name, std::optional<int64_t> computedAt, std::optional<QString> assetPath)
{
    CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, CloudZoneID {} });
    if (computedAt)
        record.setValue(QStringLiteral("indexComputedAt"), *computedAt);
    if (assetPath)
        record.setValue(QStringLiteral("indexPayloadAsset"), CloudAsset { *assetPath, {}, -1 });
    return record;
}

} // namespace

// The compressed size decides how a payload travels: inline up to 65,536 bytes, a private file
// up to 10,485,760, not at all above.
TEST_F(IndexPayloadsTest, SizeTiers)
{
    enum class Tier { inlined, file, none };
    struct Case {
        int64_t size;
        Tier tier;
    };
    // Both limits are tested on the last byte allowed and on the first one past it: 65,536 is 64 ×
    // 1,024 and 10,485,760 is 10 × 1,024 × 1,024. Zero bytes is a valid size and still travels
    // inline.
    const Case cases[] = { { 0, Tier::inlined }, { 1, Tier::inlined }, { 65'536, Tier::inlined },
        { 65'537, Tier::file }, { 10'485'760, Tier::file }, { 10'485'761, Tier::none } };
    // The id is fixed because the log line checked below quotes its first eight characters.
    const QUuid id(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    const QRegularExpression fileName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.lzfse$"));
    test::RecordedLogLines log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // The fill byte depends on the size, so the two file payloads differ in content as well as
        // in length: 65,537 gives byte 26 and 10,485,760 gives byte 235.
        const QByteArray compressed(qsizetype(c.size), char(c.size % 251));
        // Taken anew for each case, so that a line logged for an earlier size cannot satisfy this
        // one's check.
        const qsizetype mark = log.mark();
        const std::optional<SyncEngine::OutgoingIndexPayload> payload
            = buildOutgoingIndexPayload(11, 22, 3, 44, compressed, id);
        if (c.tier == Tier::none) {
            EXPECT_FALSE(payload);
            EXPECT_TRUE(log.containsSince(mark,
                QStringLiteral(
                    "OutgoingIndexPayload.build: E621E1F8 compressed payload 10485761 bytes exceeds 10 MB — "
                    "staying local-only")));
            continue;
        }
        ASSERT_TRUE(payload);
        // The four numbers passed in are all different, so two arguments swapped on the way into
        // the payload would be caught here.
        EXPECT_EQ(payload->contentKey, 11);
        EXPECT_EQ(payload->computedAt, 22);
        EXPECT_EQ(payload->version, 3);
        EXPECT_EQ(payload->quality, 44);
        if (c.tier == Tier::inlined) {
            // The comparison also requires the optional to hold a value. For the size 0 case this
            // means an empty payload is present, not missing.
            EXPECT_EQ(payload->inlineData, compressed);
            EXPECT_FALSE(payload->assetFilePath);
            continue;
        }
        EXPECT_FALSE(payload->inlineData);
        ASSERT_TRUE(payload->assetFilePath);
        const QFileInfo file(*payload->assetFilePath);
        EXPECT_EQ(file.absolutePath(), QDir(indexPayloadUploadDirectory()).absolutePath());
        // The name has the shape of an upper-case UUID. Both file cases pass the same id and yet
        // must leave two files, so the name cannot be made from the id alone.
        EXPECT_TRUE(fileName.match(file.fileName()).hasMatch()) << qPrintable(file.fileName());
        EXPECT_EQ(readAll(file.filePath()), compressed);
        // The payload holds text read from a screenshot, so the file is readable and writable by
        // its owner alone, and the folder can be entered by the owner alone.
        EXPECT_EQ(test::modeOf(file.filePath()), 0600);
        EXPECT_EQ(test::modeOf(indexPayloadUploadDirectory()), 0700);
    }
    // Every file payload has a name of its own.
    EXPECT_EQ(QDir(indexPayloadUploadDirectory()).entryList(QDir::Files).size(), 2);
}

// Only a 'local' stash recorded for the row's current content travels; one recorded before an
// edit, or under any other key, is dropped with its log line. Names outside the given rows, or
// that are no UUIDs, get nothing.
TEST_F(IndexPayloadsTest, OnlyStashesOfTheCurrentContentTravel)
{
    // Five seconds before the clock's present. What matters is that an edit time is set at all,
    // since that is what separates the two keys compared for this shot.
    const QDateTime edited = clock.now().addSecs(-5);
    const Screenshot fresh = addShot(1);
    const Screenshot editedSince = addShot(2, edited);
    const Screenshot otherKey = addShot(3);
    const Screenshot notAsked = addShot(4);
    const Screenshot large = addShot(5);
    stash(fresh, indexContentKey(fresh), 1001);
    // A copy without the edit time yields the key the row had before the edit. Stored for the
    // edited row, it no longer matches the row's current key.
    Screenshot beforeEdit = editedSince;
    beforeEdit.editedAt.reset();
    stash(editedSince, indexContentKey(beforeEdit), 1002);
    // This key belongs to the same id and hash but comes from the other key function. It shows
    // that the match must be with indexContentKey, not just with some key of the row.
    stash(otherKey, contentKey(otherKey.id(), otherKey.sha256), 1003);
    // A perfectly current stash whose row is not passed in. The given rows, not the stored
    // stashes, decide what travels.
    stash(notAsked, indexContentKey(notAsked), 1004);
    // Text that barely compresses: its payload is larger than what rides inline.
    QString noise;
    const QString alphabet
        = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .");
    // The fixed seed makes the same text on every run. The alphabet has 64 characters, about 6
    // bits each, so 160,000 of them cannot be packed into much less than 120,000 bytes, well above
    // the 65,536 that ride inline.
    QRandomGenerator random(44);
    for (int i = 0; i < 160'000; ++i)
        noise.append(alphabet.at(int(random.bounded(alphabet.size()))));
    stash(large, indexContentKey(large), 1005, noise);

    QHash<QString, Screenshot> rows;
    for (const Screenshot &shot : { fresh, editedSince, otherKey, large })
        rows.insert(uuidText(shot.id()), shot);
    // The row is valid and has a current stash; just the name it is filed under is no UUID. It
    // must produce no payload under that name, nor disturb the entry filed under the proper one.
    rows.insert(QStringLiteral("../x"), fresh);

    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    const QHash<QString, SyncEngine::OutgoingIndexPayload> payloads
        = test::wait(buildOutgoingIndexPayloads(rows, database));

    // Comparing the whole set of names rules out extra entries too: the edited shot, the one with
    // the other key, the one not asked for and the malformed name are all absent.
    EXPECT_EQ(QSet<QString>(payloads.keyBegin(), payloads.keyEnd()),
        (QSet<QString> { uuidText(fresh.id()), uuidText(large.id()) }));
    const SyncEngine::OutgoingIndexPayload inlined = payloads.value(uuidText(fresh.id()));
    EXPECT_EQ(inlined.contentKey, indexContentKey(fresh));
    EXPECT_EQ(inlined.computedAt, 1001);
    EXPECT_EQ(inlined.quality, 7);
    ASSERT_TRUE(inlined.inlineData);
    // The bytes are the stored payload as the database built it.
    const QHash<QString, OutgoingIndexRow> stored
        = test::wait(database->outgoingIndexRows({ fresh.id(), large.id() }));
    EXPECT_EQ(*inlined.inlineData, stored.value(uuidText(fresh.id())).compressedPayload);
    const SyncEngine::OutgoingIndexPayload asFile = payloads.value(uuidText(large.id()));
    ASSERT_TRUE(asFile.assetFilePath);
    EXPECT_FALSE(asFile.inlineData);
    // Checks the premise of this case. If the noise ever compressed to less than the limit, the
    // payload would ride inline and the file path would go untested.
    EXPECT_GT(stored.value(uuidText(large.id())).compressedPayload.size(), inlineIndexPayloadLimit);
    EXPECT_EQ(readAll(*asFile.assetFilePath), stored.value(uuidText(large.id())).compressedPayload);

    // A dropped stash is left out of the result without failing the call, so the log line is the
    // sole trace of it. It names the row by the first eight characters of its id.
    for (const Screenshot &dropped : { editedSince, otherKey }) {
        EXPECT_TRUE(log.containsSince(mark,
            QStringLiteral(
                "buildOutgoingIndexPayloads: dropping stale-keyed stash for %1 — row content changed since "
                "it was recorded")
                .arg(uuidText(dropped.id()).left(8))));
    }
    EXPECT_TRUE(test::wait(buildOutgoingIndexPayloads({}, database)).isEmpty());
}

TEST_F(IndexPayloadsTest, StashStatesTable)
{
    struct Case {
        const char *state; // nullptr: no stash row
        std::optional<State> expected;
    };
    // A state text that is not recognised reads as local, while a shot without a stash row gets no
    // entry at all. The two must not be confused.
    const Case cases[]
        = { { "local", State::local }, { "sent", State::sent }, { "incoming", State::incoming },
              { "adopted", State::adopted }, { "garbage", State::local }, { nullptr, std::nullopt } };
    // Names that are no UUIDs are mixed in with the good ones: they must be skipped without
    // spoiling the lookup of the others.
    QStringList names { QStringLiteral("../x"), QStringLiteral("not-a-uuid"), QString() };
    // Holds pointers into the cases array, which outlives it in this test.
    std::vector<std::pair<Screenshot, const Case *>> shots;
    int n = 0;
    for (const Case &c : cases) {
        // The counter is raised before use, so shots and keys start at 1: the local stash gets key
        // 1001, the garbage one 1005.
        const Screenshot shot = addShot(++n);
        if (c.state)
            setState(shot, c.state, 1000 + n);
        shots.emplace_back(shot, &c);
        // Names are read in either letter case and answered in the canonical one.
        names << (n % 2 ? uuidText(shot.id()) : uuidText(shot.id()).toLower());
    }
    const QHash<QString, IndexStashState> states = fetchIndexStashStates(names, *database);
    int64_t key = 1000;
    for (const auto &[shot, c] : shots) {
        // Raised before the early continue, so the key keeps step with the counter used when the
        // states were written.
        ++key;
        SCOPED_TRACE(c->state ? c->state : "no stash");
        const auto found = states.constFind(uuidText(shot.id()));
        if (!c->expected) {
            EXPECT_EQ(found, states.cend());
            continue;
        }
        ASSERT_NE(found, states.cend());
        EXPECT_EQ(found->first, *c->expected);
        EXPECT_EQ(found->second, key);
    }
    // Six shots less the one without a stash. The malformed names must not add entries of their
    // own.
    EXPECT_EQ(states.size(), 5);
    EXPECT_TRUE(fetchIndexStashStates({ QStringLiteral("../x") }, *database).isEmpty());
}

// A save confirms the payload it carried (same computedAt only) and takes its file out of the
// upload folder, whatever the write did; files elsewhere are not touched.
TEST_F(IndexPayloadsTest, ConfirmationMarksSentAndRemovesUploadFiles)
{
    // Three outcomes are prepared: a save that carried the stash as it stands, a save that carried
    // an older computation, and a save whose record names no computation time.
    const Screenshot carried = addShot(1);
    const Screenshot recomputed = addShot(2);
    const Screenshot withoutKey = addShot(3);
    stash(carried, indexContentKey(carried), 1000);
    stash(recomputed, indexContentKey(recomputed), 2000);
    stash(withoutKey, indexContentKey(withoutKey), 3000);

    // The folder was removed in SetUp and writing a file does not create it.
    QDir().mkpath(indexPayloadUploadDirectory());
    const QString carriedFile = indexPayloadUploadDirectory() + QStringLiteral("/carried.lzfse");
    const QString keylessFile = indexPayloadUploadDirectory() + QStringLiteral("/keyless.lzfse");
    QTemporaryDir elsewhere;
    const QString foreignFile = elsewhere.filePath(QStringLiteral("foreign.lzfse"));
    for (const QString &path : { carriedFile, keylessFile, foreignFile })
        writeFile(path);

    // The first record matches its stash, 1000 against 1000. The second was sent with 1999 while
    // the stash has since moved to 2000. The third has no time but does have a file, and the
    // fourth has a name that is no UUID and a file outside the upload folder.
    std::vector<CloudRecord> saved { savedRecord(uuidText(carried.id()), 1000, carriedFile),
        savedRecord(uuidText(recomputed.id()), 1999, std::nullopt),
        savedRecord(uuidText(withoutKey.id()), std::nullopt, keylessFile),
        savedRecord(QStringLiteral("../x"), 3000, foreignFile) };
    test::wait(confirmIndexPayloads(saved, database));

    EXPECT_EQ(stateOf(carried), QStringLiteral("sent"));
    // The stash was recomputed after the payload left, so it must stay local: marking it sent
    // would keep the newer result from ever being recognised as unsent.
    EXPECT_EQ(stateOf(recomputed), QStringLiteral("local"));
    EXPECT_EQ(stateOf(withoutKey), QStringLiteral("local"));
    EXPECT_FALSE(QFile::exists(carriedFile));
    // Its stash is still local, yet the file is gone. Removing files follows from where they lie,
    // not from whether the record confirmed anything.
    EXPECT_FALSE(QFile::exists(keylessFile));
    EXPECT_TRUE(QFile::exists(foreignFile));

    // A failed write is logged; the files go all the same.
    writeFile(carriedFile);
    // Renaming the table makes the next statement that uses it fail, which stands for any database
    // error during the confirmation.
    auto breaking = database->dbWriter().write([](SqlConnection &db) {
        db.execute(QStringLiteral("ALTER TABLE screenshot_index_sync RENAME TO screenshot_index_sync_gone"));
    });
    test::wait(breaking);
    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    // The time matches the stash this time, 2000 against 2000, so the missing table is the one
    // thing that stops the write. Waiting must still end normally, with the error going to the
    // log.
    test::wait(confirmIndexPayloads({ savedRecord(uuidText(recomputed.id()), 2000, carriedFile) }, database));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("confirmIndexPayloads 1 records failed: ")));
    EXPECT_FALSE(QFile::exists(carriedFile));
}

// The launch sweep removes what is older than the age it is given, and nothing younger.
TEST_F(IndexPayloadsTest, SweepRemovesOnlyEntriesOlderThanTheAge)
{
    // The sweep is given its present moment, so file times are set relative to the manual clock
    // and the date of the real machine has no influence.
    const QDateTime now = clock.now();
    // Nothing to sweep: no folder, no failure.
    sweepIndexPayloadUploads(3600, now);

    const QString folder = indexPayloadUploadDirectory();
    QDir().mkpath(folder);
    struct Case {
        const char *name;
        int ageSeconds;
        bool kept;
    };
    // The age limit is 3,600 s: 59 minutes is 3,540 s and stays, 61 minutes is 3,660 s and goes. A
    // negative age puts the file's time 600 s ahead of now, which counts as young.
    const Case cases[] = { { "59 minutes", 59 * 60, true }, { "61 minutes", 61 * 60, false },
        { "just written", 0, true }, { "from the future", -600, true }, { "a day", 86'400, false } };
    for (const Case &c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        writeFile(path);
        // Must follow the write, which would otherwise set the time back to the real present.
        setModified(path, now.addSecs(-c.ageSeconds));
    }
    // An old folder goes whole; a link goes by its own age, never its target's.
    QDir().mkpath(folder + QStringLiteral("/old folder"));
    writeFile(folder + QStringLiteral("/old folder/inside"));
    // Dated after the file inside is written, because adding an entry renews a folder's own
    // modification time. The file inside stays new, which shows that the folder's age alone
    // decides.
    setModified(folder + QStringLiteral("/old folder"), now.addSecs(-7200));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    writeFile(target);
    // The target is freshly written and the link is made two hours old below, so the two ages call
    // for different outcomes.
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/old link")));
    setModified(folder + QStringLiteral("/old link"), now.addSecs(-7200));

    sweepIndexPayloadUploads(3600, now);

    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(folder + QLatin1Char('/') + QLatin1String(c.name)), c.kept) << c.name;
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/old folder")));
    // Asks about the link itself. An existence check follows the link and would also be false for
    // one left behind with its target gone.
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/old link")).isSymLink());
    // Removing the link must not reach through it to the file it points at.
    EXPECT_TRUE(QFile::exists(target));
}
