-- SELECT DISTINCT: rows equal in every selected column, NULL included, appear once.
CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT, d DATE, m MEMO, n DECIMAL(10,2));
--> #ok 0
INSERT INTO t VALUES (1, 'x', 1.5, '2020-01-01', 'memo', 1.25);
--> #ok 1
INSERT INTO t VALUES (2, 'y', 2.5, '2020-01-03', NULL, 2.50);
--> #ok 1
INSERT INTO t VALUES (3, 'x', NULL, NULL, NULL, NULL);
--> #ok 1
INSERT INTO t VALUES (4, NULL, -2, '2020-01-02', NULL, 0.01);
--> #ok 1
INSERT INTO t VALUES (1, 'x', 1.5, '2020-01-01', NULL, 1.25);
--> #ok 1
SELECT DISTINCT b FROM t;
--> x
--> y
-->
--> #ok 3
SELECT DISTINCT a, b FROM t;
--> 1	x
--> 2	y
--> 3	x
--> 4	
--> #ok 4
SELECT DISTINCT a, b FROM t ORDER BY a DESC TOP 2;
--> 4	
--> 3	x
--> #ok 2
SELECT DISTINCT c FROM t WHERE a < 4;
--> 1.5
--> 2.5
-->
--> #ok 3
SELECT DISTINCT a, m FROM t;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Invalid DISTINCT BLOB column in SQL statement at line 34, column 20
SELECT DISTINCT b, COUNT(*) FROM t GROUP BY b;
--> 	1
--> x	3
--> y	1
--> #ok 3
SELECT DISTINCT b FROM t WHERE a > 1 ORDER BY b DESC;
--> y
--> x
-->
--> #ok 3
SELECT DISTINCT a + 0 AS k FROM t ORDER BY k;
--> 1
--> 2
--> 3
--> 4
--> #ok 4
