-- WHERE parts an index answers and those checked row by row give the same rows; COUNT(*),
-- MIN and MAX on an indexed column come from the index, blanks left out.
CREATE TABLE n (k INTEGER, v VARCHAR(8), w INTEGER, PRIMARY KEY (k));
--> #ok 0
CREATE INDEX byW ON n (w DESC);
--> #ok 0
INSERT INTO n VALUES (1, 'a', 10);
--> #ok 1
INSERT INTO n VALUES (2, 'b', NULL);
--> #ok 1
INSERT INTO n VALUES (3, 'c', 30);
--> #ok 1
INSERT INTO n VALUES (4, 'd', 20);
--> #ok 1
INSERT INTO n VALUES (5, 'e', 30);
--> #ok 1
SELECT v FROM n WHERE k BETWEEN 2 AND 4;
--> b
--> c
--> d
--> #ok 3
SELECT v FROM n WHERE k > 1 AND v <> 'c' AND w < 30;
--> d
--> #ok 1
SELECT v FROM n WHERE k IN (1, 5) OR w = 20;
--> a
--> d
--> e
--> #ok 3
SELECT v FROM n WHERE w IS NULL;
--> b
--> #ok 1
SELECT v FROM n WHERE NOT k = 3;
--> a
--> b
--> d
--> e
--> #ok 4
SELECT COUNT(*) FROM n;
--> 5
--> #ok 1
SELECT COUNT(*) AS many FROM n WHERE w >= 20;
--> 3
--> #ok 1
SELECT MIN(k), MAX(k) FROM n;
--> 1	5
--> #ok 1
SELECT MIN(w) FROM n;
--> 10
--> #ok 1
SELECT MAX(w) FROM n;
--> 30
--> #ok 1
SELECT MAX(w) FROM n WHERE k < 3;
--> 10
--> #ok 1
SELECT MIN(w) FROM n WHERE k = 2;
-->
--> #ok 1
SELECT MIN(v) FROM n;
--> a
--> #ok 1
SELECT COUNT(*) FROM n WHERE 1 = 0;
--> 0
--> #ok 1
