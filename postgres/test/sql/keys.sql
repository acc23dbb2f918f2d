-- The kinds of key: a key text (its bytes in the database encoding, at most 56), the empty key text, the factory
-- default and the unkeyed state are four different keys.
SELECT qx_default_key();
SELECT octet_length(qx_unkeyed()) > 56 AS unkeyed_is_no_key_text;
WITH sealed AS (
  SELECT name, key, qx_seal('the same data', key, true) AS env
  FROM (VALUES ('text', 'k'), ('empty', ''), ('default', qx_default_key()), ('unkeyed', qx_unkeyed()),
               ('default as text', '5820316497')) AS k(name, key))
SELECT a.name AS sealed_with, b.name AS opened_with, qx_check(a.env, b.key) AS code
FROM sealed a CROSS JOIN sealed b ORDER BY 1, 2;
-- Text keys are bytes: the same characters in another normalisation are another key.
SELECT qx_check(qx_seal('x', 'café', true), U&'cafe\0301') AS decomposed_key_code;

-- More keys than the per-backend cache holds, interleaved row by row: each row opens with its own key only.
SELECT count(*) AS rows,
       count(*) FILTER (WHERE qx_open(qx_seal(convert_to(i::text, 'UTF8'), 'key ' || i % 11, true),
                                      'key ' || i % 11) = convert_to(i::text, 'UTF8')) AS own_key_opens,
       count(*) FILTER (WHERE qx_check(qx_seal(convert_to(i::text, 'UTF8'), 'key ' || i % 11, true),
                                       'key ' || (i + 1) % 11) = 8) AS next_key_refused
FROM generate_series(1, 3000) AS i;

-- A key kept out of the statement text: a custom setting set once per session (or with PGOPTIONS at connection).
SELECT set_config('qx.key', key, false) IS NOT NULL AS set FROM qx_keys WHERE key_name = 'text';
SELECT count(*) FILTER (WHERE qx_open(f.env, current_setting('qx.key')) = d.data) AS opened_with_setting
FROM qx_fixtures f JOIN qx_data d USING (id) WHERE f.key_name = 'text';
RESET qx.key;
-- and a prepared statement with the key as a parameter
PREPARE open_note(bytea, text) AS SELECT qx_open_text($1, $2);
EXECUTE open_note(qx_seal('prepared', 'k'), 'k');
DEALLOCATE open_note;
