-- SPDX-License-Identifier: MIT
-- In a parallel plan: the workers load the module and call the functions, and the totals are
-- those of the same query without workers.
SET client_encoding = 'UTF8';
CREATE TABLE crowd AS
  SELECT (ARRAY['Kirsten', 'Anna', 'Otto', 'Björn', 'Jörg', 'Alex', 'Zoë'])[1 + i % 7] AS name
    FROM generate_series(1, 300000) AS i;
ANALYZE crowd;

-- The planner's estimates, not the table's size, decide; make workers cheap so that it uses them.
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 2;

CREATE FUNCTION workers_launched(query text) RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  plan jsonb;
BEGIN
  EXECUTE 'EXPLAIN (ANALYZE, FORMAT JSON) ' || query INTO plan;
  RETURN jsonb_path_query_first(plan, '$.**."Workers Launched"');
END
$$;

\set query 'SELECT count(*) FILTER (WHERE quorbel(name) = ''w'') AS female, count(*) FILTER (WHERE quorbel(name, ''a,b,c'') = ''a'') AS male, sum(quorbel_oestrogen(name)) AS oestrogen, sum(quorbel_testosteron(name)) AS testosteron FROM crowd'
EXPLAIN (COSTS OFF) :query;
SELECT workers_launched(:'query') > 0 AS "workers launched";
:query;

SET max_parallel_workers_per_gather = 0;
EXPLAIN (COSTS OFF) :query;
:query;
