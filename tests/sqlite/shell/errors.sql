-- SPDX-License-Identifier: MIT
-- A wrong argument count is SQLite's own error; the shell goes on, and exits with 1 at the end.
.load @MODULE@
SELECT quorbel();
SELECT quorbel('Anna', 'a,b,c', 'x');
SELECT quorbel_oestrogen();
SELECT quorbel_testosteron('Otto', 'x');
SELECT quorbel('Anna'), quorbel_oestrogen('Anna');
