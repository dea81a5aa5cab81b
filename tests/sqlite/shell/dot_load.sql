-- SPDX-License-Identifier: MIT
-- Loaded with .load by its path without ".so": SQLite finds the entry point from the file name.
.load @MODULE@
.headers on
.nullvalue NULL
CREATE TABLE names(name);
INSERT INTO names VALUES ('Kirsten'), ('Otto'), ('Alex'), ('Björn'), ('Jörg'), (''), (NULL),
  (42), (1.5), (X''), (X'416E6E61'), (X'00416E6E61'), (X'416EFF6E61'), (X'4BC3'),
  (printf('%.*c', 1000000, 'x') || 'Anna');
SELECT substr(quote(name), 1, 20) AS name, quorbel(name), quorbel(name, 'male,female,neither'),
  quorbel_oestrogen(name), quorbel_testosteron(name)
  FROM names;

-- Labels split as quorbel -g splits them, for a male, a female and a neither.
SELECT quote(labels) AS labels, quorbel('Otto', labels) AS Otto, quorbel('Anna', labels) AS Anna,
  quorbel('Alex', labels) AS Alex
  FROM (SELECT column1 AS labels FROM (VALUES ('a,b,c'), ('a,b'), ('a'), (''), (','), (',,'),
    ('a,b,c,d'), ('männlich,weiblich,sächlich'), (X'412C42'), (7), (NULL)));

-- Pure functions: in a generated column and an index, also with the schema not trusted.
PRAGMA trusted_schema = OFF;
CREATE TABLE people(name TEXT, label TEXT AS (quorbel(name)) STORED);
CREATE INDEX people_by_label ON people(quorbel(name, 'male,female,neither'));
INSERT INTO people(name) SELECT name FROM names WHERE typeof(name) = 'text';
SELECT quorbel(name, 'male,female,neither') AS answer, count(*), group_concat(label, '')
  FROM people WHERE quorbel(name, 'male,female,neither') > '' GROUP BY 1 ORDER BY 1;
PRAGMA integrity_check;
