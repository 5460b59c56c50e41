-- IN sub-queries whose column has an index: the sub-query then reads the table itself in
-- that index's order, and each outer value is looked up in the selected column.
CREATE TABLE t (k INTEGER, a INTEGER, s VARCHAR(5));
--> #ok 0
INSERT INTO t VALUES (1, 5, 'p');
--> #ok 1
INSERT INTO t VALUES (2, 7, 'q');
--> #ok 1
INSERT INTO t VALUES (3, NULL, NULL);
--> #ok 1
CREATE INDEX ia ON t (a);
--> #ok 0
CREATE INDEX isx ON t (s);
--> #ok 0
SELECT k FROM t WHERE 7 IN (SELECT a FROM t);
--> 1
--> 2
--> 3
--> #ok 3
SELECT k FROM t WHERE a IN (SELECT a FROM t WHERE k > 1);
--> 2
--> #ok 1
SELECT k FROM t WHERE a NOT IN (SELECT a FROM t WHERE a < 6);
--> 2
--> 3
--> #ok 2
SELECT k FROM t WHERE 'q' IN (SELECT s FROM t WHERE k = 1);
--> #ok 0
SELECT k FROM t WHERE s IN (SELECT s FROM t);
--> 1
--> 2
--> #ok 2
-- A sub-query whose condition names no column and fails has no row.
SELECT k FROM t WHERE 'q' NOT IN (SELECT s FROM t WHERE 1 = 0);
--> 1
--> 2
--> 3
--> #ok 3
SELECT k FROM t WHERE a IN (SELECT a FROM t WHERE NOT (NULL IS NULL));
--> #ok 0
