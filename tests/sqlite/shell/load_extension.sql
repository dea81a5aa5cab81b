-- SPDX-License-Identifier: MIT
-- Loaded with load_extension() into a UTF-16 database: SQLite hands the text over as UTF-8.
PRAGMA encoding = 'UTF-16le';
SELECT load_extension('@MODULE@');
CREATE TABLE names(name TEXT);
INSERT INTO names VALUES ('Kirsten'), ('Björn'), ('Jörg'), ('Zoë'), ('Ελένη'), ('Мария');
SELECT name, hex(name), quorbel(name), quorbel(name, 'männlich,weiblich,sächlich'),
  quorbel_oestrogen(name), quorbel_testosteron(name)
  FROM names;
