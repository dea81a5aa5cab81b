-- SPDX-License-Identifier: MIT
-- Trusted: the database's owner creates and drops the extension without being a superuser;
-- a role without CREATE on the database may not create it.
SET client_encoding = 'UTF8';
\set VERBOSITY terse
SELECT current_database() AS database \gset
CREATE ROLE regress_quorbel_owner;
CREATE ROLE regress_quorbel_guest;
ALTER DATABASE :"database" OWNER TO regress_quorbel_owner;

SET ROLE regress_quorbel_guest;
CREATE EXTENSION quorbel;
SET ROLE regress_quorbel_owner;
SELECT rolsuper AS superuser FROM pg_roles WHERE rolname = current_user;
CREATE EXTENSION quorbel;
SELECT extowner::regrole AS "extension owner" FROM pg_extension WHERE extname = 'quorbel';
SELECT quorbel('Kirsten'), quorbel('Björn', 'male,female');
SET ROLE regress_quorbel_guest;
SELECT quorbel('Anna') AS "anyone may call it";
DROP EXTENSION quorbel;
SET ROLE regress_quorbel_owner;
DROP EXTENSION quorbel;

RESET ROLE;
ALTER DATABASE :"database" OWNER TO CURRENT_USER;
DROP ROLE regress_quorbel_owner;
DROP ROLE regress_quorbel_guest;
