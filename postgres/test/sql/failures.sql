-- Every failure that can be produced, with its SQLSTATE, the library's message and the code in DETAIL; what
-- qx_check returns and what qx_try_open makes of it.
CREATE FUNCTION pg_temp.outcome(statement text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  state text;
  message text;
  detail text;
BEGIN
  EXECUTE statement;
  RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT, detail = PG_EXCEPTION_DETAIL;
  RETURN state || ': ' || message || coalesce(' (' || nullif(detail, '') || ')', '');
END $$;

CREATE TEMP TABLE good AS
SELECT env AS plain, (SELECT env FROM qx_fixtures WHERE key_name = 'text' AND checksum AND NOT compress AND id = 2)
         AS with_checksum,
       (SELECT env FROM qx_fixtures WHERE key_name = 'text' AND NOT checksum AND compress AND id = 7)
         AS compressed
FROM qx_fixtures WHERE key_name = 'text' AND NOT checksum AND NOT compress AND id = 2;

CREATE TEMP TABLE cases(name text, envelope bytea, key text);
INSERT INTO cases
SELECT 'opens', plain, 'correct horse battery staple' FROM good
UNION ALL SELECT 'empty input', '', 'k'
UNION ALL SELECT 'shorter than a header', '\x515800', 'k'
UNION ALL SELECT 'body cut short', substr(plain, 1, length(plain) - 8), 'correct horse battery staple' FROM good
UNION ALL SELECT 'trailing bytes', plain || '\x00'::bytea, 'correct horse battery staple' FROM good
UNION ALL SELECT 'no magic', overlay(plain PLACING 'QY' FROM 1), 'correct horse battery staple' FROM good
UNION ALL SELECT 'version 4', set_byte(plain, 8, 4), 'correct horse battery staple' FROM good
UNION ALL SELECT 'data length over the limit', overlay(plain PLACING '\x01c80000' FROM 5),
                 'correct horse battery staple' FROM good
UNION ALL SELECT 'envelope over the limit', qx_seal('x', 'k') || decode(repeat('00', 51208), 'hex'), 'k'
UNION ALL SELECT 'wrong key, checksum', with_checksum, 'wrong key' FROM good
UNION ALL SELECT 'wrong key, compressed', compressed, 'wrong key' FROM good
UNION ALL SELECT 'wrong key, plain', plain, 'wrong key' FROM good;

SELECT name, qx_check(envelope, key) AS check, qx_try_open(envelope, key) IS NULL AS try_null,
       pg_temp.outcome(format('SELECT qx_open(%L::bytea, %L)', envelope, key)) AS qx_open
FROM cases ORDER BY name;
-- A key over 56 bytes is the statement's fault, not the row's: every function raises it.
SELECT pg_temp.outcome(format('SELECT %s', call)) AS outcome
FROM unnest(ARRAY['qx_check(''\x00'', repeat(''k'', 57))', 'qx_try_open(''\x00'', repeat(''k'', 57))',
                  'qx_try_open_text(''\x00'', repeat(''k'', 57))', 'qx_seal(''x'', repeat(''k'', 57))',
                  'qx_to_age(''\x00'', repeat(''k'', 57), ARRAY[''age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj''])',
                  'qx_open(''\x00'', repeat(''é'', 29))']) AS call;

-- Sealing more than an envelope holds.
SELECT pg_temp.outcome('SELECT qx_seal(decode(repeat(''00'', 51201), ''hex''), ''k'')') AS over_the_limit,
       length(qx_seal(decode(repeat('00', 51200), 'hex'), 'k')) AS at_the_limit;

-- Text that is not valid in the database encoding (or holds a zero byte): qx_open_text refuses it,
-- qx_try_open_text gives NULL, qx_open gives the bytes.
SELECT label, pg_temp.outcome(format('SELECT qx_open_text(%L::bytea, ''k'')', qx_seal(bytes, 'k'))) AS qx_open_text,
       qx_try_open_text(qx_seal(bytes, 'k'), 'k') IS NULL AS try_null, qx_open(qx_seal(bytes, 'k'), 'k') = bytes AS bytes
FROM (VALUES ('latin-1', '\x63616fe9'::bytea), ('zero byte', '\x610062'), ('cut UTF-8', '\xe282')) AS t(label, bytes);

-- Recipients of qx_to_age.
SELECT label, pg_temp.outcome(format('SELECT qx_to_age(%L::bytea, ''k'', %L::text[])', qx_seal('x', 'k'), recipients))
  AS qx_to_age
FROM (VALUES ('none', '{}'),
             ('NULL', '{NULL}'),
             ('mistyped', '{age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwk}'),
             ('ssh key', '{"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG"}'),
             ('identity', '{AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX}'))
  AS t(label, recipients);
-- A row that does not open fails the same way with recipients as without.
SELECT pg_temp.outcome(format('SELECT qx_to_age(%L::bytea, ''wrong key'', ARRAY[%L])', with_checksum,
                              'age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj')) AS wrong_key
FROM good;
