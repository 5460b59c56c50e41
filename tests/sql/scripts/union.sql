-- UNION and UNION ALL: members add their rows, converted to the first query's columns.
CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT);
--> #ok 0
INSERT INTO t VALUES (1, 'x', 1.5);
--> #ok 1
INSERT INTO t VALUES (2, 'y', 2.5);
--> #ok 1
INSERT INTO t VALUES (2, 'y', 2.5);
--> #ok 1
CREATE TABLE u (k INTEGER, s VARCHAR(20));
--> #ok 0
INSERT INTO u VALUES (2, 'y');
--> #ok 1
INSERT INTO u VALUES (3, 'z');
--> #ok 1
SELECT a, b FROM t UNION ALL SELECT k, s FROM u;
--> 1	x
--> 2	y
--> 2	y
--> 2	y
--> 3	z
--> #ok 5
SELECT a, b FROM t UNION SELECT k, s FROM u;
--> 1	x
--> 2	y
--> 3	z
--> #ok 3
SELECT a, b FROM t UNION SELECT k, s FROM u WHERE k > 2 ORDER BY 1 DESC;
--> 3	z
--> 2	y
--> 1	x
--> #ok 3
SELECT c FROM t UNION ALL SELECT k FROM u;
--> 1.5
--> 2.5
--> 2.5
--> 2
--> 3
--> #ok 5
SELECT a FROM t UNION SELECT k, s FROM u;
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match in SQL statement at line 40, column 30
SELECT a FROM t INTERSECT SELECT k FROM u;
--> 2
--> #ok 1
SELECT a, b FROM t UNION ALL SELECT k, s FROM u UNION SELECT 9, 'n' FROM u;
--> 1	x
--> 2	y
--> 3	z
--> 9	n
--> #ok 4
-- The chain binds from the left: a UNION ALL after the last UNION adds all its rows.
SELECT a FROM t UNION SELECT k FROM u UNION ALL SELECT k FROM u;
--> 1
--> 2
--> 3
--> 2
--> 3
--> #ok 5
SELECT a FROM t UNION ALL SELECT k FROM u UNION SELECT k FROM u;
--> 1
--> 2
--> 3
--> #ok 3
