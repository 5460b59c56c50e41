-- Joins: comma lists, INNER and LEFT OUTER JOIN, their checks, and what runs over a join.
CREATE TABLE emp (id INTEGER, name VARCHAR(10), dept INTEGER, boss INTEGER);
--> #ok 0
CREATE TABLE dept (no INTEGER, title VARCHAR(10));
--> #ok 0
CREATE TABLE site (dept INTEGER, city VARCHAR(10));
--> #ok 0
INSERT INTO emp VALUES (1, 'ann', 10, NULL);
--> #ok 1
INSERT INTO emp VALUES (2, 'bob', 10, 1);
--> #ok 1
INSERT INTO emp VALUES (3, 'cid', 20, 1);
--> #ok 1
INSERT INTO emp VALUES (4, 'dan', 30, 2);
--> #ok 1
INSERT INTO emp VALUES (5, 'eve', NULL, 2);
--> #ok 1
INSERT INTO dept VALUES (10, 'sales');
--> #ok 1
INSERT INTO dept VALUES (20, 'labs');
--> #ok 1
INSERT INTO dept VALUES (40, 'empty');
--> #ok 1
INSERT INTO site VALUES (10, 'rome');
--> #ok 1
INSERT INTO site VALUES (10, 'oslo');
--> #ok 1
INSERT INTO site VALUES (20, 'kyiv');
--> #ok 1
-- A comparison in WHERE joins the tables.
SELECT name, title FROM emp, dept WHERE dept = no ORDER BY name;
--> ann	sales
--> bob	sales
--> cid	labs
--> #ok 3
SELECT e.name, d.title FROM emp e INNER JOIN dept d ON e.dept = d.no ORDER BY 1;
--> ann	sales
--> bob	sales
--> cid	labs
--> #ok 3
-- LEFT OUTER keeps the rows without a match, with NULLs.
SELECT e.name, d.title FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.no ORDER BY 1;
--> ann	sales
--> bob	sales
--> cid	labs
--> dan	
--> eve	
--> #ok 5
SELECT e.name, COALESCE(d.title, 'none') FROM emp e LEFT JOIN dept d ON e.dept = d.no ORDER BY 1;
--> ann	sales
--> bob	sales
--> cid	labs
--> dan	none
--> eve	none
--> #ok 5
-- An ON part on the joined table positions it; the same part in WHERE filters the result.
SELECT e.name, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.no AND d.title = 'labs' ORDER BY 1;
--> ann	
--> bob	
--> cid	labs
--> dan	
--> eve	
--> #ok 5
SELECT e.name, d.title FROM emp e LEFT JOIN dept d ON e.dept = d.no WHERE d.title = 'labs';
--> cid	labs
--> #ok 1
SELECT e.name FROM emp e LEFT JOIN dept d ON e.dept = d.no WHERE d.no IS NULL ORDER BY 1;
--> dan
--> eve
--> #ok 2
-- Three tables, an outer join before an inner one, and an ON over two earlier tables.
SELECT e.name, d.title, s.city FROM emp e JOIN dept d ON e.dept = d.no JOIN site s ON s.dept = d.no ORDER BY 1, 3;
--> ann	sales	oslo
--> ann	sales	rome
--> bob	sales	oslo
--> bob	sales	rome
--> cid	labs	kyiv
--> #ok 5
SELECT e.name, s.city FROM emp e LEFT JOIN dept d ON e.dept = d.no LEFT JOIN site s ON s.dept = d.no ORDER BY 1, 2;
--> ann	oslo
--> ann	rome
--> bob	oslo
--> bob	rome
--> cid	kyiv
--> dan	
--> eve	
--> #ok 7
SELECT e.name, s.city FROM emp e JOIN dept d ON e.dept = d.no JOIN site s ON s.dept = e.dept AND s.dept = d.no AND s.city <> 'oslo' ORDER BY 1;
--> ann	rome
--> bob	rome
--> cid	kyiv
--> #ok 3
-- Self-join through correlation names.
SELECT w.name, b.name FROM emp w, emp b WHERE w.boss = b.id ORDER BY 1;
--> bob	ann
--> cid	ann
--> dan	bob
--> eve	bob
--> #ok 4
SELECT w.name, b.name FROM emp w LEFT JOIN emp b ON w.boss = b.id ORDER BY 1;
--> ann	
--> bob	ann
--> cid	ann
--> dan	bob
--> eve	bob
--> #ok 5
-- Stars over several tables.
SELECT d.*, s.city FROM dept d JOIN site s ON s.dept = d.no ORDER BY 3;
--> 20	labs	kyiv
--> 10	sales	oslo
--> 10	sales	rome
--> #ok 3
SELECT * FROM dept, site WHERE site.dept = dept.no AND city = 'kyiv';
--> 20	labs	20	kyiv
--> #ok 1
-- No condition: every pair.
SELECT COUNT(*) FROM emp, dept;
--> 15
--> #ok 1
SELECT COUNT(*) FROM emp, dept, site WHERE emp.id < 3;
--> 18
--> #ok 1
-- Conditions that are no edges: an OR across the tables, a comparison not "=".
SELECT e.name, d.no FROM emp e, dept d WHERE e.dept = d.no OR d.no = 40 ORDER BY 1, 2;
--> ann	10
--> ann	40
--> bob	10
--> bob	40
--> cid	20
--> cid	40
--> dan	40
--> eve	40
--> #ok 8
SELECT e.name, d.no FROM emp e, dept d WHERE e.dept > d.no AND d.no > 10 ORDER BY 1, 2;
--> dan	20
--> #ok 1
-- Grouping, DISTINCT, UNION and an IN sub-query over join results.
SELECT d.title, COUNT(*), MIN(e.name) FROM emp e JOIN dept d ON e.dept = d.no GROUP BY d.title;
--> labs	1	cid
--> sales	2	ann
--> #ok 2
SELECT d.title, COUNT(e.id) FROM dept d LEFT JOIN emp e ON e.dept = d.no GROUP BY d.title HAVING COUNT(e.id) < 2;
--> empty	0
--> labs	1
--> #ok 2
SELECT DISTINCT d.title FROM emp e, dept d WHERE e.dept = d.no;
--> sales
--> labs
--> #ok 2
SELECT e.name FROM emp e JOIN dept d ON e.dept = d.no UNION SELECT s.city FROM site s, dept d WHERE s.dept = d.no ORDER BY 1;
--> ann
--> bob
--> cid
--> kyiv
--> oslo
--> rome
--> #ok 6
SELECT e.name, d.title FROM emp e JOIN dept d ON e.dept = d.no WHERE e.dept IN (SELECT dept FROM site WHERE city = 'kyiv');
--> cid	labs
--> #ok 1
-- Index on the join column, and the declared order kept.
CREATE INDEX bydept ON emp (dept);
--> #ok 0
SELECT e.name, d.title FROM dept d JOIN emp e ON e.dept = d.no ORDER BY 1;
--> ann	sales
--> bob	sales
--> cid	labs
--> #ok 3
SELECT e.name, d.title FROM dept d, emp e WHERE e.dept = d.no ORDER BY 1 NOJOINOPTIMIZE;
--> ann	sales
--> bob	sales
--> cid	labs
--> #ok 3
SELECT e.name, d.title FROM dept d, emp e WHERE e.dept = d.no AND d.no = 10 ORDER BY 1 JOINOPTIMIZECOSTS;
--> ann	sales
--> bob	sales
--> #ok 2
-- The checks.
SELECT * FROM emp e JOIN dept d ON e.dept = 10;
--> #error TARNIX Engine Error # 11949 SQL parsing error - JOIN clause expression for table d is invalid in SQL statement at line 179, column 36
SELECT * FROM emp e JOIN dept d ON e.dept = s.dept JOIN site s ON s.dept = d.no;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Table correlation name s in JOIN clause expression is invalid in SQL statement at line 181, column 36
SELECT * FROM emp e RIGHT OUTER JOIN dept d ON e.dept = d.no;
--> #error TARNIX Engine Error # 11949 SQL parsing error - e table cannot be the target of a RIGHT OUTER JOIN in SQL statement at line 183, column 48
SELECT * FROM emp e JOIN dept d ON e.dept = d.no RIGHT JOIN site s ON s.dept = d.no;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Table correlation name d is the target of multiple join conditions in the WHERE or JOIN clause in SQL statement at line 185, column 71
SELECT * FROM emp e JOIN dept e ON e.dept = e.no;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Duplicate table or table correlation name e in SELECT SQL statement at line 187, column 15
SELECT * FROM emp e FULL OUTER JOIN dept d ON e.dept = d.no;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Invalid expression FULL found  in SELECT SQL statement at line 189, column 21
