/*
 * Runs applySharedItems against an in-memory database and checks how screenshot rows react when
 * items arrive from someone else's share. The fixture builds rows, stores them directly through
 * ScreenshotRow and reads them back, so a test can compare a row before and after the call. A new
 * record adds a row, a later edit replaces content, an equal edit changes only the permission, and
 * rows outside the share stay as they were. The last test drives the permission and delete
 * helpers.
 */
#include "Sharing/SharedUpsert.h"

#include "Core/ManualClock.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::wait;

const QString kShare = QStringLiteral("share-of-alice");

class SharedUpsertTest : public ::testing::Test {
protected:
    // The letter fills the 32-byte digest, so two shots made with the same letter match by digest
    // while their ids differ. The share name is dropped when shared is false; a test that wants an
    // unshared row with a name sets it afterwards.
    Screenshot shot(char digest, bool shared, std::optional<QString> share = kShare)
    {
        Screenshot s(QUuid::createUuid());
        s.createdAt = clock.now().addSecs(-100);
        s.sha256 = QByteArray(32, digest);
        s.width = 10;
        s.height = 10;
        s.isShared = shared;
        s.shareRecordName = shared ? share : std::nullopt;
        return s;
    }
    void insert(const Screenshot &s)
    {
        wait(database->dbWriter().write([s](SqlConnection &db) { ScreenshotRow::insert(db, s); }));
    }
    Screenshot row(const QUuid &id)
    {
        return wait(database->dbWriter().read([id](SqlConnection &db) {
            auto statement = db.query(
                QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(ScreenshotRow::selectList()),
                uuidText(id));
            return ScreenshotRow::fetchAll(statement).at(0);
        }));
    }
    int64_t count()
    {
        return wait(database->dbWriter().read([](SqlConnection &db) {
            return *db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot"));
        }));
    }
    SharedUpsertOutcome apply(std::vector<SharedUpsertItem> items)
    {
        return wait(
            database->dbWriter().write([items](SqlConnection &db) { return applySharedItems(items, db); }));
    }

    // Declared before the database, whose initializer takes the clock; members are built in this
    // order.
    ManualClock clock;
    std::shared_ptr<AppDatabase> database = AppDatabase::inMemory(clock);
};

TEST_F(SharedUpsertTest, NewRecordIsInsertedAsSharedAndCounted)
{
    Screenshot incoming = shot('a', true);
    const SharedUpsertOutcome outcome = apply({ { incoming, incoming.sha256, {} } });
    EXPECT_EQ(outcome.newRows, 1);
    EXPECT_TRUE(row(incoming.id()).isShared);
}

TEST_F(SharedUpsertTest, NewerEditRaisesRevisionOnceAndClearsRecognition)
{
    Screenshot local = shot('b', true);
    local.ocrText = QStringLiteral("old text");
    local.ocrIndexed = true;
    local.editedAt = clock.now().addSecs(-50);
    insert(local);
    // Starting from a copy keeps id and digest equal, so the item finds the local row. Its edit is
    // 50 seconds later than the stored one, and its empty text must replace the old text.
    Screenshot incoming = local;
    incoming.editedAt = clock.now();
    incoming.ocrText = std::nullopt;
    const SharedUpsertOutcome outcome = apply({ { incoming, incoming.sha256, {} } });
    EXPECT_EQ(outcome.newRows, 0);
    const Screenshot after = row(local.id());
    EXPECT_EQ(after.contentRevision, local.contentRevision + 1);
    EXPECT_EQ(after.editedAt, incoming.editedAt);
    EXPECT_FALSE(after.ocrText);
    EXPECT_FALSE(after.ocrIndexed);
}

TEST_F(SharedUpsertTest, EqualEditChangesNoContentButTakesPermission)
{
    Screenshot local = shot('c', true);
    // Both sides carry this same time, so the incoming edit is not later: its empty text must not
    // wipe "kept", while the permission is still taken.
    local.editedAt = clock.now();
    local.ocrText = QStringLiteral("kept");
    insert(local);
    Screenshot incoming = local;
    incoming.sharedCanEdit = true;
    incoming.ocrText = std::nullopt;
    apply({ { incoming, incoming.sha256, {} } });
    const Screenshot after = row(local.id());
    EXPECT_TRUE(after.sharedCanEdit);
    EXPECT_EQ(after.ocrText, local.ocrText);
    EXPECT_EQ(after.contentRevision, local.contentRevision);
}

// Rows a share may not touch, matched by id or by digest.
struct ForeignCase {
    // Becomes the test's name suffix, so it must be unique and made of letters and digits.
    const char *label;
    bool isShared;
    bool sharedOut;
    const char *share; // the row's share name; empty: none
    bool trashed;
    // True sends an item with the row's own id; false sends a fresh id with the same digest.
    bool byID;
};

class SharedUpsertForeignTest : public SharedUpsertTest,
                                public ::testing::WithParamInterface<ForeignCase> { };

TEST_P(SharedUpsertForeignTest, RowStaysAsItWasAndNothingIsInserted)
{
    const ForeignCase &c = GetParam();
    Screenshot local
        = shot('d', c.isShared, *c.share ? std::optional(QString::fromLatin1(c.share)) : std::nullopt);
    local.sharedOut = c.sharedOut;
    local.editedAt = clock.now().addSecs(-50);
    if (c.trashed)
        local.trashedAt = clock.now();
    insert(local);
    // Read back after the insert, so the final comparison is between two stored rows.
    const Screenshot before = row(local.id());
    Screenshot incoming = c.byID ? local : shot('d', true);
    // From here both kinds of item look alike: shared under kShare, with a later edit and several
    // changed fields, so a wrong match would show in the comparison.
    incoming.isShared = true;
    incoming.sharedOut = false;
    incoming.shareRecordName = kShare;
    incoming.sharedCanEdit = true;
    incoming.editedAt = clock.now();
    incoming.ckSystemFields = QByteArray("fields");
    incoming.originalPath = QStringLiteral("/nowhere/x.png");

    const SharedUpsertOutcome outcome = apply({ { incoming, incoming.sha256, {} } });

    EXPECT_EQ(outcome.newRows, 0);
    // Catches a digest match that is refused but then inserted as a second row.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(row(local.id()), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedUpsertForeignTest,
    ::testing::Values(ForeignCase { "ownRowById", false, false, "", false, true },
        ForeignCase { "ownRowByDigest", false, false, "", false, false },
        ForeignCase { "sharedOutRowById", false, true, "share-of-alice", false, true },
        ForeignCase { "otherShareById", true, false, "share-of-carol", false, true },
        ForeignCase { "otherShareByDigest", true, false, "share-of-carol", false, false },
        ForeignCase { "trashedById", true, false, "share-of-alice", true, true },
        ForeignCase { "trashedByDigest", true, false, "share-of-alice", true, false }),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(SharedUpsertTest, PermissionAndDeleteTouchOnlySharedRows)
{
    // This row carries the same share name as the shared one but is not marked isShared, so
    // matching on the name alone would hit it.
    Screenshot own = shot('e', false);
    own.sharedOut = true;
    own.shareRecordName = kShare;
    Screenshot shared = shot('f', true);
    insert(own);
    insert(shared);

    wait(database->dbWriter().write(
        [](SqlConnection &db) { return applySharePermissionToRows(db, kShare, true); }));
    EXPECT_TRUE(row(shared.id()).sharedCanEdit);
    EXPECT_FALSE(row(own.id()).sharedCanEdit);

    const QString ownName = uuidText(own.id());
    const QString sharedName = uuidText(shared.id());
    EXPECT_EQ(wait(database->dbWriter().write(
                  [ownName](SqlConnection &db) { return deleteSharedRow(db, ownName); })),
        0);
    EXPECT_EQ(wait(database->dbWriter().write(
                  [sharedName](SqlConnection &db) { return deleteSharedRow(db, sharedName); })),
        1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(row(own.id()).id(), own.id());
}

} // namespace
} // namespace tessaly
