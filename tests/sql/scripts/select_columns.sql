-- Result columns: computed values, their names, TOP, WHERE and the preparation errors.
CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT);
--> #ok 0
INSERT INTO t VALUES (1, 'one', 1.5);
--> #ok 1
INSERT INTO t VALUES (2, 'two', 0.1);
--> #ok 1
INSERT INTO t VALUES (3, 'three', NULL);
--> #ok 1
INSERT INTO t VALUES (4, NULL, -2);
--> #ok 1
SELECT a + 1, a * 2 AS twice, b || '!', c FROM t;
--> 2	2	one!	1.5
--> 3	4	two!	0.1
--> 4	6	three!	
--> 5	8	!	-2
--> #ok 4
SELECT a, a, RecordID FROM t WHERE a > 2;
--> 3	3	3
--> 4	4	4
--> #ok 2
SELECT a, b FROM t ORDER BY a DESC TOP 2;
--> 4	
--> 3	three
--> #ok 2
SELECT * FROM t TOP 1;
--> 1	one	1.5
--> #ok 1
SELECT b FROM t WHERE b LIKE 't%' AND NOT a = 3;
--> two
--> #ok 1
SELECT a FROM t WHERE c IS NULL OR c < 0;
--> 3
--> 4
--> #ok 2
SELECT a FROM t WHERE 1 = 0;
--> #ok 0
SELECT a FROM t WHERE UPPER(b) = 'TWO';
--> 2
--> #ok 1
SELECT x FROM t;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected column name but instead found x in SQL statement at line 41, column 8
SELECT a FROM t ORDER BY 5;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected column number but instead found 5 in SQL statement at line 43, column 26
SELECT a FROM t ORDER BY nope;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected column name but instead found nope in SQL statement at line 45, column 26
SELECT a AS q FROM t ORDER BY q DESC;
--> 4
--> 3
--> 2
--> 1
--> #ok 4
SELECT a FROM nowhere;
--> #error TARNIX Engine Error # 11010 Table or backup file 'nowhere' does not exist
SELECT FROM t;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Missing FROM in SELECT SQL statement at line 55, column 14
SELECT a, COUNT(*) FROM t;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SQL statement at line 57, column 8
SELECT DISTINCT a FROM t;
--> 1
--> 2
--> 3
--> 4
--> #ok 4
SELECT a FROM t GROUP BY a;
--> 1
--> 2
--> 3
--> 4
--> #ok 4
-- SELECT ... INTO makes a lasting table of the result; an existing one is not overwritten.
SELECT a, b AS name INTO kept FROM t WHERE a > 2 ORDER BY a DESC;
--> 4	
--> 3	three
--> #ok 2
SELECT * FROM kept;
--> 4	
--> 3	three
--> #ok 2
SELECT a INTO kept FROM t;
--> #error TARNIX Engine Error # 13060 The table 'kept' already exists
