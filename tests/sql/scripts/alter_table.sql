-- ALTER TABLE: columns added, dropped and redefined, keys, options, and the input it refuses
-- (each refusal leaves the table as it was).
CREATE TABLE t (id INTEGER, name VARCHAR(10), PRIMARY KEY (id));
--> #ok 0
INSERT INTO t VALUES (1, 'one');
--> #ok 1
INSERT INTO t VALUES (2, '22');
--> #ok 1
ALTER TABLE t ADD grade INTEGER DEFAULT 5 AT 2, ADD note VARCHAR(4);
--> #ok 0
SELECT * FROM t;
--> 1	5	one	
--> 2	5	22	
--> #ok 2
ALTER TABLE t REDEFINE name label VARCHAR(20), DROP note;
--> #ok 0
SELECT id, label FROM t ORDER BY label;
--> 2	22
--> 1	one
--> #ok 2
ALTER TABLE t REDEFINE grade VARCHAR(3);
--> #ok 0
SELECT grade FROM t WHERE grade = '5';
--> 5
--> 5
--> #ok 2
ALTER TABLE t REDEFINE label INTEGER;
--> #error TARNIX Engine Error # 10000 Invalid field definition specified for the field 'label' in the table 't'
ALTER TABLE t REDEFINE label VARCHAR(2);
--> #error TARNIX Engine Error # 10000 Invalid field definition specified for the field 'label' in the table 't'
SELECT * FROM t;
--> 1	5	one
--> 2	5	22
--> #ok 2
ALTER TABLE t ADD rank INTEGER NOT NULL;
--> #error TARNIX Engine Error # 9732 A value must be provided for the field 'rank' in the table 't'
ALTER TABLE t ADD rank INTEGER NOT NULL DEFAULT 1, DROP rank;
--> #ok 0
ALTER TABLE t ADD id INTEGER;
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'id' specified for the table 't'
ALTER TABLE t DROP missing;
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'missing' specified for the table 't'
ALTER TABLE t REDEFINE grade label VARCHAR(3);
--> #error TARNIX Engine Error # 10038 Invalid or duplicate field name 'label' specified for the table 't'
ALTER TABLE t DROP id;
--> #error TARNIX Engine Error # 12292 Invalid field 'id' specified for the index 'Primary' in the table 't'
ALTER TABLE t ADD PRIMARY KEY (label);
--> #error TARNIX Engine Error # 9993 A primary index is already defined for the table 't' and cannot be added again
ALTER TABLE t ADD code VARCHAR(2) UNIQUE;
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'code' of the table 't'
ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (label) DESCRIPTION 'by label' NOBACKUP;
--> #ok 0
SELECT id FROM t;
--> 1
--> 2
--> #ok 2
INSERT INTO t VALUES (3, '7', 'one');
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 't'
ALTER TABLE t DROP id, DROP grade;
--> #ok 0
ALTER TABLE t DROP label;
--> #error TARNIX Engine Error # 12292 Invalid field 'label' specified for the index 'Primary' in the table 't'
ALTER TABLE t DROP PRIMARY KEY, DROP label;
--> #error TARNIX Engine Error # 9492 Maximum or minimum limits on number of fields exceeded in the table 't'
SELECT * FROM t;
--> 22
--> one
--> #ok 2
ALTER TABLE IF EXISTS nosuch ADD x INTEGER;
--> #ok 0
ALTER TABLE nosuch ADD x INTEGER;
--> #error TARNIX Engine Error # 11010 Table or backup file 'nosuch' does not exist
UPGRADE TABLE t;
--> #ok 0
