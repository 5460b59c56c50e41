-- UPDATE and DELETE find their rows as SELECT does: WHERE parts an index answers and those
-- checked row by row; the values see the row as it was; refusals name the column.
CREATE TABLE n (k INTEGER NOT NULL, v VARCHAR(8), w INTEGER, note MEMO, data BLOB, PRIMARY KEY (k));
--> #ok 0
CREATE INDEX byW ON n (w);
--> #ok 0
INSERT INTO n (k, v, w) VALUES (1, 'a', 10);
--> #ok 1
INSERT INTO n (k, v, w) VALUES (2, 'b', NULL);
--> #ok 1
INSERT INTO n (k, v, w) VALUES (3, 'c', 30);
--> #ok 1
INSERT INTO n (k, v, w) VALUES (4, 'd', 20);
--> #ok 1
INSERT INTO n (k, v, w) VALUES (5, 'e', 30);
--> #ok 1
UPDATE n SET * = 1;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Only columns from the table being updated can be assigned a value in SQL statement at line 17, column 14
UPDATE n SET m.k = 1;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Only columns from the table being updated can be assigned a value in SQL statement at line 19, column 14
UPDATE n SET n.nope = 1;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Only columns from the table being updated can be assigned a value in SQL statement at line 21, column 14
UPDATE n SET w = 'many' WHERE k = 1;
--> #error TARNIX Engine Error # 11950 SQL execution error - Internal error: type mismatch between column w and constant value w in UPDATE statement
UPDATE n SET k = NULL WHERE k = 2;
--> #error TARNIX Engine Error # 9732 A value must be provided for the field 'k' in the table 'n'
UPDATE n SET k = 5 WHERE k = 4;
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'n'
UPDATE n SET v = w, w = k WHERE k BETWEEN 2 AND 4;
--> #ok 3
SELECT k, v, w FROM n;
--> 1	a	10
--> 2		2
--> 3	30	3
--> 4	20	4
--> 5	e	30
--> #ok 5
UPDATE n SET k = k + 100 WHERE k < 4;
--> #ok 3
UPDATE n SET w = NULL, note = v || ' note', data = 'bytes' WHERE w >= 30 AND v <> 'c';
--> #ok 1
SELECT k, v, w, note, data FROM n;
--> 4	20	4		
--> 5	e		e note	6279746573
--> 101	a	10		
--> 102		2		
--> 103	30	3		
--> #ok 5
UPDATE n SET w = 0 WHERE 1 = 0;
--> #ok 0
DELETE FROM n WHERE k > 100 AND v IS NULL;
--> #ok 1
DELETE FROM n WHERE w = 4;
--> #ok 1
SELECT k, v, w FROM n;
--> 5	e	
--> 101	a	10
--> 103	30	3
--> #ok 3
START TRANSACTION;
--> #ok 0
DELETE FROM n;
--> #ok 3
SELECT COUNT(*) FROM n;
--> 0
--> #ok 1
ROLLBACK;
--> #ok 0
SELECT COUNT(*) FROM n;
--> 3
--> #ok 1
DELETE FROM n COMMIT INTERVAL 1 FLUSH;
--> #ok 3
SELECT COUNT(*) FROM n;
--> 0
--> #ok 1
-- A value of the field's own integer type goes in exactly, at the ends of its range too.
CREATE TABLE z (s SMALLINT, t SMALLINT, g LARGEINT, h LARGEINT, i INTEGER);
--> #ok 0
INSERT INTO z VALUES (-32768, 0, 9007199254740993, 0, -2147483647);
--> #ok 1
INSERT INTO z VALUES (32767, 0, -9007199254740993, 0, 2147483647);
--> #ok 1
UPDATE z SET t = s, h = g, i = i - 1 WHERE s < 0;
--> #ok 1
UPDATE z SET t = s, h = g + 1, i = i - 1 WHERE s > 0;
--> #ok 1
SELECT s, t, g, h, i FROM z;
--> -32768	-32768	9007199254740993	9007199254740993	-2147483648
--> 32767	32767	-9007199254740993	-9007199254740992	2147483646
--> #ok 2
