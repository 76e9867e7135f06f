#include "Platform/Cloud/CloudContainerSchema.h"

#include "Platform/Cloud/CloudStatement.h"

#include <QLoggingCategory>

#include <sqlite3.h>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcCloudSchema, "halvrn7.tessaly.cloud")

// Version 1: the key-value store. Removal keeps a row (type 0) so that other instances learn of
// it; seq orders every write across instances.
constexpr const char *kVersion1 = "CREATE TABLE IF NOT EXISTS kv("
                                  "  key TEXT PRIMARY KEY NOT NULL,"
                                  "  type INTEGER NOT NULL,"
                                  "  value,"
                                  "  seq INTEGER NOT NULL,"
                                  "  writer TEXT NOT NULL);"
                                  "CREATE INDEX IF NOT EXISTS kv_seq ON kv(seq);";

// Version 2: the record store.
//
// users        the accounts of this container; meta 'defaultAccount' names the one made at
//              the container's first open.
// zones        record zones per owner.
// records      the current state of every record, tombstones included (deleted = 1, fields
//              empty) so that change fetches can report deletions; seq is the change-log
//              sequence of the record's last write, change_tag a fresh text per write.
// changes      the change log: one row per committed record or zone write, in commit order
//              (the sequence is the change token). writer tells an instance its own writes
//              apart; owner and zone give the scope of each reader.
// meta         'compactedThrough': tombstones and log rows at or below it were dropped, so a
//              token below it answers changeTokenExpired.
// assets       content-addressed files per owner (assets/<2 hex>/<sha256 hex>), reference
//              counted by the records that name them; unreferenced_ms starts the grace period.
// shares       one per shared root record, in the root's zone; url_token is the random part
//              of the share's URL.
// participants the people on a share, by account name.
// operations   long-lived modifies: the request, and the result written in the same
//              transaction as the operation's effects (state 1 = pending, 2 = complete).
constexpr const char *kVersion2 = "CREATE TABLE users("
                                  "  name TEXT PRIMARY KEY NOT NULL,"
                                  "  created_ms INTEGER NOT NULL);"
                                  "CREATE TABLE meta("
                                  "  key TEXT PRIMARY KEY NOT NULL,"
                                  "  value);"
                                  "CREATE TABLE zones("
                                  "  id INTEGER PRIMARY KEY,"
                                  "  owner TEXT NOT NULL,"
                                  "  name TEXT NOT NULL,"
                                  "  seq INTEGER NOT NULL,"
                                  "  deleted INTEGER NOT NULL DEFAULT 0,"
                                  "  UNIQUE(owner, name));"
                                  "CREATE TABLE records("
                                  "  zone INTEGER NOT NULL REFERENCES zones(id),"
                                  "  name TEXT NOT NULL,"
                                  "  type TEXT NOT NULL,"
                                  "  change_tag TEXT NOT NULL,"
                                  "  fields BLOB NOT NULL,"
                                  "  share_name TEXT,"
                                  "  created_ms INTEGER NOT NULL,"
                                  "  modified_ms INTEGER NOT NULL,"
                                  "  modified_by TEXT NOT NULL,"
                                  "  size INTEGER NOT NULL DEFAULT 0,"
                                  "  seq INTEGER NOT NULL,"
                                  "  deleted INTEGER NOT NULL DEFAULT 0,"
                                  "  PRIMARY KEY(zone, name)) WITHOUT ROWID;"
                                  "CREATE INDEX records_by_seq ON records(zone, seq);"
                                  "CREATE INDEX records_by_type ON records(zone, type) WHERE deleted = 0;"
                                  "CREATE TABLE changes("
                                  "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                                  "  zone INTEGER NOT NULL,"
                                  "  owner TEXT NOT NULL,"
                                  "  record TEXT,"
                                  "  writer TEXT NOT NULL);"
                                  "CREATE TABLE assets("
                                  "  owner TEXT NOT NULL,"
                                  "  sha256 BLOB NOT NULL,"
                                  "  size INTEGER NOT NULL,"
                                  "  refs INTEGER NOT NULL DEFAULT 0,"
                                  "  unreferenced_ms INTEGER,"
                                  "  PRIMARY KEY(owner, sha256)) WITHOUT ROWID;"
                                  "CREATE TABLE shares("
                                  "  zone INTEGER NOT NULL REFERENCES zones(id),"
                                  "  name TEXT NOT NULL,"
                                  "  root TEXT NOT NULL,"
                                  "  title TEXT NOT NULL DEFAULT '',"
                                  "  public_permission INTEGER NOT NULL,"
                                  "  url_token TEXT NOT NULL UNIQUE,"
                                  "  change_tag TEXT NOT NULL,"
                                  "  PRIMARY KEY(zone, name),"
                                  "  UNIQUE(zone, root)) WITHOUT ROWID;"
                                  "CREATE TABLE participants("
                                  "  zone INTEGER NOT NULL,"
                                  "  share TEXT NOT NULL,"
                                  "  user TEXT NOT NULL,"
                                  "  role INTEGER NOT NULL,"
                                  "  permission INTEGER NOT NULL,"
                                  "  acceptance INTEGER NOT NULL,"
                                  "  PRIMARY KEY(zone, share, user)) WITHOUT ROWID;"
                                  "CREATE TABLE operations("
                                  "  id TEXT NOT NULL,"
                                  "  owner TEXT NOT NULL,"
                                  "  scope INTEGER NOT NULL,"
                                  "  state INTEGER NOT NULL,"
                                  "  request BLOB NOT NULL,"
                                  "  result BLOB,"
                                  "  created_ms INTEGER NOT NULL,"
                                  "  PRIMARY KEY(owner, id)) WITHOUT ROWID;";

// Version 3: what deletions must follow.
//
// cascades     one row per deleteSelf reference between two records of one zone: deleting
//              `target` deletes `name`. Before this version the declared record types held no
//              reference, so there is nothing to fill in for older containers.
// zone_exits   a zone of another owner that `user` could read and no longer can (share deleted,
//              participant removed, zone deleted), at the change-log sequence where that
//              happened, so that the shared database's changes report it deleted.
constexpr const char *kVersion3 = "CREATE TABLE cascades("
                                  "  zone INTEGER NOT NULL,"
                                  "  target TEXT NOT NULL,"
                                  "  name TEXT NOT NULL,"
                                  "  PRIMARY KEY(zone, target, name)) WITHOUT ROWID;"
                                  "CREATE INDEX cascades_by_name ON cascades(zone, name);"
                                  "CREATE TABLE zone_exits("
                                  "  seq INTEGER NOT NULL,"
                                  "  user TEXT NOT NULL,"
                                  "  owner TEXT NOT NULL,"
                                  "  zone TEXT NOT NULL);"
                                  "CREATE INDEX zone_exits_by_user ON zone_exits(user, seq);";

// Version 4: what a share's participant comes to read, or stops reading, while the records stay
// as they are. The change log orders record writes only; these give a participant's change
// fetch the records they gained or lost within a zone they go on reading.
//
// participants.entered  the change-log sequence of the participant's acceptance (or joining
//              through the public link): the records the share holds are news to them from there,
//              however long ago they were written. NULL for an acceptance made before this
//              version, whose records the participant has read since.
// record_exits a record of another owner's zone that `user` read through a share and no longer
//              reads through any (share deleted, participant removed, public link closed) while
//              still reading the zone, at the change-log sequence where that happened, with
//              the record's type, so that their change fetch reports it deleted.
constexpr const char *kVersion4 = "ALTER TABLE participants ADD COLUMN entered INTEGER;"
                                  "CREATE TABLE record_exits("
                                  "  seq INTEGER NOT NULL,"
                                  "  user TEXT NOT NULL,"
                                  "  zone INTEGER NOT NULL,"
                                  "  name TEXT NOT NULL,"
                                  "  type TEXT NOT NULL);"
                                  "CREATE INDEX record_exits_by_user ON record_exits(user, zone, seq);";

bool exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        qCWarning(lcCloudSchema) << "migrateCloudContainer: statement failed:" << (message ? message : "");
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

int userVersion(sqlite3 *db)
{
    CloudStatement version(db, "PRAGMA user_version");
    return version.step() ? int(version.int64(0)) : -1;
}

bool step(sqlite3 *db, int version, const char *sql)
{
    if (!exec(db, "BEGIN IMMEDIATE"))
        return false;
    // Another instance may have migrated while we waited for the write lock.
    if (userVersion(db) >= version)
        return exec(db, "COMMIT");
    if (!exec(db, sql)
        || !exec(db, QByteArray("PRAGMA user_version = ").append(QByteArray::number(version)).constData())) {
        exec(db, "ROLLBACK");
        return false;
    }
    return exec(db, "COMMIT");
}

} // namespace

bool migrateCloudContainer(sqlite3 *db)
{
    const int version = userVersion(db);
    if (version < 0)
        return false;
    if (version > kCloudContainerSchemaVersion) {
        qCWarning(lcCloudSchema) << "migrateCloudContainer: the container was written by a newer version"
                                 << version;
        return false;
    }
    return (version >= 1 || step(db, 1, kVersion1)) && (version >= 2 || step(db, 2, kVersion2))
        && (version >= 3 || step(db, 3, kVersion3)) && (version >= 4 || step(db, 4, kVersion4));
}

} // namespace tessaly
