-- The cloud's schema on a PostgreSQL server. Run by scripts/cloud-admin (and by the tests that
-- provision a database of their own) as a superuser, in the target database, after the roles
-- tessaly_admin (owner, NOLOGIN, BYPASSRLS: maintenance), tessaly_client (the group of the
-- users' LOGIN roles) and tessaly_access (NOLOGIN, BYPASSRLS: owns only the few functions the
-- policies ask) exist.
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
SET client_min_messages = warning;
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
CREATE INDEX IF NOT EXISTS participants_by_user ON tessaly.participants(user_name);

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

-- The chunks are spread over partitions by digest, each with its own out-of-line store and
-- index: puts side by side (an upload's groups at once, or several machines) then insert into
-- different ones instead of all waiting to extend the same files. Nothing a client reads or
-- writes changes, so the version stays; a database made before keeps its one table, which
-- every statement reads and writes as before.
CREATE TABLE IF NOT EXISTS tessaly.asset_chunks(
  owner text NOT NULL,
  sha256 bytea NOT NULL,
  idx integer NOT NULL,
  bytes bytea NOT NULL,
  PRIMARY KEY(owner, sha256, idx),
  FOREIGN KEY(owner, sha256) REFERENCES tessaly.assets(owner, sha256) ON DELETE CASCADE)
  PARTITION BY HASH(sha256);
DO $$
BEGIN
  IF (SELECT relkind FROM pg_class WHERE oid = 'tessaly.asset_chunks'::regclass) = 'p' THEN
    FOR i IN 0..7 LOOP
      EXECUTE format('CREATE TABLE IF NOT EXISTS tessaly.%I PARTITION OF tessaly.asset_chunks'
                     ' FOR VALUES WITH (MODULUS 8, REMAINDER %s)', 'asset_chunks_' || i, i);
    END LOOP;
  END IF;
END
$$;
-- The chunks are pictures already compressed (PNG, JPEG): the server stores them out of line as
-- they come, without first trying its own compression on every one, which never shrinks them
-- and cost more than the rest of an asset's insert. Nothing a client reads or writes changes, so
-- the version stays; on a database made before, this applies to the chunks written from now on.
ALTER TABLE tessaly.asset_chunks ALTER COLUMN bytes SET STORAGE EXTERNAL;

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
GRANT USAGE ON SCHEMA tessaly TO tessaly_access;
GRANT SELECT ON tessaly.zones, tessaly.shares, tessaly.participants TO tessaly_access;

-- Row-level security: every table ENABLEd and FORCEd, so that the server itself keeps each user
-- to the rows they may see, whatever a client sends. A policy hides rows rather than failing: a
-- write that finds no row is told apart by the client reading again.
--
-- The policies of zones, shares and participants refer to each other; the questions that cross
-- them are answered by functions of a role that reads those three tables without the policies
-- (SECURITY DEFINER, with a fixed search_path), so that no policy evaluates itself.

-- The functions are made by the superuser running this file and given to tessaly_access.
RESET ROLE;
-- What the session's user may do in a zone: 3 owner, 2 read-write, 1 read-only, 0 nothing
-- (NULL for no such zone).
CREATE OR REPLACE FUNCTION tessaly.zone_access(zone_id bigint) RETURNS integer
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT CASE WHEN z.owner = session_user THEN 3 ELSE COALESCE((
    SELECT max(CASE WHEN p.role = 4 THEN s.public_permission ELSE p.permission END)
      FROM tessaly.participants p JOIN tessaly.shares s ON s.zone = p.zone AND s.name = p.share
     WHERE p.zone = z.id AND p.user_name = session_user AND p.acceptance = 2 AND NOT z.deleted), 1) - 1 END
    FROM tessaly.zones z WHERE z.id = zone_id
$$;
-- Whether the session's user is on the share (invited, accepted or through its public link).
CREATE OR REPLACE FUNCTION tessaly.is_share_participant(zone_id bigint, share_name text) RETURNS boolean
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM tessaly.participants p
                  WHERE p.zone = zone_id AND p.share = share_name AND p.user_name = session_user)
$$;
-- The zones the session's user may read (zone_access above 0), for the policies that read many
-- rows at once: asked once per statement, as a sub-select, instead of once per row.
CREATE OR REPLACE FUNCTION tessaly.readable_zones() RETURNS bigint[]
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT COALESCE(array_agg(z.id), '{}') FROM tessaly.zones z
   WHERE (z.owner = session_user
          OR z.id IN (SELECT p.zone FROM tessaly.participants p WHERE p.user_name = session_user))
     AND tessaly.zone_access(z.id) > 0
$$;
-- A share's public permission (1: no public link), for joining through the link.
CREATE OR REPLACE FUNCTION tessaly.share_public_permission(zone_id bigint, share_name text) RETURNS integer
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT s.public_permission FROM tessaly.shares s WHERE s.zone = zone_id AND s.name = share_name
$$;
-- The share a URL names: whoever holds the URL (its 128-bit token) may learn that it exists, and
-- the client then tells an invited or public-link reader from a stranger.
CREATE OR REPLACE FUNCTION tessaly.share_by_token(token text)
  RETURNS TABLE(zone bigint, owner text, zone_name text, name text, root text, title text,
                public_permission integer, url_token text, change_tag text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT s.zone, z.owner, z.name, s.name, s.root, s.title, s.public_permission, s.url_token, s.change_tag
    FROM tessaly.shares s JOIN tessaly.zones z ON z.id = s.zone
   WHERE s.url_token = token AND NOT z.deleted
$$;
REVOKE ALL ON FUNCTION tessaly.zone_access(bigint), tessaly.readable_zones(),
  tessaly.is_share_participant(bigint, text), tessaly.share_public_permission(bigint, text),
  tessaly.share_by_token(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tessaly.zone_access(bigint), tessaly.readable_zones(),
  tessaly.is_share_participant(bigint, text), tessaly.share_public_permission(bigint, text),
  tessaly.share_by_token(text) TO tessaly_client;

ALTER FUNCTION tessaly.zone_access(bigint) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.readable_zones() OWNER TO tessaly_access;
ALTER FUNCTION tessaly.is_share_participant(bigint, text) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.share_public_permission(bigint, text) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.share_by_token(text) OWNER TO tessaly_access;
SET ROLE tessaly_admin;

-- What only a zone's owner may change: anyone else (a read-write participant saving a record,
-- a participant accepting) changes the few columns their part needs and nothing else.
CREATE OR REPLACE FUNCTION tessaly.guard_foreign_write() RETURNS trigger
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF TG_TABLE_NAME = 'zones' THEN
    IF OLD.owner <> session_user AND (NEW.owner, NEW.name, NEW.deleted) IS DISTINCT FROM (OLD.owner, OLD.name, OLD.deleted) THEN
      RAISE EXCEPTION 'only the owner changes a zone' USING ERRCODE = '42501';
    END IF;
  ELSIF TG_TABLE_NAME = 'records' THEN
    IF NEW.zone <> OLD.zone OR NEW.name <> OLD.name THEN
      RAISE EXCEPTION 'a record keeps its zone and name' USING ERRCODE = '42501';
    END IF;
    -- The columns first: an ordinary save changes neither, and asks nobody's access.
    IF (NEW.share_name IS DISTINCT FROM OLD.share_name OR (NEW.deleted AND NOT OLD.deleted))
       AND tessaly.zone_access(OLD.zone) IS DISTINCT FROM 3 THEN
      RAISE EXCEPTION 'only the owner shares or deletes a record' USING ERRCODE = '42501';
    END IF;
  ELSIF TG_TABLE_NAME = 'shares' THEN
    IF tessaly.zone_access(OLD.zone) IS DISTINCT FROM 3
       AND (NEW.zone, NEW.name, NEW.root, NEW.title, NEW.public_permission, NEW.url_token)
           IS DISTINCT FROM (OLD.zone, OLD.name, OLD.root, OLD.title, OLD.public_permission, OLD.url_token) THEN
      RAISE EXCEPTION 'only the owner changes a share' USING ERRCODE = '42501';
    END IF;
  ELSIF TG_TABLE_NAME = 'participants' THEN
    IF tessaly.zone_access(OLD.zone) IS DISTINCT FROM 3
       AND ((NEW.zone, NEW.share, NEW.user_name, NEW.role, NEW.permission)
            IS DISTINCT FROM (OLD.zone, OLD.share, OLD.user_name, OLD.role, OLD.permission)
            OR NEW.acceptance <> 2) THEN
      RAISE EXCEPTION 'a participant only accepts' USING ERRCODE = '42501';
    END IF;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS guard ON tessaly.zones;
CREATE TRIGGER guard BEFORE UPDATE ON tessaly.zones FOR EACH ROW EXECUTE FUNCTION tessaly.guard_foreign_write();
DROP TRIGGER IF EXISTS guard ON tessaly.records;
CREATE TRIGGER guard BEFORE UPDATE ON tessaly.records FOR EACH ROW EXECUTE FUNCTION tessaly.guard_foreign_write();
DROP TRIGGER IF EXISTS guard ON tessaly.shares;
CREATE TRIGGER guard BEFORE UPDATE ON tessaly.shares FOR EACH ROW EXECUTE FUNCTION tessaly.guard_foreign_write();
DROP TRIGGER IF EXISTS guard ON tessaly.participants;
CREATE TRIGGER guard BEFORE UPDATE ON tessaly.participants FOR EACH ROW EXECUTE FUNCTION tessaly.guard_foreign_write();

DO $$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['schema_version', 'meta', 'zones', 'records', 'changes', 'cascades', 'shares',
                           'participants', 'zone_exits', 'operations', 'assets', 'asset_chunks', 'kv', 'quotas'] LOOP
    EXECUTE format('ALTER TABLE tessaly.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('ALTER TABLE tessaly.%I FORCE ROW LEVEL SECURITY', t);
    EXECUTE format('DROP POLICY IF EXISTS own ON tessaly.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS seen ON tessaly.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS added ON tessaly.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS changed ON tessaly.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS removed ON tessaly.%I', t);
  END LOOP;
  -- The chunks' partitions are read and written through their table, whose policy holds there;
  -- no client is granted them, and with no policy of their own they show nobody anything.
  FOR t IN SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
           WHERE i.inhparent = 'tessaly.asset_chunks'::regclass LOOP
    EXECUTE format('ALTER TABLE tessaly.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('ALTER TABLE tessaly.%I FORCE ROW LEVEL SECURITY', t);
  END LOOP;
END
$$;
-- Nothing secret: the version and the compaction mark.
CREATE POLICY seen ON tessaly.schema_version FOR SELECT USING (true);
CREATE POLICY seen ON tessaly.meta FOR SELECT USING (true);
-- Zones: the owner's; seen by those they are shared with; a read-write participant moves the
-- zone's change position (the guard keeps the rest).
CREATE POLICY seen ON tessaly.zones FOR SELECT USING (owner = session_user OR tessaly.zone_access(id) > 0);
CREATE POLICY added ON tessaly.zones FOR INSERT WITH CHECK (owner = session_user);
CREATE POLICY changed ON tessaly.zones FOR UPDATE USING (tessaly.zone_access(id) >= 2)
  WITH CHECK (tessaly.zone_access(id) >= 2);
-- Records: read by whoever may read the zone, written by the owner and read-write participants,
-- deleted only by the owner. The owner's own zones come first, from one sub-select the statement
-- runs once (the owner may do everything in them, as zone_access says): for the owner nothing
-- else is asked. Another reader's zones are asked once for the statement too: a read of a page of
-- changes meets hundreds of rows, and a call of zone_access per row cost more than the rest of
-- the read together.
CREATE POLICY seen ON tessaly.records FOR SELECT
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
         OR zone = ANY ((SELECT tessaly.readable_zones())::bigint[]));
CREATE POLICY added ON tessaly.records FOR INSERT
  WITH CHECK (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
              OR tessaly.zone_access(zone) >= 2);
CREATE POLICY changed ON tessaly.records FOR UPDATE
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
         OR tessaly.zone_access(zone) >= 2)
  WITH CHECK (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
              OR tessaly.zone_access(zone) >= 2);
CREATE POLICY removed ON tessaly.records FOR DELETE
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
         OR tessaly.zone_access(zone) = 3);
-- The change log: read with the zone; written by its writers, and by a participant only for the
-- share they are on (accepting touches the share). As for the records, the owner's own zones are
-- asked first, once for the statement, and nothing else for the owner: every saved record writes
-- a row here.
CREATE POLICY seen ON tessaly.changes FOR SELECT
  USING (owner = session_user OR zone = ANY ((SELECT tessaly.readable_zones())::bigint[]));
CREATE POLICY added ON tessaly.changes FOR INSERT
  WITH CHECK (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
              OR tessaly.zone_access(zone) >= 2
              OR (record IS NOT NULL AND tessaly.is_share_participant(zone, record)));
CREATE POLICY own ON tessaly.cascades USING (tessaly.zone_access(zone) >= 2)
  WITH CHECK (tessaly.zone_access(zone) >= 2);
-- Shares: the owner's; read (and their change tag moved, on accepting) by their participants.
CREATE POLICY own ON tessaly.shares USING (tessaly.zone_access(zone) = 3) WITH CHECK (tessaly.zone_access(zone) = 3);
CREATE POLICY seen ON tessaly.shares FOR SELECT USING (tessaly.is_share_participant(zone, name));
CREATE POLICY changed ON tessaly.shares FOR UPDATE USING (tessaly.is_share_participant(zone, name))
  WITH CHECK (tessaly.is_share_participant(zone, name));
-- Participants: the owner manages them; each sees the others of a share they are on; one
-- accepts only their own invitation, or joins through a public link.
CREATE POLICY own ON tessaly.participants USING (tessaly.zone_access(zone) = 3)
  WITH CHECK (tessaly.zone_access(zone) = 3);
CREATE POLICY seen ON tessaly.participants FOR SELECT USING (tessaly.is_share_participant(zone, share));
CREATE POLICY changed ON tessaly.participants FOR UPDATE USING (user_name = session_user)
  WITH CHECK (user_name = session_user);
CREATE POLICY added ON tessaly.participants FOR INSERT WITH CHECK (user_name = session_user AND role = 4
  AND acceptance = 2 AND tessaly.share_public_permission(zone, share) > 1
  AND permission = tessaly.share_public_permission(zone, share));
-- Zones a user lost: theirs to read, the owner's to write.
CREATE POLICY seen ON tessaly.zone_exits FOR SELECT USING (user_name = session_user OR owner = session_user);
CREATE POLICY added ON tessaly.zone_exits FOR INSERT WITH CHECK (owner = session_user);
-- Each user's own: operations, assets, the key-value store, their quota.
CREATE POLICY own ON tessaly.operations USING (owner = session_user) WITH CHECK (owner = session_user);
CREATE POLICY own ON tessaly.assets USING (owner = session_user) WITH CHECK (owner = session_user);
CREATE POLICY own ON tessaly.asset_chunks USING (owner = session_user) WITH CHECK (owner = session_user);
CREATE POLICY own ON tessaly.kv USING (owner = session_user) WITH CHECK (owner = session_user);
CREATE POLICY seen ON tessaly.quotas FOR SELECT USING (owner = session_user);

-- Push channels. A writer's commit wakes the machines of those the write concerns through
-- LISTEN/NOTIFY, which the server checks for nobody: any role may listen on, or notify, any
-- channel whose name it knows. A user's channel is therefore named after a secret the server
-- keeps, one per user, which that user alone reads (push_channel(), made on first use), and no
-- writer learns another user's: push_changes() sends a commit's notices itself, to those the
-- zones the write touched concern.
CREATE TABLE IF NOT EXISTS tessaly.push_channels(
  owner text PRIMARY KEY,
  secret text NOT NULL);
ALTER TABLE tessaly.push_channels ENABLE ROW LEVEL SECURITY;
ALTER TABLE tessaly.push_channels FORCE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS seen ON tessaly.push_channels;
CREATE POLICY seen ON tessaly.push_channels FOR SELECT USING (owner = session_user);
GRANT SELECT ON tessaly.push_channels TO tessaly_client;
GRANT SELECT, INSERT ON tessaly.push_channels TO tessaly_access;
GRANT SELECT ON tessaly.zone_exits TO tessaly_access;

RESET ROLE;
-- The session's user's channel, its secret made on first use: 122 random bits of the server's
-- strong source as 32 hex digits, so that the name needs no quoting in a LISTEN.
CREATE OR REPLACE FUNCTION tessaly.push_channel() RETURNS text
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  found text;
BEGIN
  SELECT c.secret INTO found FROM tessaly.push_channels c WHERE c.owner = session_user;
  IF found IS NULL THEN
    INSERT INTO tessaly.push_channels(owner, secret)
      VALUES (session_user, replace(gen_random_uuid()::text, '-', ''))
      ON CONFLICT (owner) DO NOTHING;
    SELECT c.secret INTO found FROM tessaly.push_channels c WHERE c.owner = session_user;
  END IF;
  RETURN 'tessaly_' || found;
END
$$;
-- The notices of the caller's write, delivered at its commit (and not at all without one). Of
-- the zones given, only those the caller owns or is on a share of count: their owner hears of
-- the private database; the readers of the shares the caller may see there (accepted, with a
-- permission) of their shared one; and of `lost`, those whom a zone of the caller's own has
-- just let go (zone_exits), of their shared one. Someone who never listened has no channel yet,
-- and no machine to wake.
CREATE OR REPLACE FUNCTION tessaly.push_changes(zone_ids bigint[], lost text[]) RETURNS void
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  notice record;
BEGIN
  FOR notice IN
    WITH touched AS (
      SELECT z.id, z.owner, z.name, z.deleted, z.owner = session_user AS own
        FROM tessaly.zones z
       WHERE z.id = ANY (zone_ids)
         AND (z.owner = session_user
              OR EXISTS (SELECT 1 FROM tessaly.participants p WHERE p.zone = z.id AND p.user_name = session_user))),
    told AS (
      SELECT t.owner AS user_name, 'private' AS scope FROM touched t
      UNION
      SELECT p.user_name, 'shared'
        FROM touched t
        JOIN tessaly.participants p ON p.zone = t.id
        JOIN tessaly.shares s ON s.zone = p.zone AND s.name = p.share
       WHERE NOT t.deleted AND p.acceptance = 2 AND p.user_name <> t.owner
         AND (CASE WHEN p.role = 4 THEN s.public_permission ELSE p.permission END) <> 1
         AND (t.own OR EXISTS (SELECT 1 FROM tessaly.participants q
                                WHERE q.zone = p.zone AND q.share = p.share AND q.user_name = session_user))
      UNION
      SELECT e.user_name, 'shared'
        FROM touched t JOIN tessaly.zone_exits e ON e.owner = t.owner AND e.zone = t.name
       WHERE t.own AND e.user_name = ANY (lost))
    SELECT c.secret, told.scope FROM told JOIN tessaly.push_channels c ON c.owner = told.user_name
  LOOP
    PERFORM pg_notify('tessaly_' || notice.secret, notice.scope);
  END LOOP;
END
$$;
REVOKE ALL ON FUNCTION tessaly.push_channel(), tessaly.push_changes(bigint[], text[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tessaly.push_channel(), tessaly.push_changes(bigint[], text[]) TO tessaly_client;
ALTER FUNCTION tessaly.push_channel() OWNER TO tessaly_access;
ALTER FUNCTION tessaly.push_changes(bigint[], text[]) OWNER TO tessaly_access;
SET ROLE tessaly_admin;
RESET ROLE;
