-- DELETE and UPDATE with IN sub-queries: each sub-query runs once, before any row changes,
-- so it sees the table as it was; a NULL value is in none.
CREATE TABLE t (k INTEGER, a INTEGER, s VARCHAR(5));
--> #ok 0
CREATE INDEX ia ON t (a);
--> #ok 0
INSERT INTO t VALUES (1, 5, 'p');
--> #ok 1
INSERT INTO t VALUES (2, 7, 'q');
--> #ok 1
INSERT INTO t VALUES (3, NULL, 'r');
--> #ok 1
INSERT INTO t VALUES (4, 9, NULL);
--> #ok 1
INSERT INTO t VALUES (5, 3, 's');
--> #ok 1
DELETE FROM t WHERE a IN (SELECT a FROM t WHERE k > 3);
--> #ok 2
SELECT k FROM t;
--> 1
--> 2
--> 3
--> #ok 3
UPDATE t SET s = 'x' WHERE a IN (SELECT a + 2 FROM t);
--> #ok 1
SELECT k, s FROM t;
--> 1	p
--> 2	x
--> 3	r
--> #ok 3
DELETE FROM t WHERE a NOT IN (SELECT k + 4 FROM t WHERE s <> 'x');
--> #ok 1
SELECT k FROM t;
--> 1
--> 2
--> #ok 2
DELETE FROM t WHERE 5 IN (SELECT a FROM t);
--> #ok 2
SELECT COUNT(*) FROM t;
--> 0
--> #ok 1
