-- CREATE INDEX and DROP INDEX on a table that already holds rows; VERIFY TABLE after each.
CREATE TABLE i (k INTEGER, s VARCHAR(10));
--> #ok 0
INSERT INTO i VALUES (3, 'Cherry');
--> #ok 1
INSERT INTO i VALUES (1, 'apple');
--> #ok 1
INSERT INTO i VALUES (2, 'Banana');
--> #ok 1
INSERT INTO i VALUES (2, 'banana');
--> #ok 1
INSERT INTO i VALUES (NULL, 'date');
--> #ok 1
CREATE INDEX byK ON i (k);
--> #ok 0
VERIFY TABLE i;
--> #ok 0
CREATE INDEX byK ON i (s);
--> #error TARNIX Engine Error # 10027 The secondary index 'byK' already exists for the table 'i'
CREATE INDEX IF NOT EXISTS byK ON i (s);
--> #ok 0
CREATE UNIQUE INDEX uK ON i (k);
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'uK' of the table 'i'
CREATE UNIQUE NOCASE INDEX uS ON i (s);
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'uS' of the table 'i'
CREATE NOCASE INDEX byS ON i (s DESC);
--> #ok 0
CREATE INDEX byZ ON i (z);
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'z' specified for the table 'i'
VERIFY TABLE i;
--> #ok 0
SELECT MIN(k) FROM i;
--> 1
--> #ok 1
SELECT MAX(s) FROM i;
--> date
--> #ok 1
SELECT s FROM i WHERE k = 2;
--> Banana
--> banana
--> #ok 2
DROP INDEX i.byK;
--> #ok 0
DROP INDEX i.byK;
--> #error TARNIX Engine Error # 10022 Invalid secondary index name 'byK' specified for the table 'i'
VERIFY TABLE i;
--> #ok 0
SELECT s FROM i WHERE k = 2;
--> Banana
--> banana
--> #ok 2
INSERT INTO i VALUES (4, 'elder');
--> #ok 1
SELECT COUNT(*) FROM i;
--> 6
--> #ok 1
VERIFY TABLE i;
--> #ok 0
VERIFY TABLE nowhere;
--> #error TARNIX Engine Error # 11010 Table or backup file 'nowhere' does not exist
