-- INSERT ... SELECT: the source's result columns in order are the values, converted to
-- their target columns; a failing row keeps the portions committed before it.
CREATE TABLE s (id INTEGER, name VARCHAR(10), amount DECIMAL(10,2), note MEMO, PRIMARY KEY (id));
--> #ok 0
INSERT INTO s VALUES (1, 'one', 1.5, 'first note');
--> #ok 1
INSERT INTO s VALUES (2, '22', NULL, NULL);
--> #ok 1
INSERT INTO s VALUES (3, 'three', 3, 'third');
--> #ok 1
CREATE TABLE d (id INTEGER NOT NULL, label VARCHAR(3), num INTEGER, text MEMO, PRIMARY KEY (id));
--> #ok 0
INSERT INTO d SELECT * FROM s WHERE id > 10;
--> #ok 0
INSERT INTO d (*) SELECT id, name, id * 10, note FROM s;
--> #ok 3
SELECT * FROM d;
--> 1	one	10	first note
--> 2	22	20	
--> 3	thr	30	third
--> #ok 3
INSERT INTO d (id, label) SELECT id + 10 FROM s;
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns must match match the number of values in SQL statement at line 22, column 20
INSERT INTO d (id) SELECT id + 10, name FROM s;
--> #error TARNIX Engine Error # 11949 SQL parsing error - The number of columns must match match the number of values in SQL statement at line 24, column 16
INSERT INTO d (id, nope) SELECT id, name FROM s;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Only columns from the table being updated can be assigned a value in SQL statement at line 26, column 20
INSERT INTO d (id, num) SELECT id + 20, name FROM s WHERE id = 2;
--> #ok 1
INSERT INTO d (id, num) SELECT id + 30, name FROM s;
--> #error TARNIX Engine Error # 11950 SQL execution error - Internal error: type mismatch between column num and constant value num in INSERT statement
INSERT INTO d (label) SELECT name FROM s;
--> #error TARNIX Engine Error # 9732 A value must be provided for the field 'id' in the table 'd'
INSERT INTO d (id, label, text) SELECT id + 100, note, name FROM s ORDER BY 1 DESC;
--> #ok 3
SELECT * FROM d;
--> 1	one	10	first note
--> 2	22	20	
--> 3	thr	30	third
--> 22		22	
--> 101	fir		one
--> 102			22
--> 103	thi		three
--> #ok 7
INSERT INTO d (id) VALUES (303);
--> #ok 1
INSERT INTO d (id, num) SELECT id + 300, num FROM d WHERE id < 100 ORDER BY 1 COMMIT INTERVAL 2;
--> #error TARNIX Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'd'
SELECT id, num FROM d WHERE id > 300;
--> 301	10
--> 302	20
--> 303	
--> #ok 3
INSERT INTO d SELECT id + 1000, label, num, text FROM d COMMIT FLUSH;
--> #ok 10
SELECT COUNT(*) FROM d;
--> 20
--> #ok 1
