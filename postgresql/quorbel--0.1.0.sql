-- SPDX-License-Identifier: MIT
-- The functions of the extension quorbel, version 0.1.0.
\echo Use "CREATE EXTENSION quorbel" to load this file. \quit

CREATE FUNCTION quorbel(name text) RETURNS text
  AS 'MODULE_PATHNAME', 'quorbel_label'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION quorbel(text) IS 'the label of a first name: m (male), w (female) or n (neither)';

CREATE FUNCTION quorbel(name text, labels text) RETURNS text
  AS 'MODULE_PATHNAME', 'quorbel_label_from'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION quorbel(text, text) IS
  'the label of a first name from a comma-separated list for male, female and neither';

CREATE FUNCTION quorbel_oestrogen(name text) RETURNS integer
  AS 'MODULE_PATHNAME', 'quorbel_oestrogen'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION quorbel_oestrogen(text) IS 'the female score of a first name';

CREATE FUNCTION quorbel_testosteron(name text) RETURNS integer
  AS 'MODULE_PATHNAME', 'quorbel_testosteron'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION quorbel_testosteron(text) IS 'the male score of a first name';
