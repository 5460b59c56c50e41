-- UPDATE with a FROM list and DELETE with joins: the target's rows that have a combination
-- passing the conditions are changed, each once.
CREATE TABLE stock (item INTEGER, qty INTEGER, note VARCHAR(10));
--> #ok 0
CREATE TABLE moves (item INTEGER, delta INTEGER);
--> #ok 0
CREATE TABLE gone (item INTEGER);
--> #ok 0
INSERT INTO stock VALUES (1, 10, 'a');
--> #ok 1
INSERT INTO stock VALUES (2, 20, 'b');
--> #ok 1
INSERT INTO stock VALUES (3, 30, 'c');
--> #ok 1
INSERT INTO stock VALUES (4, 40, 'd');
--> #ok 1
INSERT INTO moves VALUES (1, 5);
--> #ok 1
INSERT INTO moves VALUES (2, -3);
--> #ok 1
INSERT INTO moves VALUES (2, -4);
--> #ok 1
INSERT INTO gone VALUES (3);
--> #ok 1
INSERT INTO gone VALUES (3);
--> #ok 1
UPDATE stock SET qty = qty + moves.delta FROM moves WHERE moves.item = stock.item;
--> #ok 2
SELECT item, qty FROM stock ORDER BY item;
--> 1	15
--> 2	17
--> 3	30
--> 4	40
--> #ok 4
UPDATE stock SET note = 'moved' FROM moves m WHERE m.item = stock.item AND m.delta > 0;
--> #ok 1
SELECT item, note FROM stock ORDER BY item;
--> 1	moved
--> 2	b
--> 3	c
--> 4	d
--> #ok 4
DELETE FROM stock JOIN gone ON gone.item = stock.item;
--> #ok 1
SELECT item FROM stock ORDER BY item;
--> 1
--> 2
--> 4
--> #ok 3
DELETE FROM stock s LEFT JOIN moves m ON m.item = s.item WHERE m.item IS NULL;
--> #ok 1
SELECT item FROM stock ORDER BY item;
--> 1
--> 2
--> #ok 2
UPDATE stock SET qty = 0 FROM moves WHERE moves.item = nowhere.item;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected column name but instead found nowhere.item in SQL statement at line 56, column 56
DELETE FROM stock JOIN moves ON stock.item = 1;
--> #error TARNIX Engine Error # 11949 SQL parsing error - JOIN clause expression for table moves is invalid in SQL statement at line 58, column 33
