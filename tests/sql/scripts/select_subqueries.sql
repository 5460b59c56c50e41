-- IN sub-queries: run once, each outer value looked up in their result; a NULL value is in
-- none. A sub-query names one column and sees only its own tables.
CREATE TABLE t (a INTEGER, b VARCHAR(5));
--> #ok 0
CREATE TABLE u (x INTEGER, y VARCHAR(5));
--> #ok 0
INSERT INTO t VALUES (1, 'p');
--> #ok 1
INSERT INTO t VALUES (2, 'q');
--> #ok 1
INSERT INTO t VALUES (3, 'r');
--> #ok 1
INSERT INTO t VALUES (NULL, 's');
--> #ok 1
INSERT INTO u VALUES (2, 'q');
--> #ok 1
INSERT INTO u VALUES (3, 'zz');
--> #ok 1
INSERT INTO u VALUES (NULL, 'n');
--> #ok 1
SELECT b FROM t WHERE a IN (SELECT x FROM u);
--> q
--> r
--> #ok 2
SELECT b FROM t WHERE a NOT IN (SELECT x FROM u WHERE y <> 'zz');
--> p
--> r
--> s
--> #ok 3
SELECT b FROM t WHERE b IN (SELECT y FROM u) OR a = 1;
--> p
--> q
--> #ok 2
SELECT a FROM t WHERE a IN (SELECT x FROM u) ORDER BY a DESC;
--> 3
--> 2
--> #ok 2
SELECT b FROM t WHERE a IN (SELECT x FROM u WHERE x > 5);
--> #ok 0
SELECT b FROM t WHERE a IN (SELECT x, y FROM u);
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns in an IN sub-query cannot be more than 1 in SQL statement at line 40, column 39
SELECT b FROM t WHERE a IN (SELECT * FROM u);
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns in an IN sub-query cannot be more than 1 in SQL statement at line 42, column 36
SELECT b FROM t WHERE a IN (SELECT y FROM u);
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead found SELECT in SQL statement at line 44, column 29
SELECT b FROM t WHERE a IN (SELECT x FROM u WHERE x = a);
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected column name but instead found a in SQL statement at line 46, column 55
SELECT b FROM t WHERE a IN (SELECT x FROM nowhere);
--> #error TARNIX Engine Error # 11010 Table or backup file 'nowhere' does not exist
-- An index on the sub-query's column makes its result the table itself: the lookup goes by
-- that column, not by the table's first.
CREATE TABLE pairs (first INTEGER, second INTEGER);
--> #ok 0
INSERT INTO pairs VALUES (1, 3);
--> #ok 1
CREATE INDEX bysecond ON pairs (second);
--> #ok 0
SELECT a FROM t WHERE a IN (SELECT second FROM pairs);
--> 3
--> #ok 1
SELECT a FROM t WHERE a IN (SELECT first FROM pairs);
--> 1
--> #ok 1
