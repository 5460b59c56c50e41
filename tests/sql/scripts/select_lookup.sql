-- The lookup program's statements over List: ties keep copy order with and without DESC,
-- a blank HR sorts lowest, so last with DESC.
CREATE TABLE List (QName VARCHAR(20), HR INTEGER, Map VARCHAR(16), Area VARCHAR(12),
  Kisetsu VARCHAR(24), Jikan VARCHAR(6), Houhou VARCHAR(30));
--> #ok 0
INSERT INTO List VALUES ('q1', 31, '密林', '1', '温暖期', '昼', '採取');
--> #ok 1
INSERT INTO List VALUES ('q2', 9, '砂漠', '2', '寒冷期', '夜', '剥ぎ取り');
--> #ok 1
INSERT INTO List VALUES ('q3', 31, '火山', '3', NULL, NULL, '採掘');
--> #ok 1
INSERT INTO List (QName, Map, Houhou) VALUES ('q4', '密林', '報酬');
--> #ok 1
INSERT INTO List (QName, HR, Map) VALUES ('q5', 9, 'Jungle');
--> #ok 1
INSERT INTO List (QName, HR, Map) VALUES ('q6', 120, 'jungle');
--> #ok 1
select * from List;
--> q1	31	密林	1	温暖期	昼	採取
--> q2	9	砂漠	2	寒冷期	夜	剥ぎ取り
--> q3	31	火山	3			採掘
--> q4		密林				報酬
--> q5	9	Jungle				
--> q6	120	jungle				
--> #ok 6
SELECT * FROM List Order by HR DESC;
--> q6	120	jungle				
--> q1	31	密林	1	温暖期	昼	採取
--> q3	31	火山	3			採掘
--> q2	9	砂漠	2	寒冷期	夜	剥ぎ取り
--> q5	9	Jungle				
--> q4		密林				報酬
--> #ok 6
SELECT * FROM List Order by HR;
--> q4		密林				報酬
--> q2	9	砂漠	2	寒冷期	夜	剥ぎ取り
--> q5	9	Jungle				
--> q1	31	密林	1	温暖期	昼	採取
--> q3	31	火山	3			採掘
--> q6	120	jungle				
--> #ok 6
SELECT QName, Map FROM List Order by Map;
--> q5	Jungle
--> q6	jungle
--> q1	密林
--> q4	密林
--> q3	火山
--> q2	砂漠
--> #ok 6
SELECT QName, Map FROM List Order by Map DESC;
--> q2	砂漠
--> q3	火山
--> q1	密林
--> q4	密林
--> q6	jungle
--> q5	Jungle
--> #ok 6
SELECT QName, HR FROM List ORDER BY 2 DESC, 1 DESC;
--> q6	120
--> q3	31
--> q1	31
--> q5	9
--> q2	9
--> q4	
--> #ok 6
SELECT * FROM List Order by HRR DESC;
--> #error TARNIX Engine Error # 11949 SQL parsing error - Expected column name but instead found HRR in SQL statement at line 66, column 29
