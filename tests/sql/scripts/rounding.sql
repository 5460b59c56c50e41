-- ROUND and TRUNC of floats go by the number as it reads: 1.025 rounds up to 1.03 although
-- its binary neighbour lies just below; halves round away from zero.
CREATE TABLE t (d FLOAT);
--> #ok 0
INSERT INTO t VALUES (1.025);
--> #ok 1
INSERT INTO t VALUES (-2.5);
--> #ok 1
INSERT INTO t VALUES (9.995);
--> #ok 1
INSERT INTO t VALUES (-0.004);
--> #ok 1
SELECT d, ROUND(d), ROUND(d, 1), ROUND(d TO 2), TRUNC(d, 2) FROM t;
--> 1.025	1	1	1.03	1.02
--> -2.5	-3	-2.5	-2.5	-2.5
--> 9.995	10	10	10	9.99
--> -0.004	0	0	0	0
--> #ok 4
