-- SPDX-License-Identifier: MIT
-- DROP EXTENSION: refused while the index and the generated column use the functions; with
-- CASCADE it takes them along and leaves no function behind.
\set VERBOSITY terse
DROP EXTENSION quorbel;
DROP EXTENSION quorbel CASCADE;
SELECT count(*) AS "functions left" FROM pg_proc WHERE proname LIKE 'quorbel%';
SELECT count(*) AS "extensions left" FROM pg_extension WHERE extname = 'quorbel';
SELECT indexname FROM pg_indexes WHERE tablename = 'people' ORDER BY 1;
SELECT attname FROM pg_attribute WHERE attrelid = 'people'::regclass AND attnum > 0
   AND NOT attisdropped ORDER BY attnum;

-- And it can be created again.
CREATE EXTENSION quorbel;
SELECT quorbel('Kirsten');
DROP EXTENSION quorbel;
