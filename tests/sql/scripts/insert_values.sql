-- INSERT ... VALUES: column lists, "*", defaults, conversions and the refusals, each of which
-- leaves no row behind.
CREATE TABLE p (id INTEGER NOT NULL, name VARCHAR(5) DEFAULT 'none', born DATE,
  flag BOOLEAN, amount DECIMAL(10,2), memo MEMO, PRIMARY KEY (id));
--> #ok 0
INSERT INTO p (id) VALUES (1);
--> #ok 1
INSERT INTO p (*) VALUES (2, 'two', '2024-02-29', TRUE, 12.5, 'a long note');
--> #ok 1
INSERT INTO p VALUES (3, 'toolongname', NULL, FALSE, '7', NULL);
--> #ok 1
INSERT INTO p (id, flag) VALUES (4 + 1, 1 = 1);
--> #ok 1
INSERT INTO p (name) VALUES ('x');
--> #error TARNIX Engine Error # 9732 A value must be provided for the field 'id' in the table 'p'
INSERT INTO p (id) VALUES (1);
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'p'
INSERT INTO p (id, name) VALUES (6);
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns must match match the number of values in SQL statement at line 18, column 20
INSERT INTO p (id) VALUES (7, 'x');
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns must match match the number of values in SQL statement at line 20, column 16
INSERT INTO p (nope) VALUES (8);
--> #error TARNIX Engine Error # 11949 SQL parsing error - Only columns from the table being updated can be assigned a value in SQL statement at line 22, column 16
INSERT INTO p (id, born) VALUES (9, 'not a date');
--> #error TARNIX Engine Error # 11950 SQL execution error - Internal error: type mismatch between column born and constant value born in INSERT statement
INSERT INTO p (id) VALUES ('ten');
--> #error TARNIX Engine Error # 11950 SQL execution error - Internal error: type mismatch between column id and constant value id in INSERT statement
INSERT INTO nowhere VALUES (1);
--> #error TARNIX Engine Error # 11010 Table or backup file 'nowhere' does not exist
SELECT * FROM p;
--> 1	none				
--> 2	two	2024-02-29	TRUE	12.5	a long note
--> 3	toolo		FALSE	7	
--> 5	none		TRUE		
--> #ok 4
