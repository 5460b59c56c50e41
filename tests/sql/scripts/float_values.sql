-- Float results: a zero is one value whatever its sign, so -0 and 0 are one row in
-- DISTINCT and one group.
CREATE TABLE t (d FLOAT);
--> #ok 0
INSERT INTO t VALUES (-2.5);
--> #ok 1
INSERT INTO t VALUES (3);
--> #ok 1
INSERT INTO t VALUES (-0.0);
--> #ok 1
SELECT DISTINCT d * 0 FROM t;
--> 0
--> #ok 1
SELECT d * 0, COUNT(*) FROM t GROUP BY 1;
--> 0	3
--> #ok 1
SELECT COUNT(*) FROM t WHERE d = 0;
--> 1
--> #ok 1
SELECT -d FROM t WHERE d > -1 AND d < 1;
--> 0
--> #ok 1
