-- A plan that really hands the functions to two parallel workers gives what the serial plan gives.
CREATE TABLE qx_many AS
SELECT i AS id, qx_seal(convert_to(repeat(md5(i::text), 1 + i % 40), 'UTF8'), 'parallel key', i % 2 = 0, i % 3 = 0)
  AS env
FROM generate_series(1, 20000) AS i;
ANALYZE qx_many;

-- The plan's shape and how many workers were launched, without the timings and row counts that vary.
CREATE FUNCTION pg_temp.plan(query text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
  line text;
BEGIN
  FOR line IN EXECUTE 'EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) ' || query LOOP
    IF line ~ 'Workers Launched|Gather|Parallel|Aggregate' THEN
      RETURN NEXT regexp_replace(line, ' \(actual .*\)$', '');
    END IF;
  END LOOP;
END $$;

\set query 'SELECT count(*) AS rows, sum(length(qx_open(env, ''parallel key''))) AS bytes, sum(hashtext(qx_open_text(env, ''parallel key''))::bigint) AS hash, count(*) FILTER (WHERE qx_check(env, ''parallel key'') = 0) AS checked, count(qx_try_open(env, ''wrong key'')) AS opened_with_wrong_key, sum(length(qx_seal(qx_open(env, ''parallel key''), ''other key'', true, true))) AS resealed FROM qx_many'

SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 2;
SELECT pg_temp.plan(:'query');
:query \gset parallel_
SET max_parallel_workers_per_gather = 0;
SELECT pg_temp.plan(:'query');
:query \gset serial_
SELECT :parallel_rows = :serial_rows AND :parallel_bytes = :serial_bytes AND :parallel_hash = :serial_hash
       AND :parallel_checked = :serial_checked AND :parallel_resealed = :serial_resealed AS same_result,
       :parallel_rows AS rows, :parallel_checked AS checked;
-- With the wrong key, envelopes without a checksum or compression open to garbage, the others are refused.
SELECT :parallel_opened_with_wrong_key = :serial_opened_with_wrong_key AS same_wrong_key_count;

-- The key from a custom setting reaches the workers too.
SET max_parallel_workers_per_gather = 2;
SET qx.key = 'parallel key';
SELECT pg_temp.plan('SELECT sum(length(qx_open(env, current_setting(''qx.key'')))) FROM qx_many');
SELECT sum(length(qx_open(env, current_setting('qx.key')))) = :parallel_bytes AS same_bytes FROM qx_many;
RESET qx.key;
