-- The extension as a database user installs it, and the fixtures the other tests use: known data, the keys, and
-- the envelopes the qxenv tool wrote of that data under each key, with and without checksum and compression.
CREATE EXTENSION qxenvelope;
SELECT extname, extversion FROM pg_extension WHERE extname = 'qxenvelope';
-- Every function is STRICT; the converters to age are VOLATILE (fresh randomness per row), all are PARALLEL SAFE.
SELECT p.oid::regprocedure AS function, p.provolatile AS volatility, p.proparallel AS parallel, p.proisstrict AS strict
FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid JOIN pg_extension e ON e.oid = d.refobjid
WHERE e.extname = 'qxenvelope' ORDER BY p.oid::regprocedure::text;

\getenv fixtures QXPG_FIXTURES
CREATE TABLE qx_data(id int PRIMARY KEY, data bytea NOT NULL);
CREATE TEMP TABLE data_hex(id int, hex text);
\set file :fixtures '/data.tsv'
COPY data_hex FROM :'file';
INSERT INTO qx_data SELECT id, decode(hex, 'hex') FROM data_hex;
SELECT id, length(data) FROM qx_data ORDER BY id;

CREATE TABLE qx_keys(key_name text PRIMARY KEY, key text NOT NULL);
\set dir :fixtures '/'
INSERT INTO qx_keys
SELECT name, convert_from(decode(pg_read_file(:'dir' || 'key-' || name || '.hex'), 'hex'), 'UTF8')
FROM unnest(ARRAY['text', 'utf8', 'longest']) AS name;
INSERT INTO qx_keys VALUES ('default', qx_default_key()), ('empty', ''), ('unkeyed', qx_unkeyed());
SELECT key_name, octet_length(key) FROM qx_keys ORDER BY 1;

CREATE TABLE qx_fixtures(key_name text, checksum boolean, compress boolean, id int, env bytea,
                         PRIMARY KEY (key_name, checksum, compress, id));
CREATE TEMP TABLE fixtures_hex(key_name text, checksum boolean, compress boolean, id int, hex text);
\set file :fixtures '/envelopes.tsv'
COPY fixtures_hex FROM :'file';
INSERT INTO qx_fixtures SELECT key_name, checksum, compress, id, decode(hex, 'hex') FROM fixtures_hex;
SELECT count(*) AS envelopes, count(DISTINCT env) AS distinct_envelopes FROM qx_fixtures;
