-- The functions of qxenvelope 1.0. Later versions add qxenvelope--1.0--1.1.sql and so on.
\echo Use "CREATE EXTENSION qxenvelope" to load this file. \quit

-- Keys: a key text is its bytes in the database encoding, at most 56 of them; '' is the empty key text, which
-- envelopes were written with; qx_default_key() is the component's factory default; qx_unkeyed() stands for the
-- all-zero key state (it is longer than any key text, so it can never be one).

CREATE FUNCTION qx_open(envelope bytea, key text) RETURNS bytea
  AS 'MODULE_PATHNAME', 'qx_open' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_open(bytea, text) IS 'the data of a QX envelope';

CREATE FUNCTION qx_open_text(envelope bytea, key text) RETURNS text
  AS 'MODULE_PATHNAME', 'qx_open_text' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_open_text(bytea, text) IS 'the data of a QX envelope, as text in the database encoding';

CREATE FUNCTION qx_try_open(envelope bytea, key text) RETURNS bytea
  AS 'MODULE_PATHNAME', 'qx_try_open' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_try_open(bytea, text) IS 'as qx_open, NULL for an envelope that does not open';

CREATE FUNCTION qx_try_open_text(envelope bytea, key text) RETURNS text
  AS 'MODULE_PATHNAME', 'qx_try_open_text' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_try_open_text(bytea, text) IS
  'as qx_open_text, NULL for an envelope that does not open or whose data is not valid text';

CREATE FUNCTION qx_seal(data bytea, key text, checksum boolean DEFAULT false, compress boolean DEFAULT false)
  RETURNS bytea
  AS 'MODULE_PATHNAME', 'qx_seal' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_seal(bytea, text, boolean, boolean) IS 'the QX envelope of up to 51200 bytes of data';

CREATE FUNCTION qx_check(envelope bytea, key text) RETURNS integer
  AS 'MODULE_PATHNAME', 'qx_check' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_check(bytea, text) IS 'the status code opening the envelope gives: 0 when it opens';

CREATE FUNCTION qx_inspect(envelope bytea,
    OUT envelope_length integer, OUT header_complete boolean, OUT magic bytea, OUT magic_ok boolean,
    OUT version smallint, OUT data_length bigint, OUT checksum bigint, OUT compressed boolean,
    OUT marker integer, OUT body_length integer, OUT structure_code integer)
  AS 'MODULE_PATHNAME', 'qx_inspect' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_inspect(bytea) IS 'the header fields of a QX envelope, read without a key';

CREATE FUNCTION qx_to_age(envelope bytea, key text, recipients text[]) RETURNS bytea
  AS 'MODULE_PATHNAME', 'qx_to_age' LANGUAGE C STRICT VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION qx_to_age(bytea, text, text[]) IS
  'the data of a QX envelope as an age file for the recipients (age1...)';

CREATE FUNCTION qx_to_age_armor(envelope bytea, key text, recipients text[]) RETURNS text
  AS 'MODULE_PATHNAME', 'qx_to_age_armor' LANGUAGE C STRICT VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION qx_to_age_armor(bytea, text, text[]) IS 'as qx_to_age, ASCII-armoured';

CREATE FUNCTION qx_default_key() RETURNS text
  AS 'MODULE_PATHNAME', 'qx_default_key' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_default_key() IS 'the component''s factory default key text';

CREATE FUNCTION qx_unkeyed() RETURNS text
  AS 'MODULE_PATHNAME', 'qx_unkeyed' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_unkeyed() IS
  'passed as the key: the all-zero key state of a component used before any key was set';

CREATE FUNCTION qx_error_message(code integer) RETURNS text
  AS 'MODULE_PATHNAME', 'qx_error_message' LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION qx_error_message(integer) IS 'the text of a status code of qx_check or qx_inspect';
