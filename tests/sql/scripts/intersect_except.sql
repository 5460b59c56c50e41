-- INTERSECT and EXCEPT, with and without ALL, alone and in chains with UNION.
CREATE TABLE t (a INTEGER, b VARCHAR(10));
--> #ok 0
INSERT INTO t VALUES (1, 'x');
--> #ok 1
INSERT INTO t VALUES (1, 'x');
--> #ok 1
INSERT INTO t VALUES (1, 'x');
--> #ok 1
INSERT INTO t VALUES (2, 'y');
--> #ok 1
INSERT INTO t VALUES (2, 'y');
--> #ok 1
INSERT INTO t VALUES (NULL, 'n');
--> #ok 1
CREATE TABLE u (k FLOAT, s VARCHAR(20));
--> #ok 0
INSERT INTO u VALUES (1, 'x');
--> #ok 1
INSERT INTO u VALUES (1, 'x');
--> #ok 1
INSERT INTO u VALUES (2, 'y');
--> #ok 1
INSERT INTO u VALUES (3, 'z');
--> #ok 1
INSERT INTO u VALUES (NULL, 'n');
--> #ok 1
-- Without ALL each value once; NULL matches NULL.
SELECT a, b FROM t INTERSECT SELECT k, s FROM u;
--> 1	x
--> 2	y
--> 	n
--> #ok 3
SELECT a, b FROM t INTERSECT DISTINCT SELECT k, s FROM u WHERE k > 1;
--> 2	y
--> #ok 1
SELECT a, b FROM t EXCEPT SELECT k, s FROM u WHERE k > 1;
--> 1	x
--> 	n
--> #ok 2
SELECT k, s FROM u EXCEPT SELECT a, b FROM t;
--> 3	z
--> #ok 1
-- With ALL: min(m, n) copies, max(m - n, 0) copies.
SELECT a, b FROM t INTERSECT ALL SELECT k, s FROM u;
--> 1	x
--> 1	x
--> 2	y
--> 	n
--> #ok 4
SELECT a, b FROM t EXCEPT ALL SELECT k, s FROM u;
--> 1	x
--> 2	y
--> #ok 2
SELECT a FROM t EXCEPT ALL SELECT a FROM t;
--> #ok 0
-- Left to right: the UNION ALL rows take part in the INTERSECT; a distinct step dedups all before it.
SELECT a FROM t UNION ALL SELECT k FROM u INTERSECT SELECT k FROM u WHERE k < 3;
--> 1
--> 2
--> #ok 2
SELECT a FROM t EXCEPT ALL SELECT k FROM u UNION SELECT 7 FROM u;
--> 1
--> 2
--> 7
--> #ok 3
SELECT a FROM t INTERSECT ALL SELECT a FROM t EXCEPT ALL SELECT k FROM u UNION ALL SELECT 9 FROM u WHERE k = 3;
--> 1
--> 2
--> 9
--> #ok 3
-- ORDER BY and TOP belong to the whole chain.
SELECT a, b FROM t UNION SELECT k, s FROM u EXCEPT SELECT k, s FROM u WHERE k = 2 ORDER BY 2 DESC;
--> 3	z
--> 1	x
--> 	n
--> #ok 3
SELECT k FROM u UNION ALL SELECT a FROM t INTERSECT ALL SELECT a FROM t ORDER BY 1 TOP 3;
-->
--> 1
--> 1
--> #ok 3
SELECT a FROM t TOP 2 UNION ALL SELECT k FROM u;
--> 1
--> 1
--> #ok 2
-- A grouped first query is merged like any other.
SELECT a FROM t GROUP BY a UNION SELECT k FROM u;
-->
--> 1
--> 2
--> 3
--> #ok 4
SELECT a, COUNT(*) FROM t GROUP BY a INTERSECT SELECT k, 2 FROM u;
--> 2	2
--> #ok 1
SELECT COUNT(*) FROM t UNION ALL SELECT MAX(k) FROM u EXCEPT ALL SELECT 3 FROM u WHERE k = 3;
--> 6
--> #ok 1
-- A String column takes the longest member's text whole.
CREATE TABLE w (s VARCHAR(3), l VARCHAR(10));
--> #ok 0
INSERT INTO w VALUES ('abc', 'abcdef');
--> #ok 1
INSERT INTO w VALUES ('xyz', 'abc');
--> #ok 1
SELECT s FROM w UNION SELECT l FROM w;
--> abc
--> xyz
--> abcdef
--> #ok 3
SELECT s FROM w EXCEPT SELECT l FROM w;
--> xyz
--> #ok 1
-- The INTERSECT mark never shows.
SELECT * FROM t INTERSECT SELECT * FROM t;
--> 1	x
--> 2	y
--> 	n
--> #ok 3
-- Errors.
SELECT a FROM t INTERSECT SELECT k, s FROM u;
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match in SQL statement at line 122, column 34
SELECT a FROM t EXCEPT SELECT s FROM u;
--> #error TARNIX Engine Error # 11950 SQL execution error - Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation
CREATE TABLE m (id INTEGER, note MEMO);
--> #ok 0
INSERT INTO m VALUES (1, 'long');
--> #ok 1
INSERT INTO m VALUES (2, 'long');
--> #ok 1
INSERT INTO m VALUES (3, 'other');
--> #ok 1
SELECT note FROM m INTERSECT SELECT note FROM m;
--> #error TARNIX Engine Error # 11949 SQL parsing error - You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB columns in SQL statement at line 134, column 37
SELECT note FROM m INTERSECT ALL SELECT note FROM m WHERE id = 2;
--> long
--> #ok 1
SELECT note FROM m EXCEPT ALL SELECT note FROM m WHERE id > 1;
--> long
--> #ok 1
SELECT note FROM m UNION ALL SELECT note FROM m WHERE id = 3 INTERSECT ALL SELECT note FROM m WHERE id > 1;
--> long
--> other
--> #ok 2
