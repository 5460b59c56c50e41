-- EXPORT TABLE and IMPORT TABLE: a table written as delimited text and read back, with the
-- statement's options; an import that fails keeps nothing of its file.
CREATE TABLE s (id INTEGER NOT NULL, name VARCHAR(16), born DATE, at TIME, amount DECIMAL(10,2),
  ok BOOLEAN, note MEMO, PRIMARY KEY (id));
--> #ok 0
INSERT INTO s VALUES (1, 'a,b', '2024-02-29', '13:05:00', 12.5, TRUE, 'say "hi"; bye');
--> #ok 1
INSERT INTO s VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL);
--> #ok 1
INSERT INTO s VALUES (3, 'Zoë ßtraße', '1999-12-31', '00:00:01', -0.5, FALSE, 'x');
--> #ok 1
EXPORT TABLE s TO 's.txt' DELIMITER ';' WITH HEADERS DATE 'dd/mm/yyyy' TIME 'hh:nn:ss' DECIMAL ',';
--> #ok 3
CREATE TABLE t (id INTEGER NOT NULL, name VARCHAR(16), born DATE, at TIME, amount DECIMAL(10,2),
  ok BOOLEAN, note MEMO, PRIMARY KEY (id));
--> #ok 0
IMPORT TABLE t FROM 's.txt' DELIMITER ';' WITH HEADERS DATE 'dd/mm/yyyy' TIME 'hh:nn:ss' DECIMAL ',';
--> #ok 3
SELECT * FROM t;
--> 1	a,b	2024-02-29	13:05:00.000	12.5	TRUE	say "hi"; bye
--> 2						
--> 3	Zoë ßtraße	1999-12-31	00:00:01.000	-0.5	FALSE	x
--> #ok 3
EXPORT TABLE s TO 'names.txt' DELIMITER #9 COLUMNS (name, id);
--> #ok 3
CREATE TABLE u (id INTEGER, name VARCHAR(16));
--> #ok 0
IMPORT TABLE u FROM 'names.txt' DELIMITER #9 COLUMNS (name, id);
--> #ok 3
SELECT * FROM u;
--> 1	a,b
--> 2	
--> 3	Zoë ßtraße
--> #ok 3
CREATE TABLE v (id INTEGER, name VARCHAR(16));
--> #ok 0
INSERT INTO v VALUES (4, 'four');
--> #ok 1
INSERT INTO v VALUES (5, 'five');
--> #ok 1
INSERT INTO v VALUES (1, 'one again');
--> #ok 1
EXPORT TABLE v TO 'v.txt';
--> #ok 3
IMPORT TABLE t FROM 'v.txt' COLUMNS (id, name);
--> #error TARNIX Engine Error # 11309 An error occurred during the import into the table 't' - line 3: Duplicate key found in the index 'Primary' of the table 't'
SELECT COUNT(*) FROM t;
--> 3
--> #ok 1
IMPORT TABLE u FROM 's.txt' DELIMITER ';' WITH HEADERS;
--> #error TARNIX Engine Error # 11309 An error occurred during the import into the table 'u' - line 1: the column 'born' is no field of the table
SELECT COUNT(*) FROM u;
--> 3
--> #ok 1
IMPORT TABLE u FROM 's.txt' DELIMITER ';' COLUMNS (id, name);
--> #error TARNIX Engine Error # 11309 An error occurred during the import into the table 'u' - line 1: 7 values for 2 columns
EXPORT TABLE s TO 'x.txt' COLUMNS (nope);
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'nope' specified for the table 's'
EXPORT TABLE s TO 'x.txt' DELIMITER '"';
--> #error TARNIX Engine Error # 11310 An error occurred during the export from the table 's' - the delimiter and the quote must differ
IMPORT TABLE IF EXISTS nowhere FROM 'x.txt';
--> #ok 0
EXPORT TABLE nowhere TO 'x.txt';
--> #error TARNIX Engine Error # 11010 Table or backup file 'nowhere' does not exist
