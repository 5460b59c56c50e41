-- The table and transaction statements with their messages (ALTER TABLE in depth: alter_table).
CREATE TABLE a (x INTEGER, y VARCHAR(4) UNIQUE) DESCRIPTION 'first';
--> #ok 0
CREATE TABLE a (x INTEGER);
--> #error TARNIX Engine Error # 13060 The table 'a' already exists
CREATE TABLE IF NOT EXISTS a (x INTEGER);
--> #ok 0
CREATE TABLE bad (x INTEGER, x INTEGER);
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'x' specified for the table 'bad'
CREATE TABLE bad2 (x INTEGER, PRIMARY KEY (z));
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'z' specified for the table 'bad2'
SELECT * FROM bad;
--> #error TARNIX Engine Error # 11010 Table or backup file 'bad' does not exist
INSERT INTO a VALUES (1, 'p');
--> #ok 1
INSERT INTO a VALUES (2, 'p');
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'y' of the table 'a'
INSERT INTO a VALUES (3, 'q');
--> #ok 1
RENAME TABLE a TO b;
--> #ok 0
SELECT * FROM a;
--> #error TARNIX Engine Error # 11010 Table or backup file 'a' does not exist
SELECT * FROM b;
--> 1	p
--> 3	q
--> #ok 2
EMPTY TABLE b;
--> #ok 0
SELECT COUNT(*) FROM b;
--> 0
--> #ok 1
DROP TABLE b;
--> #ok 0
DROP TABLE b;
--> #error TARNIX Engine Error # 11010 Table or backup file 'b' does not exist
DROP TABLE IF EXISTS b;
--> #ok 0
START TRANSACTION;
--> #ok 0
START TRANSACTION;
--> #error TARNIX Engine Error # 11950 SQL execution error - Transaction already in progress for db database
COMMIT;
--> #ok 0
COMMIT;
--> #error TARNIX Engine Error # 11950 SQL execution error - No transaction in progress for db database
ROLLBACK;
--> #error TARNIX Engine Error # 11950 SQL execution error - No transaction in progress for db database
CREATE TABLE c (x INTEGER);
--> #ok 0
START TRANSACTION WITH (c);
--> #ok 0
INSERT INTO c VALUES (1);
--> #ok 1
ROLLBACK;
--> #ok 0
SELECT COUNT(*) FROM c;
--> 0
--> #ok 1
START TRANSACTION;
--> #ok 0
INSERT INTO c VALUES (2);
--> #ok 1
COMMIT FLUSH;
--> #ok 0
SELECT * FROM c;
--> 2
--> #ok 1
ALTER TABLE c ADD z INTEGER;
--> #ok 0
SELECT * FROM c;
--> 2	
--> #ok 1
ALTER TABLE c DROP z;
--> #ok 0
ALTER TABLE c DROP nothing;
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'nothing' specified for the table 'c'
OPTIMIZE TABLE c;
--> #ok 0
REPAIR TABLE c FORCEINDEXREBUILD;
--> #ok 0
SELECT * FROM c;
--> 2
--> #ok 1
UPGRADE TABLE c;
--> #ok 0
EXPORT TABLE c TO 'c.txt';
--> #ok 1
IMPORT TABLE c FROM 'missing.txt';
--> #error TARNIX Engine Error # 11309 An error occurred during the import into the table 'c' - the file 'missing.txt' cannot be opened: No such file or directory
-- Rows changed inside a transaction are seen by the statements after them and stay until
-- the end of the transaction decides.
START TRANSACTION;
--> #ok 0
INSERT INTO c VALUES (3);
--> #ok 1
SELECT COUNT(*) FROM c;
--> 2
--> #ok 1
ROLLBACK;
--> #ok 0
SELECT * FROM c;
--> 2
--> #ok 1
START TRANSACTION;
--> #ok 0
INSERT INTO c VALUES (4);
--> #ok 1
SELECT * FROM c;
--> 2
--> 4
--> #ok 2
COMMIT;
--> #ok 0
SELECT * FROM c;
--> 2
--> 4
--> #ok 2

