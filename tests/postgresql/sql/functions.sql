-- SPDX-License-Identifier: MIT
-- The four functions in a database of any encoding: the same answers as the library gives for
-- the name's UTF-8 bytes, whatever the server holds them in.
SET client_encoding = 'UTF8';
CREATE EXTENSION quorbel;

-- Declared pure, so that indexes, generated columns and parallel plans may use them.
SELECT oid::regprocedure AS function, prorettype::regtype AS returns,
       provolatile AS volatility, proisstrict AS strict, proparallel AS parallel
  FROM pg_proc WHERE proname LIKE 'quorbel%' ORDER BY 1::text;

-- Names of each answer, with characters beyond ASCII (converted to UTF-8 first in a LATIN1
-- database), capitals, the empty name (no endings: both scores 0) and other text types.
SELECT name, quorbel(name), quorbel_oestrogen(name) AS oestrogen,
       quorbel_testosteron(name) AS testosteron
  FROM (VALUES ('Kirsten'), ('Anna'), ('Otto'), ('Alex'), ('Björn'), ('BJÖRN'), ('Jörg'),
               ('Sören'), ('Søren'), ('Renée'), ('Zoë'), ('Ö'), ('x'), ('')) AS names (name);
-- Many answers in one value, each row its own, and aggregates that keep one of them.
SELECT array_agg(quorbel(name) ORDER BY name) AS labels,
       string_agg(quorbel(name, 'M,F,-'), '' ORDER BY name) AS "with labels",
       max(quorbel(name)), min(quorbel(name, 'zz,aa,mm'))
  FROM (VALUES ('Kirsten'), ('Otto'), ('Alex'), ('Anna'), ('Björn')) AS names (name);
SELECT quorbel('Björn'::varchar(10)) AS "varchar", quorbel('Kirsten'::name) AS "name",
       quorbel('Kirsten  '::char(10)) AS "char, padding dropped";

-- NULL in, NULL out, the labels too.
SELECT quorbel(NULL) IS NULL AS "quorbel(NULL)",
       quorbel(NULL, 'a,b,c') IS NULL AS "quorbel(NULL, labels)",
       quorbel('Anna', NULL) IS NULL AS "quorbel(name, NULL)",
       quorbel_oestrogen(NULL) IS NULL AS oestrogen,
       quorbel_testosteron(NULL) IS NULL AS testosteron;

-- Label lists split as quorbel -g splits them: k commas give k + 1 pieces, the first three
-- replace m, w and n in order, the rest are ignored; labels come back as given. A call keeps
-- the labels of its first list: the last row brings that list back after others.
SELECT labels, quorbel('Björn', labels) AS male, quorbel('Kirsten', labels) AS female,
       quorbel('Alex', labels) AS neither
  FROM (VALUES ('male,female,neither'), ('male,female'), ('male'), (''), (','), (',,'),
               (',,,'), ('a,b,c,d,e'), (' x , y ,z '), ('männlich,weiblich,keins'),
               ('m,w,n,'), ('male,female,neither')) AS lists (labels);
SELECT length(quorbel('Alex', repeat('m', 100000) || ',' || repeat('w', 200000) || ','
                      || repeat('n', 300000))) AS "a long third label";

-- Only the ending counts, in a megabyte of text too, whether it is passed as a value or read
-- from a table compressed or out of line uncompressed.
SELECT quorbel(repeat('ä', 500000) || 'Kirsten') AS label,
       quorbel_oestrogen(repeat('ä', 500000) || 'Kirsten') AS oestrogen;
CREATE TABLE long_names (name text);
INSERT INTO long_names VALUES (repeat('ä', 500000) || 'Kirsten');
ALTER TABLE long_names ALTER name SET STORAGE EXTERNAL;
INSERT INTO long_names VALUES (repeat('ö', 500000) || 'Björn');
SELECT pg_column_compression(name) AS compression, quorbel(name), quorbel(name, 'M,F'),
       quorbel_oestrogen(name) AS oestrogen, quorbel_testosteron(name) AS testosteron
  FROM long_names ORDER BY 1;

-- Called from functions in SQL and PL/pgSQL, whose answers outlive the calls inside them.
CREATE FUNCTION salutation(name text) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT CASE quorbel($1) WHEN 'w' THEN 'Dear Ms ' WHEN 'm' THEN 'Dear Mr ' ELSE 'Dear ' END || $1 $$;
CREATE FUNCTION gender(name text) RETURNS text LANGUAGE plpgsql IMMUTABLE
  AS $$ BEGIN RETURN quorbel(name, 'male,female'); END $$;
SELECT salutation(name), gender(name)
  FROM (VALUES ('Kirsten'), ('Björn'), ('Alex'), ('Anna')) AS names (name);

-- Other argument types and counts are no function of the extension: the server's own error.
SELECT quorbel(42);
SELECT quorbel('Anna'::bytea);
SELECT quorbel('Anna', 'a', 'b');
SELECT quorbel_oestrogen('Anna', 'a,b');
