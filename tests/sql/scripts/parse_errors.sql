-- Errors carry the line and column where the text went wrong, counted through the whole
-- script, and leave the database as it was.
CREATE TABLE e (x INTEGER);
--> #ok 0
SELECT * FROM e
  WHERE x = ;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Missing expression in SELECT SQL statement at line 6, column 13
SELECT * FROM e WHERE x = 'a' + ;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Missing expression in SELECT SQL statement at line 8, column 33
CREATE TABLE f (x NOSUCHTYPE);
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected SQL data type but instead found NOSUCHTYPE in CREATE TABLE SQL statement at line 10, column 19
SELECT * FROM f;
--> #error TARNIX Engine Error # 11010 Table or backup file 'f' does not exist
INSERT INTO e VALUES (1) garbage;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected end of statement but instead found garbage in INSERT SQL statement at line 14, column 26
SELECT COUNT(*) FROM e;
--> 0
--> #ok 1
BOGUS STATEMENT;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found BOGUS in SQL statement at line 19, column 1
SELECT 'unterminated FROM e;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Missing ' in SQL statement at line 21, column 29
