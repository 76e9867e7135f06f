-- The cloud's schema on a PostgreSQL server. Run by scripts/cloud-admin (and by the tests that
-- provision a database of their own) as a superuser, in the target database, after the roles
-- tessaly_admin (owner, NOLOGIN) and tessaly_client (the group of the users' LOGIN roles) exist.
-- Every statement may run again: a schema already at this version is left as it is.
--
-- schema_version  one row; a client that finds a higher number than it knows refuses the server
--                 (incompatibleVersion) instead of writing what a newer client reads wrong.
-- meta            compacted_through: tombstones and change-log rows up to it were dropped, so a
--                 change token below it has expired.
-- change_numbers  the change log's numbers. A writer draws them only while holding the
--                 transaction-level advisory lock of the log until it commits, so that numbers
--                 are handed out in commit order and a reader that saw n never later meets a
--                 smaller one.
-- zones           record zones per owner (the owner is a server role name).
-- records         the current state of every record, tombstones included (deleted, fields
--                 empty); seq is the change number of its last write, change_tag a fresh text per
--                 write; fields our own versioned binary form of the values.
-- changes         the change log: one row per committed record or zone write.
-- cascades        deleteSelf references between two records of one zone.
-- shares, participants   one share per shared root record, and the people on it.
-- zone_exits      a zone of another owner a user could read and no longer can, at its number.
-- operations      long-lived modifies: the stored result, written in the transaction of the
--                 operation's effects.
-- assets, asset_chunks   content-addressed bytes per owner in chunks of 1 MiB.
-- kv              the key-value store per owner.
-- quotas          per-user storage quota (bytes), set by the administrator.
SET ROLE tessaly_admin;
CREATE SCHEMA IF NOT EXISTS tessaly AUTHORIZATION tessaly_admin;
REVOKE ALL ON SCHEMA tessaly FROM PUBLIC;
GRANT USAGE ON SCHEMA tessaly TO tessaly_client;

CREATE TABLE IF NOT EXISTS tessaly.schema_version(
  version integer NOT NULL);
INSERT INTO tessaly.schema_version(version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM tessaly.schema_version);

CREATE TABLE IF NOT EXISTS tessaly.meta(
  key text PRIMARY KEY,
  value bigint NOT NULL);
INSERT INTO tessaly.meta(key, value) VALUES('compacted_through', 0) ON CONFLICT DO NOTHING;

CREATE SEQUENCE IF NOT EXISTS tessaly.change_numbers;

CREATE TABLE IF NOT EXISTS tessaly.zones(
  id bigserial PRIMARY KEY,
  owner text NOT NULL,
  name text NOT NULL,
  seq bigint NOT NULL DEFAULT 0,
  deleted boolean NOT NULL DEFAULT false,
  UNIQUE(owner, name));

CREATE TABLE IF NOT EXISTS tessaly.records(
  zone bigint NOT NULL REFERENCES tessaly.zones(id),
  name text NOT NULL,
  type text NOT NULL,
  change_tag text NOT NULL,
  fields bytea NOT NULL,
  share_name text,
  created_ms bigint NOT NULL,
  modified_ms bigint NOT NULL,
  modified_by text NOT NULL,
  size bigint NOT NULL DEFAULT 0,
  seq bigint NOT NULL,
  deleted boolean NOT NULL DEFAULT false,
  PRIMARY KEY(zone, name));
CREATE INDEX IF NOT EXISTS records_by_seq ON tessaly.records(zone, seq);

CREATE TABLE IF NOT EXISTS tessaly.changes(
  seq bigint PRIMARY KEY,
  zone bigint NOT NULL,
  owner text NOT NULL,
  record text,
  writer text NOT NULL);

CREATE TABLE IF NOT EXISTS tessaly.cascades(
  zone bigint NOT NULL,
  target text NOT NULL,
  name text NOT NULL,
  PRIMARY KEY(zone, target, name));
CREATE INDEX IF NOT EXISTS cascades_by_name ON tessaly.cascades(zone, name);

CREATE TABLE IF NOT EXISTS tessaly.shares(
  zone bigint NOT NULL REFERENCES tessaly.zones(id),
  name text NOT NULL,
  root text NOT NULL,
  title text NOT NULL DEFAULT '',
  public_permission integer NOT NULL,
  url_token text NOT NULL UNIQUE,
  change_tag text NOT NULL,
  PRIMARY KEY(zone, name),
  UNIQUE(zone, root));

CREATE TABLE IF NOT EXISTS tessaly.participants(
  zone bigint NOT NULL,
  share text NOT NULL,
  user_name text NOT NULL,
  role integer NOT NULL,
  permission integer NOT NULL,
  acceptance integer NOT NULL,
  PRIMARY KEY(zone, share, user_name));

CREATE TABLE IF NOT EXISTS tessaly.zone_exits(
  seq bigint NOT NULL,
  user_name text NOT NULL,
  owner text NOT NULL,
  zone text NOT NULL);
CREATE INDEX IF NOT EXISTS zone_exits_by_user ON tessaly.zone_exits(user_name, seq);

CREATE TABLE IF NOT EXISTS tessaly.operations(
  id text NOT NULL,
  owner text NOT NULL,
  scope integer NOT NULL,
  state integer NOT NULL,
  result bytea,
  created_ms bigint NOT NULL,
  PRIMARY KEY(owner, id));

CREATE TABLE IF NOT EXISTS tessaly.assets(
  owner text NOT NULL,
  sha256 bytea NOT NULL,
  size bigint NOT NULL,
  refs integer NOT NULL DEFAULT 0,
  unreferenced_ms bigint,
  PRIMARY KEY(owner, sha256));

CREATE TABLE IF NOT EXISTS tessaly.asset_chunks(
  owner text NOT NULL,
  sha256 bytea NOT NULL,
  idx integer NOT NULL,
  bytes bytea NOT NULL,
  PRIMARY KEY(owner, sha256, idx),
  FOREIGN KEY(owner, sha256) REFERENCES tessaly.assets(owner, sha256) ON DELETE CASCADE);

CREATE TABLE IF NOT EXISTS tessaly.kv(
  owner text NOT NULL,
  key text NOT NULL,
  type integer NOT NULL,
  value bytea,
  seq bigint NOT NULL,
  writer text NOT NULL,
  PRIMARY KEY(owner, key));

CREATE TABLE IF NOT EXISTS tessaly.quotas(
  owner text PRIMARY KEY,
  limit_bytes bigint NOT NULL);

-- What a client may do. The schema, its version, the compaction mark and the quotas are the
-- administrator's; nothing is granted on them beyond reading.
GRANT SELECT ON tessaly.schema_version, tessaly.meta, tessaly.quotas TO tessaly_client;
GRANT SELECT, INSERT, UPDATE, DELETE ON tessaly.zones, tessaly.records, tessaly.changes, tessaly.cascades,
  tessaly.shares, tessaly.participants, tessaly.zone_exits, tessaly.operations, tessaly.assets,
  tessaly.asset_chunks, tessaly.kv TO tessaly_client;
GRANT USAGE ON SEQUENCE tessaly.change_numbers, tessaly.zones_id_seq TO tessaly_client;
RESET ROLE;
