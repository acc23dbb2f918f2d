-- 100000 rows in one statement, three times: once warm, the backend does not grow (no leak per row, on the paths
-- that succeed and on those that fail). The allocator settles over the first two runs, with or without these
-- functions (plain SQL grows by about a megabyte there too), so the third run is the one measured: a leak of even
-- a few bytes a row would show as hundreds of kilobytes. The backend's private resident memory comes from /proc (shared buffers left
-- out: touching them is no growth), the server's own allocations from its memory contexts.
CREATE FUNCTION pg_temp.rss_kb() RETURNS bigint LANGUAGE sql AS $$
  SELECT (regexp_match(pg_read_file('/proc/self/status'), 'RssAnon:\s+(\d+)'))[1]::bigint $$;
CREATE FUNCTION pg_temp.contexts_kb() RETURNS bigint LANGUAGE sql AS $$
  SELECT sum(total_bytes) / 1024 FROM pg_backend_memory_contexts $$;

\set rows 'SELECT count(*) AS rows, sum(length(qx_open(qx_seal(d, k, i % 2 = 0, i % 5 = 0), k))) AS bytes, count(qx_try_open(substr(qx_seal(d, k, true), 1, 40), k)) AS cut_opened, sum(qx_check(qx_seal(d, k, true), ''wrong'')) AS checks FROM (SELECT i, convert_to(repeat(chr(65 + i % 26), i % 500), ''UTF8'') AS d, ''memory key '' || i % 3 AS k FROM generate_series(1, 100000) AS i) AS t'
:rows;
:rows;
SELECT pg_temp.rss_kb() AS rss_before, pg_temp.contexts_kb() AS contexts_before \gset
:rows;
SELECT pg_temp.rss_kb() - :rss_before < 256 AS rss_steady, pg_temp.contexts_kb() - :contexts_before < 64 AS contexts_steady;
\if :{?DEBUG}
SELECT pg_temp.rss_kb() - :rss_before AS rss_growth_kb, pg_temp.contexts_kb() - :contexts_before AS contexts_growth_kb;
\endif

-- The converter to age: its staging and the age writer's buffers are reused, not kept per row.
\set age 'SELECT count(*) AS rows, sum(length(qx_to_age(qx_seal(convert_to(repeat(''x'', i % 3000), ''UTF8''), ''k''), ''k'', ARRAY[''age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj'']))) > 0 AS written FROM generate_series(1, 3000) AS i'
:age;
SELECT pg_temp.rss_kb() AS rss_before \gset
:age;
SELECT pg_temp.rss_kb() - :rss_before < 512 AS rss_steady;
