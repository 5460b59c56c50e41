-- Grouping and aggregates: groups, NULL values, HAVING, TOP, the one grouped row and the errors.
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
SELECT b, COUNT(*), COUNT(c), SUM(a), MIN(c), MAX(c), AVG(a) FROM t GROUP BY b;
--> 	1	1	4	-2	-2	4
--> x	3	2	5	1.5	1.5	1.6666666666666667
--> y	1	1	2	2.5	2.5	2
--> #ok 3
SELECT b, AVG(d), AVG(n), SUM(n) FROM t GROUP BY b ORDER BY b DESC;
--> y	2020-01-03	2.5	2.5
--> x	2020-01-01	1.25	2.5
--> 	2020-01-02	0.01	0.01
--> #ok 3
SELECT COUNT(*), SUM(c), AVG(c), MIN(b), MAX(b) FROM t;
--> 5	3.5	0.875	x	y
--> #ok 1
SELECT SUM(a) * 2 + 1, MAX(b), COUNT(a) FROM t WHERE a > 100;
--> 		0
--> #ok 1
SELECT b, COUNT(*) AS n FROM t GROUP BY b HAVING COUNT(*) > 1;
--> x	3
--> #ok 1
SELECT b, SUM(a) AS s FROM t GROUP BY b HAVING s >= 2 ORDER BY s DESC;
--> x	5
--> 	4
--> y	2
--> #ok 3
SELECT b, RUNSUM(a), STDDEV(a) FROM t GROUP BY b;
--> 	4	0
--> x	9	1.1547005383792515
--> y	11	0
--> #ok 3
SELECT COUNT(*) FROM t GROUP BY b;
--> 3
--> 1
--> 1
--> #ok 3
SELECT b, COUNT(*) FROM t GROUP BY b ORDER BY 2 DESC, 1 TOP 2;
--> x	3
--> 	1
--> #ok 2
SELECT b, MAX(a) - MIN(a) AS spread FROM t GROUP BY 1 TOP 2;
--> 	0
--> x	2
--> #ok 2
SELECT UPPER(b) AS u, COUNT(*) FROM t GROUP BY u;
--> 	1
--> X	3
--> Y	1
--> #ok 3
SELECT a, COUNT(*) FROM t;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SQL statement at line 61, column 8
SELECT a FROM t HAVING a > 1;
--> #error TARNIX Engine Error # 11949 SQL parsing error - A GROUP BY clause must exist in order to use the HAVING clause in SQL statement at line 63, column 26
SELECT b FROM t GROUP BY b HAVING a > 1;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expression in HAVING clause not found in source columns in SQL statement at line 65, column 35
SELECT m, COUNT(*) FROM t GROUP BY m;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Invalid GROUP BY BLOB column name in SQL statement at line 67, column 36
SELECT m, COUNT(*) FROM t GROUP BY 1;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Invalid GROUP BY BLOB column number in SQL statement at line 69, column 36
SELECT b FROM t GROUP BY 3;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected column number but instead found 3 in SQL statement at line 71, column 26
