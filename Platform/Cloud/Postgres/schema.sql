-- The cloud's schema on a PostgreSQL server. Run by scripts/cloud-admin (and by the tests that
-- provision a database of their own) as a superuser, in the target database, after the roles
-- tessaly_admin (owner, NOLOGIN, BYPASSRLS: maintenance), tessaly_client (the group of the
-- users' LOGIN roles) and tessaly_access (NOLOGIN, BYPASSRLS: owns only the few functions the
-- policies ask and those through which alone the change log is written) exist.
-- Every statement may run again: a schema already at this version is left as it is.
--
-- schema_version  one row; a client that finds a higher number than it knows refuses the server
--                 (incompatibleVersion) instead of writing what a newer client reads wrong, and
--                 one that finds a lower number asks for this file to be run again. 2: the change
--                 log, its numbers, a zone's change position and a share's change tag are the
--                 server's own, written only through its functions, and records carry the
--                 digests of their assets (a client of version 1 wrote the log itself and left
--                 them out).
-- meta            compacted_through: tombstones (with the references they kept) and change-log
--                 rows up to it were dropped, so a change token below it has expired.
-- change_numbers  the change log's numbers, drawn only by the server's own functions
--                 (tessaly.log_changes), each while holding the transaction-level advisory lock
--                 of the log until it commits, so that numbers are handed out in commit order and
--                 a reader that saw n never later meets a smaller one.
-- zones           record zones per owner (the owner is a server role name).
-- records         the current state of every record, tombstones included (deleted, fields
--                 empty); seq is the change number of its last write, change_tag a fresh text per
--                 write; fields our own versioned binary form of the values; digests the SHA-256
--                 digests of the assets the values name, 32 bytes each one after another (NULL:
--                 written before the server kept them), by which a share's participants read
--                 the pictures of the records they were shared.
-- changes         the change log: one row per committed record or zone write; owner is the
--                 zone's, writer the writing user and instance ("<user>:<instance id>").
-- cascades        deleteSelf references between two records of one zone; a deleted record keeps
--                 its own until its name is written again or its tombstone is dropped.
-- shares, participants   one share per shared root record, and the people on it. A share holds
--                 its root and every record that hangs from it (a deleteSelf reference to a
--                 record it holds); its participants read those records, their assets and their
--                 changes, and nothing else of the zone.
--                 A participant's entered is the change number of their acceptance (or of
--                 their joining through the public link), the server's own: the share's records
--                 are news to them from there, however long ago they were written (NULL: accepted
--                 before the server kept it).
-- zone_exits      a zone of another owner a user could read and no longer can, at its number.
-- record_exits    a record a user read through a share and no longer reads through any while
--                 still reading its zone (share deleted, participant removed, public link
--                 closed), at its number, with the record's type: their change fetch reports it
--                 deleted. Added with entered; nothing a client of version 2 reads changes, so
--                 the version stays, and a client of this build asks for the schema to be run
--                 again where they are missing.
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
  digests bytea,
  PRIMARY KEY(zone, name));
ALTER TABLE tessaly.records ADD COLUMN IF NOT EXISTS digests bytea;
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
  entered bigint,
  PRIMARY KEY(zone, share, user_name));
ALTER TABLE tessaly.participants ADD COLUMN IF NOT EXISTS entered bigint;
CREATE INDEX IF NOT EXISTS participants_by_user ON tessaly.participants(user_name);

CREATE TABLE IF NOT EXISTS tessaly.zone_exits(
  seq bigint NOT NULL,
  user_name text NOT NULL,
  owner text NOT NULL,
  zone text NOT NULL);
CREATE INDEX IF NOT EXISTS zone_exits_by_user ON tessaly.zone_exits(user_name, seq);

CREATE TABLE IF NOT EXISTS tessaly.record_exits(
  seq bigint NOT NULL,
  user_name text NOT NULL,
  zone bigint NOT NULL,
  name text NOT NULL,
  type text NOT NULL);
CREATE INDEX IF NOT EXISTS record_exits_by_user ON tessaly.record_exits(user_name, zone, seq);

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
-- administrator's; nothing is granted on them beyond reading. The change log, its numbers, a
-- zone's change position and a share's change tag are the server's: a client reads them and
-- writes them only through the functions below, which number the log themselves and take the
-- writer from the session. (Revoked as well where an earlier schema granted them.)
GRANT SELECT ON tessaly.schema_version, tessaly.meta, tessaly.quotas, tessaly.changes TO tessaly_client;
GRANT SELECT, INSERT, UPDATE, DELETE ON tessaly.records, tessaly.cascades, tessaly.participants,
  tessaly.zone_exits, tessaly.operations, tessaly.assets, tessaly.asset_chunks, tessaly.kv TO tessaly_client;
GRANT SELECT, INSERT, DELETE ON tessaly.record_exits TO tessaly_client;
GRANT SELECT, INSERT, DELETE ON tessaly.zones, tessaly.shares TO tessaly_client;
REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON tessaly.changes FROM tessaly_client;
REVOKE UPDATE ON tessaly.zones, tessaly.shares FROM tessaly_client;
GRANT UPDATE (deleted) ON tessaly.zones TO tessaly_client;
GRANT UPDATE (title, public_permission) ON tessaly.shares TO tessaly_client;
-- A participant's entered is the server's too (tessaly.touch_share writes it).
REVOKE INSERT, UPDATE ON tessaly.participants FROM tessaly_client;
GRANT INSERT (zone, share, user_name, role, permission, acceptance),
  UPDATE (zone, share, user_name, role, permission, acceptance) ON tessaly.participants TO tessaly_client;
REVOKE ALL ON SEQUENCE tessaly.change_numbers FROM tessaly_client;
GRANT USAGE ON SEQUENCE tessaly.zones_id_seq TO tessaly_client;
-- What the server's functions read and write, as tessaly_access.
GRANT USAGE ON SCHEMA tessaly TO tessaly_access;
GRANT SELECT ON tessaly.zones, tessaly.shares, tessaly.participants, tessaly.records, tessaly.cascades,
  tessaly.meta TO tessaly_access;
GRANT SELECT, INSERT ON tessaly.changes TO tessaly_access;
GRANT UPDATE (seq) ON tessaly.zones TO tessaly_access;
GRANT UPDATE (change_tag) ON tessaly.shares TO tessaly_access;
GRANT UPDATE (entered) ON tessaly.participants TO tessaly_access;
GRANT USAGE, SELECT ON SEQUENCE tessaly.change_numbers TO tessaly_access;

-- The digests of the assets a record's stored values name, 32 bytes each one after another, read
-- from our own binary form of the values (ContainerFieldsCodec: the magic "TCF" 1, a count, then
-- each key, the kind of its value and the value, big-endian, byte strings with a 32-bit length
-- that is all ones for none); NULL for anything it does not recognise. For rows written before
-- the server kept the digests, and to hold a participant's write to the digests its own values
-- name.
CREATE OR REPLACE FUNCTION tessaly.field_digests(fields bytea) RETURNS bytea
  LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  total constant integer := length(fields);
  pos integer := 8; -- bytes read
  len bigint;
  kind integer;
  strings integer;
  tail integer;
  found bytea := '\x'::bytea;
BEGIN
  IF total < 8 OR substring(fields FROM 1 FOR 4) <> '\x54434601'::bytea THEN
    RETURN NULL;
  END IF;
  FOR i IN 1..('x' || encode(substring(fields FROM 5 FOR 4), 'hex'))::bit(32)::bigint LOOP
    -- The key, a byte string, and the kind of its value.
    IF pos + 4 > total THEN
      RETURN NULL;
    END IF;
    len := ('x' || encode(substring(fields FROM pos + 1 FOR 4), 'hex'))::bit(32)::bigint;
    IF len = 4294967295 THEN
      len := 0;
    END IF;
    IF len >= total - pos - 4 THEN
      RETURN NULL;
    END IF;
    pos := pos + 4 + len::integer;
    kind := get_byte(fields, pos);
    pos := pos + 1;
    -- The value: so many byte strings, then so many bytes.
    CASE kind
      WHEN 0, 1 THEN -- a string, bytes
        strings := 1;
        tail := 0;
      WHEN 2, 3, 4 THEN -- a date, an integer, a double
        strings := 0;
        tail := 8;
      WHEN 5 THEN -- an asset: its digest, then its size
        IF pos + 44 > total OR substring(fields FROM pos + 1 FOR 4) <> '\x00000020'::bytea THEN
          RETURN NULL;
        END IF;
        found := found || substring(fields FROM pos + 5 FOR 32);
        strings := 1;
        tail := 8;
      WHEN 6 THEN -- a reference: its record, zone and owner names, then deleteSelf
        strings := 3;
        tail := 1;
      ELSE
        RETURN NULL;
    END CASE;
    FOR s IN 1..strings LOOP
      IF pos + 4 > total THEN
        RETURN NULL;
      END IF;
      len := ('x' || encode(substring(fields FROM pos + 1 FOR 4), 'hex'))::bit(32)::bigint;
      IF len = 4294967295 THEN
        len := 0;
      END IF;
      IF len > total - pos - 4 THEN
        RETURN NULL;
      END IF;
      pos := pos + 4 + len::integer;
    END LOOP;
    IF tail > total - pos THEN
      RETURN NULL;
    END IF;
    pos := pos + tail;
  END LOOP;
  RETURN CASE WHEN pos = total THEN found END;
END
$$;
REVOKE ALL ON FUNCTION tessaly.field_digests(bytea) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tessaly.field_digests(bytea) TO tessaly_client, tessaly_access;

-- Row-level security: every table ENABLEd and FORCEd, so that the server itself keeps each user
-- to the rows they may see, whatever a client sends. A policy hides rows rather than failing: a
-- write that finds no row is told apart by the client reading again.
--
-- The policies of zones, shares and participants refer to each other; the questions that cross
-- them are answered by functions of a role that reads those tables without the policies
-- (SECURITY DEFINER, with a fixed search_path), so that no policy evaluates itself. The same role
-- owns the functions that write the change log, a zone's position and a share's change tag,
-- which check the caller's right themselves.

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
-- The records the session's user reads through the shares of others they accepted: each
-- share's root and every record that hangs from one it holds (refers to it with deleteSelf, and
-- so goes when it goes), at the share's permission (2 read-only, 3 read-write; the highest
-- where several shares hold one). The policies that read many rows at once ask it once per
-- statement, as a sub-select, instead of once per row.
CREATE OR REPLACE FUNCTION tessaly.shared_records() RETURNS TABLE(zone bigint, name text, permission integer)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  WITH RECURSIVE held(zone, name, permission) AS (
    SELECT s.zone, s.root, CASE WHEN p.role = 4 THEN s.public_permission ELSE p.permission END
      FROM tessaly.participants p
      JOIN tessaly.shares s ON s.zone = p.zone AND s.name = p.share
      JOIN tessaly.zones z ON z.id = s.zone
     WHERE p.user_name = session_user AND p.acceptance = 2 AND NOT z.deleted AND z.owner <> session_user
       AND CASE WHEN p.role = 4 THEN s.public_permission ELSE p.permission END > 1
    UNION
    SELECT c.zone, c.name, h.permission
      FROM tessaly.cascades c JOIN held h ON c.zone = h.zone AND c.target = h.name)
  SELECT h.zone, h.name, max(h.permission) FROM held h GROUP BY h.zone, h.name
$$;
-- Of those records, the ones of one zone, each with the change number from which it is news to
-- the session's user: the earliest acceptance of the shares that hold it (0 where the server
-- kept none). A participant's change fetch reads a record whose write is older than their
-- token when this is newer.
CREATE OR REPLACE FUNCTION tessaly.shared_entries(zone_id bigint) RETURNS TABLE(name text, entered bigint)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  WITH RECURSIVE held(name, entered) AS (
    SELECT s.root, COALESCE(p.entered, 0)
      FROM tessaly.participants p
      JOIN tessaly.shares s ON s.zone = p.zone AND s.name = p.share
      JOIN tessaly.zones z ON z.id = s.zone
     WHERE p.zone = zone_id AND p.user_name = session_user AND p.acceptance = 2 AND NOT z.deleted
       AND z.owner <> session_user AND CASE WHEN p.role = 4 THEN s.public_permission ELSE p.permission END > 1
    UNION
    SELECT c.name, h.entered
      FROM tessaly.cascades c JOIN held h ON c.zone = zone_id AND c.target = h.name)
  SELECT h.name, min(h.entered) FROM held h GROUP BY h.name
$$;
-- The assets those records name, by their owner (the zone's) and digest: what a participant
-- reads of the owner's assets.
CREATE OR REPLACE FUNCTION tessaly.shared_assets() RETURNS TABLE(owner text, sha256 bytea)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT DISTINCT z.owner, substring(d.digests FROM i * 32 + 1 FOR 32)
    FROM tessaly.shared_records() s
    JOIN tessaly.records r ON r.zone = s.zone AND r.name = s.name AND NOT r.deleted
    JOIN tessaly.zones z ON z.id = r.zone
    CROSS JOIN LATERAL (SELECT COALESCE(r.digests, tessaly.field_digests(r.fields)) AS digests) d
    CROSS JOIN LATERAL generate_series(0, length(d.digests) / 32 - 1) AS i
$$;
-- The newest number of the change log a reader can have seen: its highest row among the
-- numbers the server drew (a row past them was never numbered by it, whoever put it there), or
-- the compaction mark. A change token goes no further; one that does was not handed out by this
-- log, and the client starts again from the beginning.
CREATE OR REPLACE FUNCTION tessaly.newest_change() RETURNS bigint
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT GREATEST(
    COALESCE((SELECT max(c.seq) FROM tessaly.changes c
               WHERE c.seq <= (SELECT CASE WHEN n.is_called THEN n.last_value ELSE 0 END
                                 FROM tessaly.change_numbers n)), 0),
    COALESCE((SELECT m.value FROM tessaly.meta m WHERE m.key = 'compacted_through'), 0))
$$;
-- Writes the change log's rows of a transaction's writes, one for each zone and record given (no
-- record: the zone itself), numbered in the order given under the log's transaction-level
-- advisory lock, which stays held until the transaction ends: whoever draws the next number
-- waits for this commit, so a reader that saw n never later meets a smaller one. Each row's
-- owner is its zone's, its writer the session's user and the writing instance (the instance's
-- own id, by which a machine tells its own changes apart). For the checked functions below only.
CREATE OR REPLACE FUNCTION tessaly.log_changes(zone_ids bigint[], record_names text[], instance text)
  RETURNS TABLE(seq bigint, record text)
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF instance IS NULL OR instance !~ '^[0-9A-Za-z-]{1,64}$' THEN
    RAISE EXCEPTION 'not an instance id' USING ERRCODE = '22023';
  END IF;
  PERFORM pg_advisory_xact_lock(7300118);
  RETURN QUERY
    WITH written AS (
      INSERT INTO tessaly.changes AS c(seq, zone, owner, record, writer)
      SELECT nextval('tessaly.change_numbers'), u.zone, z.owner, u.record, session_user || ':' || instance
        FROM unnest(zone_ids, record_names) WITH ORDINALITY AS u(zone, record, ord)
        JOIN tessaly.zones z ON z.id = u.zone
       ORDER BY u.ord
      RETURNING c.seq, c.record)
    SELECT w.seq, w.record FROM written w ORDER BY w.seq;
END
$$;
-- The change log's rows of a client's own writes (tessaly.log_changes): each of a zone the
-- session's user owns, or of a record a share they accepted lets them change. The owner's own
-- zones are asked first, once for the call: for the owner (every saved record writes a row here)
-- nothing else is asked.
CREATE OR REPLACE FUNCTION tessaly.append_changes(zone_ids bigint[], record_names text[], instance text)
  RETURNS TABLE(seq bigint, record text)
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  owned constant bigint[] := ARRAY(SELECT z.id FROM tessaly.zones z WHERE z.owner = session_user);
BEGIN
  IF cardinality(zone_ids) IS DISTINCT FROM cardinality(record_names) THEN
    RAISE EXCEPTION 'a record for every zone' USING ERRCODE = '22023';
  END IF;
  IF NOT zone_ids <@ owned AND EXISTS (
       SELECT 1 FROM unnest(zone_ids, record_names) AS u(zone, record)
        WHERE u.zone <> ALL (owned)
          AND (u.record IS NULL
               OR NOT EXISTS (SELECT 1 FROM tessaly.shared_records() h
                               WHERE h.zone = u.zone AND h.name = u.record AND h.permission = 3))) THEN
    RAISE EXCEPTION 'only a zone''s owner, and a participant for a record they may change, writes its changes'
      USING ERRCODE = '42501';
  END IF;
  RETURN QUERY SELECT l.seq, l.record FROM tessaly.log_changes(zone_ids, record_names, instance) l;
END
$$;
-- Moves zones' change positions forward to numbers of the log written in them, for whoever may
-- write the zone: one statement at the commit for all the zones a write touched.
CREATE OR REPLACE FUNCTION tessaly.advance_zones(zone_ids bigint[], seqs bigint[]) RETURNS void
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  UPDATE tessaly.zones z SET seq = u.seq FROM unnest(zone_ids, seqs) AS u(zone, seq)
   WHERE z.id = u.zone AND z.seq < u.seq AND tessaly.zone_access(z.id) >= 2
     AND EXISTS (SELECT 1 FROM tessaly.changes c WHERE c.seq = u.seq AND c.zone = u.zone)
$$;
-- A share's change tag is the server's: a new one here, with the share's change-log row, by the
-- zone's owner (who changed the share) or by a participant who accepted it, whose acceptance
-- (their entered) is that row's number. The new tag comes back; none when there is no such share.
CREATE OR REPLACE FUNCTION tessaly.touch_share(zone_id bigint, share_name text, instance text) RETURNS text
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  tag constant text := replace(gen_random_uuid()::text, '-', '');
  logged bigint;
BEGIN
  IF tessaly.zone_access(zone_id) IS DISTINCT FROM 3
     AND NOT EXISTS (SELECT 1 FROM tessaly.participants p WHERE p.zone = zone_id AND p.share = share_name
                        AND p.user_name = session_user AND p.acceptance = 2) THEN
    RAISE EXCEPTION 'only the owner, and a participant who accepted, moves a share' USING ERRCODE = '42501';
  END IF;
  UPDATE tessaly.shares s SET change_tag = tag WHERE s.zone = zone_id AND s.name = share_name;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  SELECT l.seq INTO logged FROM tessaly.log_changes(ARRAY[zone_id], ARRAY[share_name], instance) l;
  IF tessaly.zone_access(zone_id) IS DISTINCT FROM 3 THEN
    UPDATE tessaly.participants p SET entered = logged
     WHERE p.zone = zone_id AND p.share = share_name AND p.user_name = session_user;
  END IF;
  RETURN tag;
END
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
REVOKE ALL ON FUNCTION tessaly.zone_access(bigint), tessaly.shared_records(), tessaly.shared_entries(bigint),
  tessaly.shared_assets(),
  tessaly.newest_change(), tessaly.log_changes(bigint[], text[], text),
  tessaly.append_changes(bigint[], text[], text), tessaly.advance_zones(bigint[], bigint[]),
  tessaly.touch_share(bigint, text, text), tessaly.is_share_participant(bigint, text),
  tessaly.share_public_permission(bigint, text), tessaly.share_by_token(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tessaly.zone_access(bigint), tessaly.shared_records(), tessaly.shared_entries(bigint),
  tessaly.shared_assets(),
  tessaly.newest_change(), tessaly.append_changes(bigint[], text[], text),
  tessaly.advance_zones(bigint[], bigint[]), tessaly.touch_share(bigint, text, text),
  tessaly.is_share_participant(bigint, text), tessaly.share_public_permission(bigint, text),
  tessaly.share_by_token(text) TO tessaly_client;

ALTER FUNCTION tessaly.zone_access(bigint) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.shared_records() OWNER TO tessaly_access;
ALTER FUNCTION tessaly.shared_entries(bigint) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.shared_assets() OWNER TO tessaly_access;
ALTER FUNCTION tessaly.newest_change() OWNER TO tessaly_access;
ALTER FUNCTION tessaly.log_changes(bigint[], text[], text) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.append_changes(bigint[], text[], text) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.advance_zones(bigint[], bigint[]) OWNER TO tessaly_access;
ALTER FUNCTION tessaly.touch_share(bigint, text, text) OWNER TO tessaly_access;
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
                           'participants', 'zone_exits', 'record_exits', 'operations', 'assets', 'asset_chunks',
                           'kv', 'quotas'] LOOP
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
-- Zones: the owner's; seen by those they are shared with. A zone's change position moves only
-- through tessaly.advance_zones; a read-write participant's own write of the row meets the
-- guard, which refuses it.
CREATE POLICY seen ON tessaly.zones FOR SELECT USING (owner = session_user OR tessaly.zone_access(id) > 0);
CREATE POLICY added ON tessaly.zones FOR INSERT WITH CHECK (owner = session_user);
CREATE POLICY changed ON tessaly.zones FOR UPDATE USING (tessaly.zone_access(id) >= 2)
  WITH CHECK (tessaly.zone_access(id) >= 2);
-- Records: the owner's, who alone adds and deletes them; read by a share's participants only as
-- far as the share holds them (tessaly.shared_records), and changed by those the share lets
-- write: their values, with the digests those values name and the change number the log just
-- gave the record (its newest), nothing else (the guard keeps the rest). The owner's own zones
-- come first, from one sub-select the statement runs once: for the owner nothing else is asked.
-- The shared records are asked once for the statement too: a read of a page of changes meets
-- hundreds of rows, and a question per row cost more than the rest of the read together.
CREATE POLICY seen ON tessaly.records FOR SELECT
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
         OR (zone, name) IN (SELECT h.zone, h.name FROM tessaly.shared_records() h));
CREATE POLICY added ON tessaly.records FOR INSERT
  WITH CHECK (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[]));
CREATE POLICY changed ON tessaly.records FOR UPDATE
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
         OR (zone, name) IN (SELECT h.zone, h.name FROM tessaly.shared_records() h WHERE h.permission = 3))
  WITH CHECK (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
              OR ((zone, name) IN (SELECT h.zone, h.name FROM tessaly.shared_records() h WHERE h.permission = 3)
                  AND digests IS NOT DISTINCT FROM tessaly.field_digests(fields)
                  AND EXISTS (SELECT 1 FROM tessaly.changes c
                               WHERE c.seq = records.seq AND c.zone = records.zone AND c.record = records.name)
                  AND NOT EXISTS (SELECT 1 FROM tessaly.changes c
                                   WHERE c.seq > records.seq AND c.zone = records.zone AND c.record = records.name)));
CREATE POLICY removed ON tessaly.records FOR DELETE
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[]));
-- The change log: the owner's rows (every saved record writes one, so nothing else is asked
-- for them), and those of the records a share holds for its participants. Written only by the
-- server's functions.
CREATE POLICY seen ON tessaly.changes FOR SELECT
  USING (owner = session_user OR (zone, record) IN (SELECT h.zone, h.name FROM tessaly.shared_records() h));
-- References: the owner's, and those of the records a participant may change.
CREATE POLICY own ON tessaly.cascades
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
         OR (zone, name) IN (SELECT h.zone, h.name FROM tessaly.shared_records() h WHERE h.permission = 3))
  WITH CHECK (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[])
              OR (zone, name) IN (SELECT h.zone, h.name FROM tessaly.shared_records() h WHERE h.permission = 3));
-- Shares: the owner's; read by their participants, whose own write of one meets the guard (their
-- accepting moves its change tag through tessaly.touch_share).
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
-- Records a user lost: theirs to read, the zone owner's to write.
CREATE POLICY seen ON tessaly.record_exits FOR SELECT USING (user_name = session_user
  OR zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[]));
CREATE POLICY added ON tessaly.record_exits FOR INSERT
  WITH CHECK (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[]));
CREATE POLICY removed ON tessaly.record_exits FOR DELETE
  USING (zone = ANY ((SELECT array_agg(z.id) FROM tessaly.zones z WHERE z.owner = session_user)::bigint[]));
-- Each user's own: operations, the key-value store, their quota; and their assets, of which a
-- share's participants read those the share's records name (tessaly.shared_assets), asked once
-- for the statement and never for the owner's own.
CREATE POLICY own ON tessaly.operations USING (owner = session_user) WITH CHECK (owner = session_user);
CREATE POLICY own ON tessaly.kv USING (owner = session_user) WITH CHECK (owner = session_user);
CREATE POLICY seen ON tessaly.quotas FOR SELECT USING (owner = session_user);
DO $$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['assets', 'asset_chunks'] LOOP
    EXECUTE format('CREATE POLICY seen ON tessaly.%I FOR SELECT USING (owner = session_user'
                   ' OR (owner, sha256) IN (SELECT a.owner, a.sha256 FROM tessaly.shared_assets() a))', t);
    EXECUTE format('CREATE POLICY added ON tessaly.%I FOR INSERT WITH CHECK (owner = session_user)', t);
    EXECUTE format('CREATE POLICY changed ON tessaly.%I FOR UPDATE USING (owner = session_user)'
                   ' WITH CHECK (owner = session_user)', t);
    EXECUTE format('CREATE POLICY removed ON tessaly.%I FOR DELETE USING (owner = session_user)', t);
  END LOOP;
END
$$;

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
-- Asked by no policy since the records a share holds replaced the zones it was read by.
DROP FUNCTION IF EXISTS tessaly.readable_zones();
-- Last, so that a database stopped part of the way stays at the version it had.
UPDATE tessaly.schema_version SET version = 2 WHERE version < 2;
