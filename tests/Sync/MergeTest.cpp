#include "tests/Sync/SyncEngineHarness.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Drawing/Stroke.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Sync/SyncMerge.h"

#include "tests/Sync/RedactionTestSupport.h"
#include "tests/support/RecordedLogLines.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace tessaly {
namespace test {
struct MergeTag;
}

template<>
struct SyncEngineTestProbe<test::MergeTag> {
    static void batchUpsert(SyncEngine &e, std::vector<SyncEngine::PreparedUpsertItem> items)
    {
        auto run = e.executor().run([&e, items] { return e.batchUpsert(items); });
        test::wait(run);
    }
    static std::vector<Screenshot> converge(SyncEngine &e, std::vector<Screenshot> rows)
    {
        auto run = e.executor().run([&e, rows] { return e.convergeCrossDeviceDuplicates(rows); });
        return test::wait(run);
    }
    struct Counters {
        int change = 0;
        int inserted = 0;
        int merged = 0;
        bool discardStateUpdates = false;
    };
    static Counters counters(SyncEngine &e)
    {
        auto read = e.executor().run([&e] {
            return Counters { e.m_fetchChangeCount, e.m_fetchInsertedCount, e.m_fetchMergedCount,
                e.m_discardStateUpdates };
        });
        return test::wait(read);
    }
    static void backfill(SyncEngine &e)
    {
        auto run = e.executor().run([&e]() -> QCoro::Task<> {
            QCoro::Task<> backfilling = e.backfillHiThumbs({});
            co_await backfilling;
        });
        test::wait(run);
    }
    // Whether a fetch pass is merging, as its start and end set it; ending one starts the
    // hi-thumbs it held.
    static void setFetchPassMerging(SyncEngine &e, bool merging)
    {
        test::wait(e.executor().run([&e, merging] {
            e.m_fetchWaveInFlight = merging;
            if (!merging)
                e.resumeHeldHiThumbs();
        }));
    }
    // The hi-thumbs waiting in the queue, and whether the queue is being worked.
    static std::pair<size_t, bool> queuedHiThumbs(SyncEngine &e)
    {
        return test::wait(e.executor().run(
            [&e] { return std::make_pair(size_t(e.m_hiThumbQueue.size()), e.m_hiThumbQueueRunning); }));
    }
    // A fetched event of the items' records through the engine's own handler, each record
    // prepared as its item (and the batches written by the engine itself).
    static void fetched(SyncEngine &e, std::vector<SyncEngine::PreparedUpsertItem> items)
    {
        auto byName = std::make_shared<QHash<QString, SyncEngine::PreparedUpsertItem>>();
        CloudSyncEvents::FetchedRecordZoneChanges changes;
        for (SyncEngine::PreparedUpsertItem &item : items) {
            CloudRecord record(CloudConfig::recordType(), CloudRecordID { item.name, CloudConfig::screenshotsZoneID() });
            record.setValue(QStringLiteral("source"), QStringLiteral("macos"));
            record.setValue(QStringLiteral("sha256"), item.sha256);
            record.setValue(QStringLiteral("createdAt"), CloudDate { item.newShot.createdAt.toMSecsSinceEpoch() });
            record.setValue(QStringLiteral("width"), int64_t(item.newShot.width));
            record.setValue(QStringLiteral("height"), int64_t(item.newShot.height));
            changes.modifications.push_back(record);
            byName->insert(item.name, std::move(item));
        }
        SyncEngine::RecordOperations ops;
        ops.prepareUpsertItem = [byName](SyncEngine &, CloudRecord record, bool, SyncEngine::PersistencePolicy,
                                    bool) -> QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> {
            co_return byName->value(record.recordID().recordName);
        };
        e.setRecordOperations(ops);
        // Without a cloud engine: the handler writes for the engine it is given, none here.
        auto run = e.executor().run([&e, changes] { return e.handleFetchedRecordZoneChanges(changes, nullptr, 0); });
        test::wait(run);
        e.setRecordOperations({});
    }
    static QSet<QString> pendingSaves(SyncEngine &e)
    {
        return test::wait(e.executor().run(
            [&e] { return e.m_engine ? e.pendingSaveNames(*e.m_engine) : QSet<QString>(); }));
    }
    static void setPendingDeletes(SyncEngine &e, QSet<QString> names)
    {
        test::wait(e.executor().run([&e, names] {
            e.m_didLoadPendingDeletesFromDisk = true;
            e.m_pendingDeleteNames = names;
        }));
    }
};

namespace test {
namespace {

using Probe = SyncEngineTestProbe<MergeTag>;
using Item = SyncEngine::PreparedUpsertItem;

const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000, Qt::UTC);

QByteArray hash(char seed)
{
    return QByteArray(32, seed);
}

// What the engine told the application during a test.
struct Calls {
    QMutex mutex;
    std::vector<int64_t> arrived;
    std::vector<std::vector<Screenshot>> arrivedShots;
    std::vector<std::vector<Screenshot>> synced;
    int rowCommitted = 0;

    std::vector<QUuid> syncedIDs()
    {
        QMutexLocker lock(&mutex);
        std::vector<QUuid> ids;
        for (const auto &list : synced)
            for (const Screenshot &shot : list)
                ids.push_back(shot.id());
        return ids;
    }
};

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppFileLocations::thumbsDirectory());
        QDir().mkpath(AppFileLocations::originalsDirectory());
        QSettings().remove(SyncEngine::stateKey());
        SyncEngine::Callbacks callbacks;
        callbacks.onDownloadArrived = [this](int64_t n) {
            QMutexLocker lock(&calls.mutex);
            calls.arrived.push_back(n);
        };
        callbacks.onDownloadArrivedScreenshots = [this](std::vector<Screenshot> shots) {
            QMutexLocker lock(&calls.mutex);
            calls.arrivedShots.push_back(shots);
        };
        callbacks.onSyncedScreenshots = [this](std::vector<Screenshot> shots) {
            QMutexLocker lock(&calls.mutex);
            calls.synced.push_back(shots);
        };
        callbacks.onRowCommitted = [this] {
            QMutexLocker lock(&calls.mutex);
            ++calls.rowCommitted;
        };
        wait(h.engine->setCallbacks(callbacks));
    }
    void TearDown() override
    {
        for (const QString &folder :
            { AppFileLocations::thumbsDirectory(), AppFileLocations::originalsDirectory() })
            QDir(folder).removeRecursively();
        QSettings().remove(SyncEngine::stateKey());
    }

    // A live local row with an edit, recognised text and a thumbnail.
    Screenshot localRow(char seed, std::optional<QDateTime> editedAt = base) const
    {
        Screenshot shot(QUuid::createUuid());
        shot.createdAt = base.addDays(-1);
        shot.sha256 = hash(seed);
        shot.width = 100;
        shot.height = 80;
        shot.thumbnailPath = uuidText(shot.id()) + QStringLiteral(".jpg");
        shot.editedAt = editedAt;
        shot.ocrText = QStringLiteral("local text");
        shot.contentRevision = 3;
        shot.syncState = Screenshot::SyncState::uploaded;
        shot.ckSystemFields = QByteArray("local system fields");
        return shot;
    }
    // A prepared record for the id: its row as the record would make it, remote fields set.
    static Item item(const QUuid &id, const QByteArray &sha256, std::optional<QDateTime> remoteEditedAt)
    {
        Item it;
        it.name = uuidText(id);
        it.newShot = Screenshot(id);
        it.newShot.createdAt = base.addDays(-2);
        it.newShot.sha256 = sha256;
        it.newShot.width = 640;
        it.newShot.height = 480;
        it.newShot.thumbnailPath = AppFileLocations::thumbsPathPrefix() + it.name + QStringLiteral(".jpg");
        it.newShot.syncState = Screenshot::SyncState::uploaded;
        it.newShot.thumbnailSynced = true;
        it.newShot.originalConfirmedOnServer = true;
        it.newShot.editedAt = remoteEditedAt;
        it.sha256 = sha256;
        it.remoteEditedAt = remoteEditedAt;
        it.remoteAnnotationsJSON = QStringLiteral("[]");
        it.systemFields = QByteArray("remote system fields");
        it.newShot.ckSystemFields = it.systemFields;
        return it;
    }
    // Stages a download for the item, as the download step leaves it.
    static QString stage(Item &it, const QString &finalPath, const QByteArray &content)
    {
        const QString staging
            = finalPath + QStringLiteral(".staged-") + uuidText(QUuid::createUuid()).left(8);
        QFile file(staging);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        it.stagedFiles.push_back({ staging, finalPath });
        return staging;
    }
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::optional<Screenshot> row(const QUuid &id)
    {
        auto read
            = h.database->dbWriter().read([id](SqlConnection &db) { return screenshotsWithIDs(db, { id }); });
        std::vector<Screenshot> rows = wait(read);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    }
    int64_t rowCount()
    {
        auto read = h.database->dbWriter().read([](SqlConnection &db) {
            return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot")).value_or(0);
        });
        return wait(read);
    }
    std::optional<QString> storedAnnotations(const QUuid &id)
    {
        auto read = h.database->dbWriter().read([id](SqlConnection &db) {
            return db.fetchOne<QString>(
                QStringLiteral("SELECT annotationsJSON FROM screenshot WHERE id = ?"), uuidText(id));
        });
        return wait(read);
    }
    bool hasIndexStash(const QUuid &id)
    {
        auto read = h.database->dbWriter().read([id](SqlConnection &db) {
            return db.fetchOne<int64_t>(
                QStringLiteral("SELECT COUNT(*) FROM screenshot_index_sync WHERE screenshotId = ?"),
                uuidText(id));
        });
        return wait(read).value_or(0) > 0;
    }

    void upsert(std::vector<Item> items) { Probe::batchUpsert(*h.engine, std::move(items)); }

    SyncEngineHarness h;
    Calls calls;
};

// ---- The remote-text rule -----------------------------------------------------------------

struct RemoteTextCase {
    const char *name;
    std::optional<QString> remote;
    int64_t remoteRevision;
    std::optional<QString> local;
    int64_t localRevision;
    std::optional<AcceptedRemoteText> expected;
};

TEST(MergeRules, RemoteTextRuleTable)
{
    const int64_t key = 42;
    const QString remote = QStringLiteral("Remote");
    const QString local = QStringLiteral("Local");
    const AcceptedRemoteText written { remote, key };
    const RemoteTextCase cases[] = {
        { "no local, remote valid", remote, key, std::nullopt, 0, written },
        { "empty local, remote valid", remote, key, QString(), key, written },
        { "no local, remote for other content", remote, key + 1, std::nullopt, 0, std::nullopt },
        { "no local, remote empty", QString(), key, std::nullopt, 0, std::nullopt },
        { "no local, no remote", std::nullopt, key, std::nullopt, 0, std::nullopt },
        { "local stale, remote invalid: local stays", remote, key + 1, local, key + 2, std::nullopt },
        { "local valid, remote invalid", remote, key + 1, local, key, std::nullopt },
        { "local stale, remote valid", remote, key, local, key + 1, written },
        { "both valid and equal", local, key, local, key, std::nullopt },
        { "both valid, different: remote wins", remote, key, local, key, written },
    };
    for (const RemoteTextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acceptedRemoteText(c.remote, c.remoteRevision, c.local, c.localRevision, key), c.expected);
    }
}

TEST(MergeRules, EditDatesMatchWithinOneMillisecond)
{
    struct Case {
        const char *name;
        std::optional<QDateTime> a, b;
        bool match;
    };
    const Case cases[] = {
        { "both absent", std::nullopt, std::nullopt, true },
        { "one absent", base, std::nullopt, false },
        { "other absent", std::nullopt, base, false },
        { "equal", base, base, true },
        { "1 ms apart", base, base.addMSecs(1), false },
        { "1 ms apart, reversed", base.addMSecs(1), base, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editDatesMatch(c.a, c.b), c.match);
    }
    EXPECT_EQ(shortID(QUuid::fromString(QStringLiteral("{a1b2c3d4-0000-0000-0000-000000000000}"))),
        QStringLiteral("A1B2C3D4"));
}

// ---- The merge table ----------------------------------------------------------------------

enum class Match { none, byID, byHash };
enum class Outcome { inserted, contentFromRecord, contentKept, untouched };

struct MergeCase {
    const char *name;
    Match match;
    bool localTrashed;
    bool localPrivate;
    std::optional<qint64> localEditMs; // offset from `base`
    std::optional<qint64> remoteEditMs;
    bool remoteSameHash; // merge by id only
    bool recordHasOriginal;
    bool shared;
    // expected
    Outcome outcome;
    bool flagsSet; // thumbnailSynced and originalConfirmedOnServer
    bool systemFieldsFromRecord;
    int merged;
};

TEST_F(MergeTest, MergeTable)
{
    const std::optional<qint64> none;
    // clang-format off
    const MergeCase cases[] = {
        // name                                  match          trash  priv   local  remote same   orig   shared outcome                      flags  sysF   merged
        { "row absent: inserted",                Match::none,   false, false, 0,     0,     true,  true,  false, Outcome::inserted,          true,  true,  0 },
        { "by id, remote edit newer",            Match::byID,   false, false, 0,     5000,  false, true,  false, Outcome::contentFromRecord, true,  true,  1 },
        { "by id, no local edit, remote edited", Match::byID,   false, false, none,  0,     false, false, false, Outcome::contentFromRecord, false, true,  1 },
        { "by id, local edit newer",             Match::byID,   false, false, 5000,  0,     true,  true,  false, Outcome::contentKept,       false, true,  0 },
        { "by id, no remote edit: never newer",  Match::byID,   false, false, none,  none,  true,  true,  false, Outcome::contentKept,       true,  true,  1 },
        { "by id, equal edit dates",             Match::byID,   false, false, 0,     0,     true,  true,  false, Outcome::contentKept,       true,  true,  1 },
        { "by id, edit dates 1 ms apart",        Match::byID,   false, false, 1,     0,     true,  true,  false, Outcome::contentKept,       false, true,  0 },
        { "by id, equal dates, other image",     Match::byID,   false, false, 0,     0,     false, true,  false, Outcome::contentKept,       false, true,  0 },
        { "by id, in the Trash",                 Match::byID,   true,  false, 0,     5000,  true,  true,  true,  Outcome::untouched,         false, false, 0 },
        { "by id, private, remote newer",        Match::byID,   false, true,  0,     5000,  true,  false, false, Outcome::contentFromRecord, false, true,  1 },
        { "by id, shared record",                Match::byID,   false, false, 5000,  0,     true,  false, true,  Outcome::contentKept,       false, true,  0 },
        { "by hash, remote newer",               Match::byHash, false, false, 0,     5000,  true,  true,  false, Outcome::contentFromRecord, true,  false, 1 },
        { "by hash, remote not newer",           Match::byHash, false, false, 5000,  0,     true,  true,  false, Outcome::contentKept,       true,  false, 1 },
        { "by hash, shared record",              Match::byHash, false, false, 5000,  0,     true,  false, true,  Outcome::contentKept,       false, false, 0 },
        { "by hash, in the Trash",               Match::byHash, true,  false, 0,     5000,  true,  true,  false, Outcome::untouched,         false, false, 0 },
    };
    // clang-format on
    char seed = 1;
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Probe::counters(*h.engine);
        Screenshot local = localRow(
            seed++, c.localEditMs ? std::optional<QDateTime>(base.addMSecs(*c.localEditMs)) : std::nullopt);
        local.trashedAt = c.localTrashed ? std::optional<QDateTime>(base) : std::nullopt;
        local.isPrivate = c.localPrivate;
        const QUuid recordID = c.match == Match::byID ? local.id() : QUuid::createUuid();
        const QByteArray otherHash = hash(char(100 + seed));
        const QByteArray recordHash = c.match == Match::none || (c.match == Match::byID && !c.remoteSameHash)
            ? otherHash
            : local.sha256;
        if (c.match != Match::none)
            h.insert({ local });
        Item it = item(recordID, recordHash,
            c.remoteEditMs ? std::optional<QDateTime>(base.addMSecs(*c.remoteEditMs)) : std::nullopt);
        it.recordHasOriginalAsset = c.recordHasOriginal;
        it.recordIsShared = c.shared;
        const int64_t rowsBefore = rowCount();

        upsert({ it });

        const auto after = Probe::counters(*h.engine);
        const QUuid target = c.match == Match::byHash ? local.id() : recordID;
        std::optional<Screenshot> stored = row(target);
        ASSERT_TRUE(stored);
        EXPECT_EQ(after.merged - before.merged, c.merged);
        EXPECT_EQ(after.inserted - before.inserted, c.outcome == Outcome::inserted ? 1 : 0);
        EXPECT_EQ(rowCount() - rowsBefore, c.outcome == Outcome::inserted ? 1 : 0);
        if (c.outcome != Outcome::inserted) {
            // Never written by a merge.
            EXPECT_EQ(stored->isPrivate, local.isPrivate);
            EXPECT_EQ(stored->trashedAt, local.trashedAt);
            EXPECT_EQ(stored->syncState, local.syncState);
            EXPECT_EQ(stored->createdAt, local.createdAt);
        }
        switch (c.outcome) {
        case Outcome::inserted:
            EXPECT_EQ(stored->sha256, it.sha256);
            break;
        case Outcome::contentFromRecord:
            EXPECT_EQ(stored->editedAt, it.remoteEditedAt);
            EXPECT_EQ(stored->contentRevision, local.contentRevision + 1);
            EXPECT_EQ(stored->ocrText, std::nullopt);
            EXPECT_FALSE(stored->ocrIndexed);
            if (c.match == Match::byID) {
                EXPECT_EQ(stored->sha256, it.sha256);
                EXPECT_EQ(stored->width, 640);
                EXPECT_EQ(AppFileLocations::fileName(stored->thumbnailPath.value_or(QString())),
                    it.name + QStringLiteral(".jpg"));
            } else {
                EXPECT_EQ(stored->sha256, local.sha256);
                EXPECT_EQ(stored->width, local.width);
                EXPECT_EQ(AppFileLocations::fileName(stored->thumbnailPath.value_or(QString())),
                    AppFileLocations::fileName(*local.thumbnailPath));
            }
            break;
        case Outcome::contentKept:
        case Outcome::untouched:
            EXPECT_EQ(stored->editedAt, local.editedAt);
            EXPECT_EQ(stored->contentRevision, local.contentRevision);
            EXPECT_EQ(stored->sha256, local.sha256);
            EXPECT_EQ(stored->ocrText, local.ocrText);
            break;
        }
        EXPECT_EQ(stored->thumbnailSynced && stored->originalConfirmedOnServer, c.flagsSet);
        EXPECT_EQ(stored->ckSystemFields == it.systemFields, c.systemFieldsFromRecord);
        EXPECT_EQ(stored->sharedOut, c.shared && c.outcome != Outcome::untouched);
        if (c.match == Match::byHash) {
            EXPECT_FALSE(row(recordID)) << "the record's own id never becomes a row";
        }
    }
}

TEST_F(MergeTest, RemoteTextsFollowTheirContentKeys)
{
    // Not newer, by id: a valid remote summary wins a tie; a name made for other content is
    // rejected and logged, and the local name stays although its own key is stale.
    RecordedLogLines log;
    Screenshot local = localRow(1);
    local.aiSummary = QStringLiteral("local summary");
    local.aiSummaryRevision = indexContentKey(local);
    local.generatedName = QStringLiteral("local name");
    local.generatedNameRevision = contentKey(local.id(), local.sha256) + 7;
    h.insert({ local });
    Item it = item(local.id(), local.sha256, base);
    it.remoteAISummary = QStringLiteral("remote summary");
    it.remoteAISummaryRevision = indexContentKey(local);
    it.remoteGeneratedName = QStringLiteral("remote name");
    it.remoteGeneratedNameRevision = contentKey(local.id(), local.sha256) + 1;
    const qsizetype mark = log.mark();
    upsert({ it });
    std::optional<Screenshot> stored = row(local.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->aiSummary, QStringLiteral("remote summary"));
    EXPECT_EQ(stored->generatedName, QStringLiteral("local name"));
    EXPECT_TRUE(log.containsSince(mark,
        QStringLiteral("batchUpsert: rejected remote generatedName for %1, content key mismatch")
            .arg(shortID(local.id()))));

    // Newer, by id: neither name is valid for the new image, so the name is cleared; the summary
    // stays (a local text is never cleared).
    Item newer = item(local.id(), hash(9), base.addSecs(10));
    newer.remoteGeneratedName = QStringLiteral("other name");
    newer.remoteGeneratedNameRevision = contentKey(local.id(), hash(9)) + 1;
    upsert({ newer });
    stored = row(local.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->generatedName, std::nullopt);
    EXPECT_EQ(stored->generatedNameRevision, 0);
    EXPECT_EQ(stored->aiSummary, QStringLiteral("remote summary"));
}

// ---- Redactions of both edits ------------------------------------------------------------

struct RedactionMergeCase {
    const char *name;
    Match match;
    qint64 localEditMs;
    qint64 remoteEditMs;
    std::vector<Area> local;
    std::vector<Area> remote;
    // expected
    std::vector<Area> merged;
    bool picturesRemade; // the row's thumbnail and hi-thumb made again with the merged strokes
    bool resent; // the row goes up again: the server's copy lacks some of its redactions
};

// A fetched edit never undoes a redaction of this machine, nor a newer local edit one of the
// other machine: the later edit's strokes with the redactions of both, pictures made again with
// them, and the row sent again when the server's copy lacks any.
TEST_F(MergeTest, AFetchedEditKeepsTheRedactionsOfBothEdits)
{
    using A = Area;
    // clang-format off
    const RedactionMergeCase cases[] = {
        // name                                        match  local-ms remote-ms  local  remote  merged  remade resent
        { "remote newer, lacks the local redaction",   Match::byID,  0, 5000, { A::topLeft }, { A::bottomRight }, { A::bottomRight, A::topLeft }, true,  true },
        { "remote newer, holds the local redaction",   Match::byID,  0, 5000, { A::topLeft }, { A::bottomRight, A::topLeft }, { A::bottomRight, A::topLeft }, false, false },
        { "local newer, lacks the remote redaction",   Match::byID,  5000, 0, { A::topLeft }, { A::bottomRight }, { A::topLeft, A::bottomRight }, true,  true },
        { "local newer, removed every stroke",         Match::byID,  5000, 0, {}, { A::bottomRight }, { A::bottomRight }, true, false },
        { "local newer, holds both already",           Match::byID,  5000, 0, { A::topLeft, A::bottomRight }, { A::bottomRight }, { A::topLeft, A::bottomRight }, false, true },
        { "equal edits, the same redaction",           Match::byID,  0, 0, { A::topLeft }, { A::topLeft }, { A::topLeft }, false, false },
        { "by hash, remote newer",                     Match::byHash, 0, 5000, { A::topLeft }, { A::bottomRight }, { A::bottomRight, A::topLeft }, true,  true },
        { "by hash, local newer",                      Match::byHash, 5000, 0, { A::topLeft }, { A::bottomRight }, { A::topLeft, A::bottomRight }, true,  true },
    };
    // clang-format on
    h.attachCloudEngine();
    char seed = 1;
    for (const RedactionMergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot local = localRow(seed++, base.addMSecs(c.localEditMs));
        std::vector<Stroke> localStrokes;
        for (Area area : c.local)
            localStrokes.push_back(redactionOver(area));
        local.annotations = localStrokes;
        // A white picture, with thumbnails that show none of the strokes.
        const auto [thumbnail, hiThumb] = giveWhitePictures(local);
        h.insert({ local });

        // The remote edit's strokes: the same redaction as the local one keeps its id.
        std::vector<Stroke> remoteStrokes;
        for (Area area : c.remote) {
            const auto same
                = std::find_if(localStrokes.begin(), localStrokes.end(), [&](const Stroke &stroke) {
                      return (stroke.points.front().x < 0.5) == (area == A::topLeft);
                  });
            remoteStrokes.push_back(same != localStrokes.end() ? *same : redactionOver(area));
        }
        const QUuid recordID = c.match == Match::byID ? local.id() : QUuid::createUuid();
        Item it = item(recordID, local.sha256, base.addMSecs(c.remoteEditMs));
        it.remoteAnnotationsJSON = strokesText(remoteStrokes);
        it.newShot.thumbnailPath.reset();
        upsert({ it });

        const std::optional<Screenshot> stored = row(local.id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(areasOf(stored->annotations), c.merged);
        // A newer remote edit is new content, and so is a row that gained redactions.
        const bool contentChanged = c.remoteEditMs > c.localEditMs || c.picturesRemade;
        EXPECT_EQ(stored->contentRevision, local.contentRevision + (contentChanged ? 1 : 0));
        for (const QString &picture : { thumbnail, hiThumb }) {
            for (Area area : { A::topLeft, A::bottomRight }) {
                const bool inMerged = std::find(c.merged.begin(), c.merged.end(), area) != c.merged.end();
                EXPECT_EQ(covered(picture, area), c.picturesRemade && inMerged)
                    << AppFileLocations::fileName(picture).toStdString() << " area " << int(area);
            }
        }
        EXPECT_EQ(Probe::pendingSaves(*h.engine).contains(uuidText(local.id())), c.resent);
    }
}

// ---- Staged downloads ---------------------------------------------------------------------

TEST_F(MergeTest, StagedDownloadsGoInPlaceOnlyWhenTheRowTakesThem)
{
    struct Case {
        const char *name;
        bool localExists;
        qint64 localEditMs;
        qint64 remoteEditMs;
        bool localTrashed;
        bool adopted;
    };
    const Case cases[] = {
        { "new row", false, 0, 0, false, true },
        { "newer remote edit", true, 0, 5000, false, true },
        { "local edit newer", true, 5000, 0, false, false },
        { "row in the Trash", true, 0, 5000, true, false },
    };
    char seed = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot local = localRow(seed++, base.addMSecs(c.localEditMs));
        local.trashedAt = c.localTrashed ? std::optional<QDateTime>(base) : std::nullopt;
        const QString name = uuidText(local.id());
        const QString thumb = AppFileLocations::thumbsPathPrefix() + name + QStringLiteral(".jpg");
        const QString hi = AppFileLocations::thumbsPathPrefix() + name + QStringLiteral("-hi.jpg");
        const QString original = AppFileLocations::originalsPathPrefix() + name + QStringLiteral(".png");
        if (c.localExists) {
            local.originalPath = original;
            local.hiThumbPath = hi;
            h.insert({ local });
            writeFile(thumb, "old thumb");
            writeFile(hi, "old hi");
            writeFile(original, "old original");
        }
        Item it = item(local.id(), hash(char(seed + 50)), base.addMSecs(c.remoteEditMs));
        it.recordHasOriginalAsset = true;
        it.originalFilename = name + QStringLiteral(".png");
        it.hiFilename = name + QStringLiteral("-hi.jpg");
        it.newShot.originalPath = original;
        it.newShot.hiThumbPath = hi;
        const QStringList staging
            = { stage(it, thumb, "new thumb"), stage(it, hi, "new hi"), stage(it, original, "new original") };

        upsert({ it });

        for (const QString &path : staging)
            EXPECT_FALSE(QFile::exists(path)) << "no staged file is left behind";
        const QByteArray prefix = c.adopted ? "new " : "old ";
        EXPECT_EQ(contentOf(thumb), prefix + "thumb");
        EXPECT_EQ(contentOf(hi), prefix + "hi");
        EXPECT_EQ(contentOf(original), prefix + "original");
    }
}

// The downloads of a batch are flushed as soon as it is prepared, and the write flushes again
// only a name that no longer holds the file flushed: one another download took (a new file, so a
// new inode or at least a new status change time) or one that went.
TEST_F(MergeTest, AStagedDownloadIsFlushedAgainOnlyWhenAnotherFileTookItsName)
{
    using FlushedFile = SyncEngine::PreparedUpsertItem::StagedFile::FlushedFile;
    const auto identity = [](const QString &path) -> std::optional<FlushedFile> {
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        return FlushedFile { uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_ctim.tv_sec),
            int64_t(info.st_ctim.tv_nsec) };
    };
    enum class Between { nothing, replaced, removed };
    struct Case {
        const char *name;
        Between between;
        bool flushed;
        // Staged as another name of the back-end's flushed file: only its name is flushed.
        bool bytesOnDisk = false;
    };
    const Case cases[] = {
        { "the same file", Between::nothing, true },
        { "another file under the name", Between::replaced, true },
        { "the file gone", Between::removed, false },
        { "the same link to a flushed file", Between::nothing, true, true },
        { "another file over a link to a flushed file", Between::replaced, true, true },
    };
    char seed = 90;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = localRow(seed++, base).id();
        const QString thumb = AppFileLocations::thumbsPathPrefix() + uuidText(id) + QStringLiteral(".jpg");
        std::vector<SyncEngine::PreparedUpsertItem> items { item(id, hash(seed), base) };
        const QString staging = stage(items.front(), thumb, "first");
        items.front().stagedFiles.front().bytesOnDisk = c.bytesOnDisk;

        ASSERT_TRUE(makeStagedFilesDurable(items));
        const std::optional<FlushedFile> first = items.front().stagedFiles.front().flushedAs;
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first, identity(staging));

        if (c.between == Between::replaced) {
            // As a download is placed: under a name of its own first, then renamed over.
            const QString other = staging + QStringLiteral(".other");
            writeFile(other, "second");
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(staging).constData()), 0);
            ASSERT_NE(identity(staging), first);
        } else if (c.between == Between::removed) {
            ASSERT_TRUE(QFile::remove(staging));
        }

        EXPECT_EQ(makeStagedFilesDurable(items), c.flushed);
        const std::optional<FlushedFile> second = items.front().stagedFiles.front().flushedAs;
        // A file that took the name is not the back-end's: its bytes are flushed from then on.
        EXPECT_EQ(items.front().stagedFiles.front().bytesOnDisk, c.bytesOnDisk && c.between == Between::nothing);
        if (c.flushed) {
            EXPECT_EQ(second, identity(staging)) << "what the name holds now is what was flushed";
        } else {
            EXPECT_FALSE(second.has_value()) << "a name that holds nothing counts as not flushed";
        }
        QFile::remove(staging);
    }
}

// A picture large enough to be a hi-thumb's source, as JPEG bytes (empty if it cannot be made).
QByteArray hiThumbSourceJpeg()
{
    QByteArray jpeg;
    QImage picture(1200, 675, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPEG"))
        return {};
    return jpeg;
}

// A record whose row holds the hi-thumb's source gets its row listed without a hi-thumb; the
// hi-thumb is made after the commit and recorded once its file is in place. A process that ends
// in between leaves a row that the next start's backfill completes, whether or not the row
// keeps its original.
TEST_F(MergeTest, AHiThumbLeftForLaterArrivesAfterTheRowAndTheBackfillCompletesOneAKillLeft)
{
    const QByteArray jpeg = hiThumbSourceJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    const auto laterItem = [&](char seed, bool keepsOriginal) {
        Item it = item(QUuid::createUuid(), hash(seed), std::nullopt);
        it.recordHasOriginalAsset = true;
        it.hiThumbLater = true;
        stage(it, *it.newShot.thumbnailPath, jpeg);
        if (keepsOriginal) {
            const QString original = AppFileLocations::originalsPathPrefix() + it.name + QStringLiteral(".png");
            it.originalFilename = it.name + QStringLiteral(".png");
            it.newShot.originalPath = original;
            stage(it, original, "original");
        }
        return it;
    };
    const auto finalHi = [](const Item &it) {
        return AppFileLocations::thumbsDirectory() + u'/' + it.name + QStringLiteral("-hi.jpg");
    };
    const auto hasItsHiThumb = [&](const Item &it) {
        const std::optional<Screenshot> stored = row(it.newShot.id());
        return stored && stored->hiThumbPath == finalHi(it)
            && QImageReader(finalHi(it)).size() == QSize(800, 450);
    };
    const auto stagingLeft = [] {
        return !QDir(AppFileLocations::thumbsDirectory())
                    .entryList({ QStringLiteral(".*.incoming") }, QDir::Files | QDir::Hidden)
                    .isEmpty();
    };

    // The merge's own write lists the row without a hi-thumb and asks for one.
    {
        const Item it = laterItem(70, true);
        auto write = h.database->dbWriter().write([it](SqlConnection &db) { return applyPreparedItems({ it }, db); });
        const PreparedItemsMerge merged = wait(write);
        EXPECT_EQ(merged.hiThumbsWanted, std::vector<QUuid> { it.newShot.id() });
        ASSERT_TRUE(row(it.newShot.id()));
        EXPECT_EQ(row(it.newShot.id())->hiThumbPath, std::nullopt);
        runMergeFileActions(merged.fileActions);
    }

    // Through the batch: the hi-thumb arrives by itself, is recorded and tells the program.
    const Item listed = laterItem(71, true);
    upsert({ listed });
    ASSERT_TRUE(row(listed.newShot.id()));
    EXPECT_TRUE(processEventsUntil([&] { return hasItsHiThumb(listed); }));
    EXPECT_TRUE(processEventsUntil([&] {
        QMutexLocker lock(&calls.mutex);
        return calls.rowCommitted >= 2;
    }));

    // Killed after the commit: the rows stay without their hi-thumbs until the next start.
    std::vector<Item> killed { laterItem(72, true), laterItem(73, false) };
    auto write = h.database->dbWriter().write([killed](SqlConnection &db) { return applyPreparedItems(killed, db); });
    runMergeFileActions(wait(write).fileActions);
    for (const Item &it : killed)
        ASSERT_EQ(row(it.newShot.id())->hiThumbPath, std::nullopt);

    Probe::backfill(*h.engine);
    for (const Item &it : killed)
        EXPECT_TRUE(hasItsHiThumb(it)) << qPrintable(it.name);
    EXPECT_FALSE(stagingLeft());
}

// The file steps of a batch: steps on different names all take effect however they are run;
// steps that meet on one name take effect in their order.
TEST_F(MergeTest, FileStepsTakeEffectInTheirOrderWhereTheyMeetOnAName)
{
    const QString thumbs = AppFileLocations::thumbsDirectory() + u'/';
    const QString originals = AppFileLocations::originalsDirectory() + u'/';
    const auto put = [](const QString &path, const QByteArray &content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    };
    const auto content = [](const QString &path) -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
    using Kind = MergeFileAction::Kind;

    // Two hundred steps on names of their own, as a batch of a hundred new records brings.
    std::vector<MergeFileAction> distinct;
    for (int i = 0; i < 100; ++i) {
        const QString name = QStringLiteral("D%1").arg(i);
        put(thumbs + u'.' + name + QStringLiteral(".jpg.incoming"), name.toUtf8());
        distinct.push_back({ Kind::adoptStaged, thumbs + u'.' + name + QStringLiteral(".jpg.incoming"),
            thumbs + name + QStringLiteral(".jpg") });
        put(originals + u'.' + name + QStringLiteral(".png.incoming"), "unused");
        distinct.push_back({ Kind::discardStaged, originals + u'.' + name + QStringLiteral(".png.incoming"), {} });
    }
    // One outside the folders is refused there too.
    QTemporaryDir elsewhere;
    put(elsewhere.filePath(QStringLiteral("outside")), "outside");
    distinct.push_back({ Kind::adoptStaged, elsewhere.filePath(QStringLiteral("outside")), thumbs + QStringLiteral("outside.jpg") });
    // So is a staged name in the folder that is a symlink leading out of it.
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("outside")), thumbs + QStringLiteral(".escape.jpg.incoming")));
    distinct.push_back({ Kind::adoptStaged, thumbs + QStringLiteral(".escape.jpg.incoming"), thumbs + QStringLiteral("escape.jpg") });
    runMergeFileActions(distinct);
    for (int i = 0; i < 100; ++i) {
        const QString name = QStringLiteral("D%1").arg(i);
        EXPECT_EQ(content(thumbs + name + QStringLiteral(".jpg")), name.toUtf8());
        EXPECT_FALSE(QFileInfo::exists(thumbs + u'.' + name + QStringLiteral(".jpg.incoming")));
        EXPECT_FALSE(QFileInfo::exists(originals + u'.' + name + QStringLiteral(".png.incoming")));
    }
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("outside"))));
    EXPECT_FALSE(QFileInfo::exists(thumbs + QStringLiteral("outside.jpg")));
    EXPECT_FALSE(QFileInfo::exists(thumbs + QStringLiteral("escape.jpg")));

    // Steps that meet on a name, among many that do not: the last one to a name wins, and an
    // original removed as stale before a download takes its name keeps the download.
    std::vector<MergeFileAction> meeting;
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("M%1").arg(i);
        put(thumbs + u'.' + name + QStringLiteral(".first"), "first");
        put(thumbs + u'.' + name + QStringLiteral(".second"), "second");
        meeting.push_back({ Kind::adoptStaged, thumbs + u'.' + name + QStringLiteral(".first"), thumbs + name + QStringLiteral(".jpg") });
        meeting.push_back({ Kind::adoptStaged, thumbs + u'.' + name + QStringLiteral(".second"), thumbs + name + QStringLiteral(".jpg") });
    }
    put(originals + QStringLiteral("S.png"), "stale");
    put(originals + QStringLiteral(".S.png.incoming"), "new");
    meeting.push_back({ Kind::removeStaleOriginal, originals + QStringLiteral("S.png"), {} });
    meeting.push_back({ Kind::adoptStaged, originals + QStringLiteral(".S.png.incoming"), originals + QStringLiteral("S.png") });
    runMergeFileActions(meeting);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(content(thumbs + QStringLiteral("M%1.jpg").arg(i)), QByteArray("second")) << i;
    EXPECT_EQ(content(originals + QStringLiteral("S.png")), QByteArray("new"));
}

// A fetched event is written in parts, each part's file steps and callbacks after its commit
// while the next part is written: when the event is done every row is there with its file in
// place, no download is left under its staging name, and the parts were told in their order.
TEST_F(MergeTest, AFetchedEventsPartsAllFinishInTheirOrderWithTheirFilesInPlace)
{
    std::vector<Item> items;
    for (int i = 0; i < 230; ++i) {
        Item it = item(QUuid::createUuid(), QByteArray::number(i).leftJustified(32, '.'), std::nullopt);
        stage(it, *it.newShot.thumbnailPath, "thumb " + QByteArray::number(i));
        items.push_back(it);
    }
    Probe::fetched(*h.engine, items);

    for (int i = 0; i < 230; ++i) {
        const Item &it = items[size_t(i)];
        const std::optional<Screenshot> stored = row(it.newShot.id());
        ASSERT_TRUE(stored) << i;
        QFile thumb(*stored->thumbnailPath);
        ASSERT_TRUE(thumb.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(thumb.readAll(), "thumb " + QByteArray::number(i));
    }
    EXPECT_TRUE(QDir(AppFileLocations::thumbsDirectory())
                    .entryList({ QStringLiteral("*.staged-*") }, QDir::Files | QDir::Hidden)
                    .isEmpty());
    QMutexLocker lock(&calls.mutex);
    EXPECT_EQ(calls.arrived, (std::vector<int64_t> { 25, 200, 5 }));
    EXPECT_EQ(calls.rowCommitted, 3);
    lock.unlock();
    EXPECT_EQ(Probe::counters(*h.engine).inserted, 230);
}

// A hi-thumb asked for while a fetch pass merges waits, its row listed with the thumbnail, until
// the pass ends, and then arrives by itself.
TEST_F(MergeTest, AHiThumbAskedForWhileAFetchPassMergesWaitsForThePassToEnd)
{
    const QByteArray jpeg = hiThumbSourceJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    Item it = item(QUuid::createUuid(), hash(80), std::nullopt);
    it.recordHasOriginalAsset = true;
    it.hiThumbLater = true;
    stage(it, *it.newShot.thumbnailPath, jpeg);
    const QString finalHi = AppFileLocations::thumbsDirectory() + u'/' + it.name + QStringLiteral("-hi.jpg");

    Probe::setFetchPassMerging(*h.engine, true);
    upsert({ it });
    ASSERT_TRUE(row(it.newShot.id()));
    EXPECT_EQ(row(it.newShot.id())->hiThumbPath, std::nullopt);
    EXPECT_EQ(Probe::queuedHiThumbs(*h.engine), std::make_pair(size_t(1), false)) << "held, not started";

    Probe::setFetchPassMerging(*h.engine, false);
    EXPECT_TRUE(processEventsUntil([&] {
        const std::optional<Screenshot> stored = row(it.newShot.id());
        return stored && stored->hiThumbPath == finalHi && QFileInfo::exists(finalHi);
    }));
    EXPECT_EQ(Probe::queuedHiThumbs(*h.engine), std::make_pair(size_t(0), false));
}

TEST_F(MergeTest, TheNewestFirstCopyOnlyAddsRowsAndLeavesTheFetchsMergeAsItWas)
{
    // The fetch merged the record first; the newest-first query read it before that merge and
    // its copy (another version of the record: other system fields) is written after it.
    Screenshot merged = localRow(1);
    merged.ckSystemFields = QByteArray("system fields the fetch merged");
    h.insert({ merged });
    const QString thumbnail = AppFileLocations::thumbsPathPrefix() + *merged.thumbnailPath;
    writeFile(thumbnail, "the fetch's thumbnail");
    Item copy = item(merged.id(), merged.sha256, merged.editedAt);
    copy.onlyAsNewRow = true;
    copy.systemFields = QByteArray("system fields the query read");
    const QString staged = stage(copy, thumbnail, "the query's thumbnail");
    Item absent = item(QUuid::createUuid(), hash(2), std::nullopt);
    absent.onlyAsNewRow = true;
    const auto before = Probe::counters(*h.engine);

    upsert({ copy, absent });

    const std::optional<Screenshot> kept = row(merged.id());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->ckSystemFields, merged.ckSystemFields);
    EXPECT_EQ(kept->editedAt, merged.editedAt);
    EXPECT_EQ(kept->contentRevision, merged.contentRevision);
    EXPECT_EQ(contentOf(thumbnail), QByteArray("the fetch's thumbnail"));
    EXPECT_FALSE(QFile::exists(staged));
    EXPECT_TRUE(row(absent.newShot.id()));
    const auto after = Probe::counters(*h.engine);
    EXPECT_EQ(after.inserted - before.inserted, 1);
    EXPECT_EQ(after.merged - before.merged, 0);
}

TEST_F(MergeTest, AFailedNewerEditKeepsTheRowItsFilesAndItsOriginal)
{
    // The new image of a newer edit already belongs to another row: the merge of this item is
    // rolled back alone; system fields and the shared flag still follow the record.
    RecordedLogLines log;
    Screenshot local = localRow(1);
    const QString name = uuidText(local.id());
    const QString original = AppFileLocations::originalsPathPrefix() + name + QStringLiteral(".png");
    local.originalPath = original;
    Screenshot other = localRow(2);
    h.insert({ local, other });
    writeFile(original, "old original");

    Item it = item(local.id(), other.sha256, base.addSecs(5));
    it.recordHasOriginalAsset = true; // and no original kept: the old one would go stale
    it.recordIsShared = true;
    it.incomingIndex = Item::IncomingIndex { indexContentKey(local.id(), other.sha256, it.remoteEditedAt,
                                                 it.remoteAnnotationsJSON),
        1, 1, 1, QByteArray("payload") };
    const QString staged
        = stage(it, AppFileLocations::thumbsPathPrefix() + name + QStringLiteral(".jpg"), "new thumb");
    const qsizetype mark = log.mark();

    upsert({ it });

    std::optional<Screenshot> stored = row(local.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sha256, local.sha256);
    EXPECT_EQ(stored->contentRevision, local.contentRevision);
    EXPECT_EQ(
        AppFileLocations::fileName(stored->originalPath.value_or(QString())), name + QStringLiteral(".png"));
    EXPECT_EQ(stored->ckSystemFields, it.systemFields);
    EXPECT_TRUE(stored->sharedOut);
    EXPECT_EQ(contentOf(original), "old original") << "a failed merge makes no original stale";
    EXPECT_FALSE(QFile::exists(staged));
    EXPECT_FALSE(QFile::exists(AppFileLocations::thumbsPathPrefix() + name + QStringLiteral(".jpg")));
    EXPECT_TRUE(log.containsSince(
        mark, QStringLiteral("batchUpsert: sha256 merge conflict for %1").arg(shortID(local.id()))));
    if (indexContentKey(local) != it.incomingIndex->contentKey) {
        EXPECT_FALSE(hasIndexStash(local.id())) << "a payload for the new content is not kept";
    }
    EXPECT_EQ(Probe::counters(*h.engine).merged, 0);
}

TEST_F(MergeTest, ANewerEditWithoutAKeptOriginalRemovesTheStaleOne)
{
    Screenshot local = localRow(1);
    const QString name = uuidText(local.id());
    const QString original = AppFileLocations::originalsPathPrefix() + name + QStringLiteral(".png");
    local.originalPath = original;
    h.insert({ local });
    writeFile(original, "old original");
    writeFile(AppFileLocations::backgroundEditPath(original), "old background edit");

    Item it = item(local.id(), hash(3), base.addSecs(5));
    it.recordHasOriginalAsset = true;
    upsert({ it });

    std::optional<Screenshot> stored = row(local.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->originalPath, std::nullopt);
    EXPECT_FALSE(QFile::exists(original));
    EXPECT_FALSE(QFile::exists(AppFileLocations::backgroundEditPath(original)));
}

// A newer remote edit that brings other annotations (a redaction) makes the row's own pictures
// stale: they show its old annotations. A picture the record brings takes the old one's place,
// the others leave the row and the disk (the hi-thumb is made again from an original); pictures
// for annotations the renderer refuses, which no view shows, stay as they were.
TEST_F(MergeTest, ANewerRedactionTakesTheRowsPicturesOfItsOldAnnotations)
{
    const auto redactionJSON = [](double x) {
        const Stroke redaction(QUuid::createUuid(), { { x, 0.2, 1 }, { x + 0.4, 0.5, 1 } },
            CodableColor { 0, 0, 0, 1 }, 4, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
        return QString::fromUtf8(encodeStrokesJSON({ redaction }).value());
    };
    const struct {
        const char *name;
        bool byHash;
        QString annotations;
        bool stale;
    } cases[] = {
        { "by id", false, redactionJSON(0.1), true },
        { "by image hash", true, redactionJSON(0.1), true },
        { "a redaction off the picture", false, redactionJSON(3), false },
    };
    char seed = 60;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot local = localRow(++seed);
        const QString own = c.byHash ? QStringLiteral("Tessaly_20261201_100000_") + uuidText(local.id())
                                     : uuidText(local.id());
        local.thumbnailPath = own + QStringLiteral(".jpg");
        local.hiThumbPath = own + QStringLiteral("-hi.jpg");
        h.insert({ local });
        writeFile(AppFileLocations::thumbsPathPrefix() + *local.thumbnailPath, "old thumbnail");
        writeFile(AppFileLocations::thumbsPathPrefix() + *local.hiThumbPath, "old hi-thumb");

        // The newest-first copy: a thumbnail made by the sender for the new annotations, no original.
        Item it = item(c.byHash ? QUuid::createUuid() : local.id(), local.sha256, base.addSecs(5));
        it.remoteAnnotationsJSON = c.annotations;
        stage(it, *it.newShot.thumbnailPath, "the sender's thumbnail");
        upsert({ it });

        const std::optional<Screenshot> stored = row(local.id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(storedAnnotations(local.id()), c.annotations);
        if (!c.stale) {
            EXPECT_EQ(
                AppFileLocations::fileName(stored->hiThumbPath.value_or(QString())), *local.hiThumbPath);
            EXPECT_EQ(contentOf(AppFileLocations::thumbsPathPrefix() + *local.hiThumbPath), "old hi-thumb");
            continue;
        }
        EXPECT_EQ(stored->thumbnailPath, it.newShot.thumbnailPath);
        EXPECT_EQ(contentOf(*it.newShot.thumbnailPath), "the sender's thumbnail");
        EXPECT_EQ(stored->hiThumbPath, std::nullopt);
        EXPECT_FALSE(QFile::exists(AppFileLocations::thumbsPathPrefix() + *local.hiThumbPath));
        if (c.byHash)
            EXPECT_FALSE(QFile::exists(AppFileLocations::thumbsPathPrefix() + *local.thumbnailPath));
    }
}

TEST_F(MergeTest, TheSamePictureTakenUnderTheRecordsNameRemovesTheFileTheRowNamedBefore)
{
    // Our own upload comes back: the row's original was written under its capture name; the
    // download puts the same picture under the record's name, and the earlier file goes. With a
    // background edit beside it, the earlier file stays.
    for (const bool edited : { false, true }) {
        SCOPED_TRACE(edited ? "background edit" : "plain");
        Screenshot local = localRow(edited ? 41 : 40);
        const QString name = uuidText(local.id());
        const QString earlier = AppFileLocations::originalsPathPrefix()
            + QStringLiteral("Tessaly_20261201_100000_") + name + QStringLiteral(".png");
        local.originalPath = AppFileLocations::fileName(earlier);
        h.insert({ local });
        writeFile(earlier, "the picture");
        if (edited)
            writeFile(AppFileLocations::backgroundEditPath(earlier), "background edit");

        Item it = item(local.id(), local.sha256, local.editedAt);
        it.recordHasOriginalAsset = true;
        const QString original = AppFileLocations::originalsPathPrefix() + name + QStringLiteral(".png");
        it.originalFilename = name + QStringLiteral(".png");
        it.newShot.originalPath = original;
        stage(it, original, "the picture");

        upsert({ it });

        std::optional<Screenshot> stored = row(local.id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(AppFileLocations::fileName(stored->originalPath.value_or(QString())),
            name + QStringLiteral(".png"));
        EXPECT_EQ(contentOf(original), "the picture");
        EXPECT_EQ(QFile::exists(earlier), edited);
    }
}

// ---- A failing batch ----------------------------------------------------------------------

TEST_F(MergeTest, AFailedBatchWritesNothingDeletesItsDownloadsAndInvalidatesTheFetchStateOnce)
{
    RecordedLogLines log;
    Screenshot existing = localRow(1);
    h.insert({ existing });
    QSettings().setValue(SyncEngine::stateKey(), QByteArray("saved state"));

    const auto failingBatch = [&](char seed) {
        Item good = item(QUuid::createUuid(), hash(seed), std::nullopt);
        const QString goodFinal = AppFileLocations::thumbsPathPrefix() + good.name + QStringLiteral(".jpg");
        const QString goodThumb = stage(good, goodFinal, "x");
        // Matches nothing by name or hash, but its row carries the image of an existing row.
        Item clash = item(QUuid::createUuid(), hash(char(seed + 1)), std::nullopt);
        clash.newShot.sha256 = existing.sha256;
        const QString clashThumb
            = stage(clash, AppFileLocations::thumbsPathPrefix() + clash.name + QStringLiteral(".jpg"), "y");
        const int64_t rowsBefore = rowCount();
        upsert({ good, clash });
        EXPECT_EQ(rowCount(), rowsBefore);
        EXPECT_FALSE(row(good.newShot.id()));
        for (const QString &path : { goodThumb, clashThumb, goodFinal })
            EXPECT_FALSE(QFile::exists(path));
    };

    qsizetype mark = log.mark();
    failingBatch(10);
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("batchUpsert 2 records failed: ")));
    EXPECT_TRUE(log.containsSince(mark,
        QStringLiteral("[relaunch-reimport] invalidating fetch token: batch upsert of 2 records failed")));
    EXPECT_FALSE(QSettings().contains(SyncEngine::stateKey()));
    EXPECT_TRUE(Probe::counters(*h.engine).discardStateUpdates);

    // The second failure of the process only logs.
    QSettings().setValue(SyncEngine::stateKey(), QByteArray("written by someone else"));
    mark = log.mark();
    failingBatch(20);
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("[relaunch-reimport] invalidating fetch token")));
    EXPECT_TRUE(QSettings().contains(SyncEngine::stateKey()));
    QMutexLocker lock(&calls.mutex);
    EXPECT_TRUE(calls.arrived.empty());
    EXPECT_TRUE(calls.synced.empty());
    EXPECT_EQ(calls.rowCommitted, 0);
}

TEST_F(MergeTest, PendingDeletesAndEmptyBatchesWriteNothing)
{
    Item deleted = item(QUuid::createUuid(), hash(1), std::nullopt);
    const QString staged
        = stage(deleted, AppFileLocations::thumbsPathPrefix() + deleted.name + QStringLiteral(".jpg"), "x");
    Probe::setPendingDeletes(*h.engine, { deleted.name });
    upsert({});
    upsert({ deleted });
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(QFile::exists(staged));
    QMutexLocker lock(&calls.mutex);
    EXPECT_TRUE(calls.arrived.empty());
    EXPECT_EQ(calls.rowCommitted, 0);
}

TEST_F(MergeTest, RecordsWhoseNameIsNotTheirRowsIDAreSkipped)
{
    Screenshot local = localRow(1);
    h.insert({ local });
    // The lower-case text of an existing id: it must not write that row through its id.
    Item lower = item(local.id(), hash(2), base.addSecs(5));
    lower.name = lower.name.toLower();
    Item notAnID = item(QUuid::createUuid(), hash(3), std::nullopt);
    notAnID.name = QStringLiteral("../x");
    const QString staged = stage(notAnID,
        AppFileLocations::thumbsPathPrefix() + uuidText(notAnID.newShot.id()) + QStringLiteral(".jpg"), "x");
    upsert({ lower, notAnID });
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(row(local.id())->sha256, local.sha256);
    EXPECT_FALSE(QFile::exists(staged));
}

// ---- Bad input ----------------------------------------------------------------------------

TEST_F(MergeTest, MalformedAnnotationsMarkTheRowUnreadableAndKeepTheRemoteText)
{
    const QString malformed = QStringLiteral("[{\"tool\": ");
    // A new row.
    Item fresh = item(QUuid::createUuid(), hash(1), base);
    fresh.remoteAnnotationsJSON = malformed;
    fresh.newShot.annotationsUnreadable = true;
    // A newer edit of an existing row.
    Screenshot local = localRow(2);
    h.insert({ local });
    Item edit = item(local.id(), local.sha256, base.addSecs(5));
    edit.remoteAnnotationsJSON = malformed;
    upsert({ fresh, edit });

    for (const QUuid &id : { fresh.newShot.id(), local.id() }) {
        std::optional<Screenshot> stored = row(id);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->annotationsUnreadable);
        EXPECT_TRUE(stored->hasRedactions());
        EXPECT_EQ(storedAnnotations(id), malformed);
    }
}

TEST_F(MergeTest, AnIndexPayloadIsStashedOnlyForTheContentItWasMadeFor)
{
    Screenshot matching = localRow(1);
    Screenshot other = localRow(2);
    h.insert({ matching, other });
    Item forMatching = item(matching.id(), matching.sha256, base);
    forMatching.incomingIndex
        = Item::IncomingIndex { indexContentKey(matching), 10, 1, 5, QByteArray("payload") };
    Item forOther = item(other.id(), other.sha256, base);
    forOther.incomingIndex
        = Item::IncomingIndex { indexContentKey(other) + 1, 10, 1, 5, QByteArray("payload") };
    upsert({ forMatching, forOther });

    EXPECT_TRUE(hasIndexStash(matching.id()));
    EXPECT_FALSE(hasIndexStash(other.id()));
    const std::vector<QUuid> synced = calls.syncedIDs();
    EXPECT_EQ(std::count(synced.begin(), synced.end(), matching.id()), 1);
    EXPECT_EQ(std::count(synced.begin(), synced.end(), other.id()), 0);
}

// ---- Callbacks and counters ---------------------------------------------------------------

TEST_F(MergeTest, ALargeBatchOfNewRowsIsWrittenInTheRecordsOrderWithEachRowsOwnChanges)
{
    // More new rows than one statement writes, with items between them that read or change a
    // row an earlier item of the same batch added: each sees that row, and every row gets its
    // search entry and the row id the records' order gives it.
    std::vector<Item> items;
    std::vector<QUuid> newIDs;
    for (int i = 0; i < 60; ++i) {
        Item it = item(QUuid::createUuid(), hash(char(10 + i)), std::nullopt);
        newIDs.push_back(it.newShot.id());
        items.push_back(it);
        if (i == 30) {
            // Another device's record of an image added just before: merged into that row.
            items.push_back(item(QUuid::createUuid(), hash(char(10 + i)), std::nullopt));
        } else if (i == 40) {
            // The same record again with a newer edit: merged by id into the row just added.
            items.push_back(item(it.newShot.id(), it.sha256, base.addSecs(5)));
        }
    }
    // A shared record, and one whose annotations cannot be read: each changes its own new row
    // after adding it.
    Item shared = item(QUuid::createUuid(), hash(char(100)), std::nullopt);
    shared.recordIsShared = true;
    newIDs.push_back(shared.newShot.id());
    items.push_back(shared);
    Item unreadable = item(QUuid::createUuid(), hash(char(101)), std::nullopt);
    unreadable.newShot.annotationsUnreadable = true;
    unreadable.remoteAnnotationsJSON = QStringLiteral("{not json");
    newIDs.push_back(unreadable.newShot.id());
    items.push_back(unreadable);
    for (int i = 0; i < 3; ++i) {
        Item it = item(QUuid::createUuid(), hash(char(110 + i)), std::nullopt);
        newIDs.push_back(it.newShot.id());
        items.push_back(it);
    }
    upsert(items);

    auto read = h.database->dbWriter().read([](SqlConnection &db) {
        std::vector<QString> ids;
        SqlStatement statement = db.prepare(QStringLiteral("SELECT id FROM screenshot ORDER BY rowid"));
        while (statement.step())
            ids.push_back(statement.text(0));
        const int64_t searchRows
            = db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot_fts")).value_or(-1);
        const int64_t joined = db.fetchOne<int64_t>(QStringLiteral(
                                   "SELECT COUNT(*) FROM screenshot s JOIN screenshot_fts f ON f.rowid = s.rowid"))
                                   .value_or(-1);
        return std::make_tuple(ids, searchRows, joined);
    });
    const auto [ids, searchRows, joined] = wait(read);
    ASSERT_EQ(ids.size(), newIDs.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], uuidText(newIDs[i])) << i;
    EXPECT_EQ(searchRows, int64_t(newIDs.size()));
    EXPECT_EQ(joined, int64_t(newIDs.size()));
    EXPECT_EQ(row(newIDs[40])->editedAt, base.addSecs(5));
    EXPECT_TRUE(row(shared.newShot.id())->sharedOut);
    EXPECT_EQ(storedAnnotations(unreadable.newShot.id()), unreadable.remoteAnnotationsJSON);
    const auto counters = Probe::counters(*h.engine);
    EXPECT_EQ(counters.inserted, int(newIDs.size()));
    EXPECT_EQ(counters.merged, 1);
}

TEST_F(MergeTest, NewAndChangedRowsAreReportedOnce)
{
    Item first = item(QUuid::createUuid(), hash(1), std::nullopt);
    // Same name: merges by id into the row the first inserted, with a newer edit.
    Item again = item(first.newShot.id(), hash(1), base.addSecs(5));
    // Other name, same image: merges by hash; nothing left to change.
    Item sameImage = item(QUuid::createUuid(), hash(1), std::nullopt);
    upsert({ first, again, sameImage });

    EXPECT_EQ(rowCount(), 1);
    const auto counters = Probe::counters(*h.engine);
    EXPECT_EQ(counters.inserted, 1);
    EXPECT_EQ(counters.merged, 1);
    EXPECT_EQ(counters.change, 2);
    QMutexLocker lock(&calls.mutex);
    ASSERT_EQ(calls.arrived, std::vector<int64_t> { 1 });
    ASSERT_EQ(calls.arrivedShots.size(), 1u);
    ASSERT_EQ(calls.synced.size(), 1u);
    // The new row, then the same row as the newer edit left it.
    ASSERT_EQ(calls.synced.front().size(), 2u);
    EXPECT_EQ(calls.synced.front()[1].editedAt, again.remoteEditedAt);
    EXPECT_EQ(calls.rowCommitted, 1);
}

// ---- Cross-device duplicates --------------------------------------------------------------

TEST_F(MergeTest, DuplicatesOfOneImageNeverReachConvergenceThroughTheMerge)
{
    // The unique image index and the merge by hash fold a second device's record of the same
    // image into the first row inside the transaction, so convergence has nothing to do.
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    Item fromA = item(QUuid::createUuid(), hash(1), std::nullopt);
    Item fromB = item(QUuid::createUuid(), hash(1), std::nullopt);
    upsert({ fromA, fromB });
    EXPECT_EQ(rowCount(), 1);
    EXPECT_FALSE(row(fromA.newShot.id())->trashedAt);
    EXPECT_FALSE(log.containsSince(mark, QStringLiteral("cross-device duplicate converged")));
    QMutexLocker lock(&calls.mutex);
    EXPECT_EQ(calls.arrived, std::vector<int64_t> { 1 });
}

TEST_F(MergeTest, ConvergenceKeepsTheFirstCreatedRowOfEachImage)
{
    h.attachCloudEngine();
    const auto shot = [](const QDateTime &createdAt, char seed, const char *id) {
        Screenshot s(QUuid::fromString(QLatin1String(id)));
        s.createdAt = createdAt;
        s.sha256 = hash(seed);
        return s;
    };
    struct Case {
        const char *name;
        std::vector<Screenshot> input;
        std::vector<QUuid> kept;
    };
    Screenshot older = shot(base, 1, "{10000000-0000-0000-0000-000000000000}");
    Screenshot newer = shot(base.addSecs(1), 1, "{20000000-0000-0000-0000-000000000000}");
    Screenshot sameTimeLow = shot(base, 2, "{30000000-0000-0000-0000-000000000000}");
    Screenshot sameTimeHigh = shot(base, 2, "{40000000-0000-0000-0000-000000000000}");
    Screenshot unreadable = shot(base, 3, "{50000000-0000-0000-0000-000000000000}");
    unreadable.annotationsUnreadable = true;
    Screenshot plain = shot(base.addSecs(1), 3, "{60000000-0000-0000-0000-000000000000}");
    Screenshot privateOne = shot(base, 4, "{70000000-0000-0000-0000-000000000000}");
    privateOne.isPrivate = true;
    Screenshot privateTwin = shot(base.addSecs(1), 4, "{80000000-0000-0000-0000-000000000000}");
    Screenshot third = shot(base.addSecs(-1), 4, "{90000000-0000-0000-0000-000000000000}");
    third.generatedName = QStringLiteral("named");
    const Case cases[] = {
        { "earlier createdAt survives, in place of its sibling", { newer, older }, { older.id() } },
        { "equal createdAt: smaller id survives", { sameTimeHigh, sameTimeLow }, { sameTimeLow.id() } },
        { "unreadable annotations: left alone", { unreadable, plain }, { unreadable.id(), plain.id() } },
        { "third pairs with the last appended", { privateOne, privateTwin, third },
            { privateOne.id(), third.id() } },
        { "empty input", {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Screenshot> kept = Probe::converge(*h.engine, c.input);
        std::vector<QUuid> ids;
        for (const Screenshot &s : kept)
            ids.push_back(s.id());
        EXPECT_EQ(ids, c.kept);
    }
    // The loser of the last pair goes up again as a record save.
    const auto snapshot = wait(h.engine->snapshot());
    bool enqueued = false;
    for (const CloudPendingRecordZoneChange &change : snapshot.pendingRecordZoneChanges)
        enqueued = enqueued || change.recordID.recordName == uuidText(privateTwin.id());
    EXPECT_TRUE(enqueued);
}

TEST_F(MergeTest, ConvergenceWithALibraryRowTrashesTheLaterOneAndCarriesItsTexts)
{
    h.attachCloudEngine();
    Screenshot existing = localRow(1);
    existing.createdAt = base.addSecs(10);
    existing.generatedName = QStringLiteral("existing name");
    h.insert({ existing });
    // Never stored (the unique image index forbids it): an inserted row as the merge reports it.
    Screenshot incoming(QUuid::createUuid());
    incoming.createdAt = base;
    incoming.sha256 = existing.sha256;
    incoming.aiSummary = QStringLiteral("incoming summary");

    const std::vector<Screenshot> kept = Probe::converge(*h.engine, { incoming });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().id(), incoming.id());
    EXPECT_EQ(kept.front().generatedName, QStringLiteral("existing name"));
    EXPECT_EQ(kept.front().aiSummary, QStringLiteral("incoming summary"));
    std::optional<Screenshot> stored = row(existing.id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->trashedAt, h.clock.now());
    EXPECT_EQ(stored->aiSummary, std::nullopt) << "only the survivor receives texts";
}

} // namespace
} // namespace test
} // namespace tessaly
