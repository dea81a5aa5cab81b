-- SPDX-License-Identifier: MIT
-- In an expression index and a generated column, which only immutable functions may be.
SET client_encoding = 'UTF8';
CREATE TABLE people (
  id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL,
  label text GENERATED ALWAYS AS (quorbel(name, 'male,female,neither')) STORED);
INSERT INTO people (name)
  SELECT name FROM generate_series(1, 1000),
    (VALUES ('Kirsten'), ('Anna'), ('Otto'), ('Björn'), ('Jörg'), ('Alex')) AS names (name);
INSERT INTO people (name) VALUES ('Zoë'), ('Renée');
CREATE INDEX people_quorbel ON people (quorbel(name));
ANALYZE people;

-- The query names the indexed expression and the planner uses the index for it.
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT name FROM people WHERE quorbel(name) = 'n' ORDER BY id;
SELECT name FROM people WHERE quorbel(name) = 'n' ORDER BY id LIMIT 3;
SELECT quorbel(name), count(*) FROM people WHERE quorbel(name) IN ('m', 'w') GROUP BY 1 ORDER BY 1;
RESET enable_seqscan;

-- The stored column holds what the function answers now.
SELECT label, count(*) FROM people GROUP BY 1 ORDER BY 1;
SELECT count(*) AS "stored labels that differ" FROM people
 WHERE label IS DISTINCT FROM quorbel(name, 'male,female,neither');
