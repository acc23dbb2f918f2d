-- Byte for byte with the qxenv tool: qx_seal writes exactly the envelopes qxenv wrote of the same data, under
-- every kind of key and each combination of checksum and compression, and qx_open reads qxenv's back.
SELECT f.key_name, f.checksum, f.compress, count(*) AS envelopes,
       count(*) FILTER (WHERE qx_seal(d.data, k.key, f.checksum, f.compress) = f.env) AS sealed_identical,
       count(*) FILTER (WHERE qx_open(f.env, k.key) = d.data) AS opened_identical,
       count(*) FILTER (WHERE qx_try_open(f.env, k.key) = d.data) AS try_opened_identical,
       count(*) FILTER (WHERE qx_check(f.env, k.key) = 0) AS check_0
FROM qx_fixtures f JOIN qx_data d USING (id) JOIN qx_keys k USING (key_name)
GROUP BY 1, 2, 3 ORDER BY 1, 2, 3;

-- One envelope in full, and the defaults of qx_seal (no checksum, no compression).
SELECT encode(qx_seal('a record worth keeping', 'correct horse battery staple', true), 'hex') AS envelope;
SELECT qx_seal('a record', 'k') = qx_seal('a record', 'k', false, false) AS defaults_are_plain;
SELECT qx_seal('a record', 'k', true) = qx_seal('a record', 'k', checksum => true, compress => false)
  AS named_arguments;

-- Text: the data as text in the database encoding (UTF8 here).
SELECT qx_open_text(env, key) AS opened_text FROM qx_fixtures JOIN qx_keys USING (key_name)
WHERE key_name = 'utf8' AND checksum AND NOT compress AND id IN (2, 3) ORDER BY id;
SELECT qx_open_text(qx_seal('', 'k'), 'k') = '' AS empty_text;

-- The header, without a key.
SELECT id, (qx_inspect(env)).* FROM qx_fixtures WHERE key_name = 'text' AND checksum AND compress ORDER BY id;
SELECT (qx_inspect('\x515800')).*;
SELECT (qx_inspect('')).*;
SELECT code, qx_error_message(code) FROM generate_series(-1, 13) AS code;

-- NULL in, NULL out (every function is STRICT).
SELECT qx_open(NULL, 'k') IS NULL AS a, qx_open('\x00', NULL) IS NULL AS b, qx_open_text(NULL, 'k') IS NULL AS c,
       qx_try_open(NULL, 'k') IS NULL AS d, qx_seal(NULL, 'k') IS NULL AS e, qx_seal('x', NULL) IS NULL AS f,
       qx_seal('x', 'k', NULL) IS NULL AS g, qx_seal('x', 'k', false, NULL) IS NULL AS h,
       qx_check(NULL, 'k') IS NULL AS i, qx_inspect(NULL) IS NULL AS j, qx_to_age(NULL, 'k', ARRAY['x']) IS NULL AS k,
       qx_to_age('\x00', 'k', NULL) IS NULL AS l, qx_to_age_armor('\x00', NULL, ARRAY['x']) IS NULL AS m,
       qx_error_message(NULL) IS NULL AS n;

-- In place, as a migration runs it: a legacy column read into a new one in one statement.
CREATE TABLE notes(id int PRIMARY KEY, env bytea, body text);
INSERT INTO notes(id, env)
SELECT id, qx_seal(convert_to('note ' || id || ', ünïcödé', 'UTF8'), 'notes key', id % 2 = 0, id % 3 = 0)
FROM generate_series(1, 1000) AS id;
INSERT INTO notes(id, env) VALUES (1001, NULL);
UPDATE notes SET body = qx_open_text(env, 'notes key');
SELECT count(*) AS rows, count(*) FILTER (WHERE body = 'note ' || id || ', ünïcödé') AS opened,
       count(*) FILTER (WHERE body IS NULL) AS null_rows
FROM notes;
-- and written back to the legacy form, byte for byte what was there
SELECT count(*) FILTER (WHERE qx_seal(convert_to(body, 'UTF8'), 'notes key', id % 2 = 0, id % 3 = 0) = env)
  AS resealed_identical
FROM notes;

-- Every age file is new (file key, ephemeral key, nonce): the same envelope five times gives five files, of the
-- size age's format gives one recipient (the age tool decrypts them in run-tests.sh).
SELECT count(DISTINCT f) AS distinct_files, min(length(f)) = max(length(f)) AS same_length,
       count(DISTINCT a) AS distinct_armoured, bool_and(a LIKE E'-----BEGIN AGE ENCRYPTED FILE-----\n%') AS armoured
FROM (SELECT qx_to_age(env, 'k', ARRAY['age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj']) AS f,
             qx_to_age_armor(env, 'k', ARRAY['age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj']) AS a
      FROM (SELECT qx_seal('the same data', 'k') AS env) AS e, generate_series(1, 5)) AS t;
