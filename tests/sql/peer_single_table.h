// Random single-table statements in two spellings: ours, and the same meaning for SQLite.
// Where our rules differ (two-valued NULL comparison, a NULL string as the empty one in
// concatenation and ordering, integer division giving a float, empty string results being
// NULL), the SQLite text spells our meaning out, so every row must agree. Values stay small
// and exact in binary (quarters), so floating results compare by value.
#pragma once

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace tarnix::peer {

// One statement: our text, SQLite's text, and for ordered results the 0-based result
// columns the order is by (empty: compare as a set; Exact: compare rows in order).
struct TPeerStatement {
  // Text in our dialect. The generator may have lowered its keywords, while Peer keeps the case it
  // was built with.
  std::string Ours;
  std::string Peer;
  std::vector<int> OrderKeys;
  // Set by Plain and Grouped only when the statement has a row limit. OrderBy then sorted by every
  // result column, so tied rows are identical and the order is fully fixed.
  bool Exact = false;
};

// Builds a random table, its contents and queries over it, drawing each choice from one engine.
// Call CreateTable first, then run the statements of Setup in order, then as many Query statements
// as wanted: sub-queries may read t2, which Setup creates. Expressions are grown as pairs of texts
// by builders that recurse with a falling depth and end in a column or constant. Each peer
// condition yields 0 or 1 and never NULL, which lets NOT, AND and OR be copied unchanged to the
// SQLite side.
class TSingleTableGenerator {
 public:
  // The same seed with the same calls in the same order repeats the statements within one build.
  // Adding, dropping or moving a draw changes everything generated after it.
  explicit TSingleTableGenerator(unsigned seed) : Random_(seed) {}

  // The table in one of the spellings a test corpus would use for the same types.
  std::string CreateTable() {
    // A single text serves both databases, so only spellings that both accept belong here. The
    // column order must stay that of the names list in InsertValues, whose short form fills
    // columns by position.
    const std::string key = Pick(3) == 0 ? "k INTEGER PRIMARY KEY" : "k INTEGER";
    const std::string a = Pick(2) == 0 ? "a INT" : "a INTEGER";
    const std::string e = Pick(2) == 0 ? "e DECIMAL(8,2)" : "e NUMERIC(8,2)";
    const std::string w = Pick(2) == 0 ? "w CHARACTER(6)" : "w CHAR(6)";
    return MaybeLower("CREATE TABLE t1(" + key + ", " + a + ", b SMALLINT, c LARGEINT, d FLOAT, " +
                      e + ", s VARCHAR(8), " + w + ", dt DATE)");
  }

  // Set-up after CREATE TABLE: indexes, INSERT ... VALUES, INSERT ... SELECT, DELETE.
  std::vector<TPeerStatement> Setup() {
    std::vector<TPeerStatement> out;
    // Made before there are any rows, so each later insert has to bring new keys. InsertValues
    // counts up from 1, and the INSERT ... SELECT forms shift keys into ranges of their own.
    if (Pick(2) == 0) out.push_back(Same("CREATE UNIQUE INDEX ik ON t1(k)"));
    // One run in ten has an empty or one-row table; the others have 3 to 24 rows.
    const int rows = Pick(10) == 0 ? Pick(2) : 3 + Pick(22);
    // The position ranges from 0 to rows inclusive, so indexes are made before, amid or after the
    // inserts. The value rows is never reached inside the loop and is handled just below it, so
    // AddIndexes runs exactly once.
    const int indexAt = Pick(rows + 1);
    for (int r = 0; r < rows; ++r) {
      if (r == indexAt) AddIndexes(out);
      out.push_back(InsertValues(r + 1));
    }
    if (indexAt == rows) AddIndexes(out);
    // A second table, read by IN sub-queries only.
    out.push_back(Same("CREATE TABLE t2(x INTEGER, y VARCHAR(8))"));
    if (Pick(2) == 0) out.push_back(Same("CREATE INDEX ix ON t2(x)"));
    // Pick is called once, for the starting value, giving 0 to 8 rows. An empty t2 is a wanted
    // case for IN.
    for (int r = Pick(9); r > 0; --r) {
      const std::string x = Pick(6) == 0 ? "NULL" : IntText(-5, 20);
      const auto y = StringValue();
      out.push_back({"INSERT INTO t2 VALUES(" + x + ", " + y.first + ")",
                     "INSERT INTO t2 VALUES(" + x + ", " + y.second + ")",
                     {}});
    }
    if (Pick(2) == 0) out.push_back(InsertSelect());
    if (Pick(5) == 0) {
      // A few hundred rows: index pages split, filters narrow to small shares of the slots.
      const int times = 3 + Pick(3);
      for (int i = 0; i < times; ++i) {
        // The offset doubles with the table, so keys stay unique. Keys before this are at most
        // 720; adding 1000 gives a top below 2000, adding 2000 one below 4000, and so on. Each
        // pass doubles the row count, so five passes make it 32 times as large.
        const std::string sql = "INSERT INTO t1 SELECT k + " + std::to_string(1000 << i) +
                                ", a, b, c, d, e, s, w, dt FROM t1";
        out.push_back(Same(sql));
      }
    }
    if (Pick(2) == 0) {
      // Sub-queries are allowed here, so the DELETE may read t2 and also the very table it deletes
      // from.
      TExpr cond = Cond(2, true);
      out.push_back({"DELETE FROM t1 WHERE " + cond.O, "DELETE FROM t1 WHERE " + cond.P, {}});
    }
    // Done last and on our text only. Each statement draws separately, so lower and upper case mix
    // within one set-up.
    for (TPeerStatement& s : out) s.Ours = MaybeLower(s.Ours);
    return out;
  }

  TPeerStatement Query() {
    TPeerStatement q;
    // Two in ten are grouped, one in ten is aggregates without GROUP BY, and the rest are plain
    // selects.
    switch (Pick(10)) {
      case 0:
      case 1:
        q = Grouped();
        break;
      case 2:
        q = OneGroup();
        break;
      default:
        q = Plain();
        break;
    }
    // The search starts at 1 to skip the leading SELECT, so any hit is a sub-query. Those
    // statements keep the plain table name, because the text replacement below would rename the
    // inner tables as well. This must come before MaybeLower, since the searches are for upper
    // case.
    if (Pick(5) == 0 && q.Ours.find("SELECT", 1) == std::string::npos) {
      // A correlation name for the table; qualified names then use it.
      const std::string from = Pick(2) == 0 ? "FROM t1 AS q" : "FROM t1 q";
      for (std::string* text : {&q.Ours, &q.Peer}) {
        Replace(*text, "t1.", "q.");
        Replace(*text, "FROM t1", from);
      }
    }
    // Last, after the replacements, and for our side alone.
    q.Ours = MaybeLower(q.Ours);
    return q;
  }

 private:
  // An expression in both spellings. Kind: 'i' integer, 'f' float, 'n' NUMERIC, 's' text,
  // 'b' condition. Big: holds the LARGEINT column (its products could leave 64 bits).
  struct TExpr {
    // O is our spelling and P is SQLite's. Both must mean the same value for every row.
    std::string O, P;
    // The builders for dates also use 't'. The kind decides how Comparison spells NULL handling
    // and which operands may be combined.
    char K = 'i';
    bool Big = false;
  };

  // Uniform over 0 to n - 1, so n must be at least 1. "Pick(6) == 0" is therefore a chance of one
  // in six.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random_); }
  template <typename T>
  const T& Of(const std::vector<T>& items) {
    // The list must not be empty. The result refers into the list, so with a braced list it lives
    // only to the end of the full expression; callers copy it or use it at once.
    return items[Pick(static_cast<int>(items.size()))];
  }
  // For statements that mean the same in both dialects. No order keys are set, so any result
  // compares as a set.
  static TPeerStatement Same(const std::string& sql) { return {sql, sql, {}}; }
  static TExpr Both(const std::string& text, char kind, bool big = false) {
    return {text, text, kind, big};
  }
  static std::string Paren(const std::string& s) { return "(" + s + ")"; }
  // The operand of a sign: a primary ("- -x" is no expression here, "--" a comment).
  static TExpr Signed(const std::string& sign, const TExpr& x) {
    // Looks only at the first character, and at each side separately. Negating the constant -5
    // gives "-(-5)", while a column stays bare as "-a".
    auto wrap = [](const std::string& t) {
      return !t.empty() && (t[0] == '-' || t[0] == '+') ? Paren(t) : t;
    };
    return {sign + wrap(x.O), sign + wrap(x.P), x.K, x.Big};
  }

  // Keywords and functions in lower case now and then, as hand-written tests spell them;
  // string literals keep their case.
  std::string MaybeLower(std::string sql) {
    // Two in three texts are returned as they are.
    if (Pick(3) != 0) return sql;
    bool quoted = false;
    for (char& c : sql) {
      // A doubled quote inside a literal flips the flag twice, so in 'it''s' the final s still
      // counts as quoted and keeps its case.
      if (c == '\'') quoted = !quoted;
      // The cast to unsigned char is needed because tolower is undefined for negative char values.
      if (!quoted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return sql;
  }

  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text. The replacement "FROM t1 AS q" itself contains
    // "FROM t1", so starting again at the same place would never end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }

  // --- values ------------------------------------------------------------------------------

  std::string IntText(int low, int high) { return std::to_string(low + Pick(high - low + 1)); }
  std::string Quarter(int low, int high) {
    // Counts in quarters, both ends included. For -6 to 12 it draws from -24 to 48.
    const int q = low * 4 + Pick((high - low) * 4 + 1);
    // The sign is kept apart because integer division drops it for small values: q = -1 has m = 1
    // and becomes "-" + "0" + ".25", where -1 / 4 would be plain 0.
    std::string sign = q < 0 ? "-" : "";
    const int m = q < 0 ? -q : q;
    static const char* const frac[] = {"", ".25", ".5", ".75"};
    return sign + std::to_string(m / 4) + frac[m % 4];
  }
  // A float constant is written with a point (a whole number would be an integer).
  std::string FloatText(int low, int high) {
    std::string q = Quarter(low, high);
    // Quarter writes whole numbers without a point, so 3 becomes 3.0 here.
    if (q.find('.') == std::string::npos) q += ".0";
    // Only a text that begins with "0." loses its zero, so 0.25 becomes .25 while -0.25 and 10.5
    // stay as they are.
    if (Pick(8) == 0 && q.rfind("0.", 0) == 0) q.erase(0, 1);  // .5
    // An exponent of zero changes the spelling and not the value.
    if (Pick(8) == 0) q += "E0";
    return q;
  }
  std::string DateText() {
    // Year, month and day with fixed widths: SQLite keeps these as text, and their text order is
    // also the order in time.
    static const std::vector<std::string> pool{"'2010-05-31'", "'2009-12-01'", "'2010-01-15'",
                                               "'1999-07-04'", "'2024-02-29'"};
    return Of(pool);
  }
  // A string constant: our text and SQLite's ('' is our NULL).
  std::pair<std::string, std::string> StringValue() {
    // The pool has cases that differ only in letter case, a doubled quote, and the LIKE wildcards
    // as ordinary characters. No value is longer than four characters, so all fit both s and w.
    static const std::vector<std::string> pool{"'abc'",   "'ab'",  "'B'",   "'b'",
                                               "'it''s'", "'a_c'", "'50%'", "'xa'",
                                               "'aXa'",   "'Zz'",  "'ba'",  "'abcd'"};
    if (Pick(8) == 0) return {"''", "NULL"};
    const std::string& v = Of(pool);
    return {v, v};
  }

  TPeerStatement InsertValues(int key) {
    // The same order as in CreateTable. The case numbers in the switch below are positions in this
    // list.
    std::vector<std::string> names{"k", "a", "b", "c", "d", "e", "s", "w", "dt"};
    std::vector<std::string> ours, peer;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string o;
      std::string p;
      // The key is never NULL. Later statements derive new keys by adding to it, and a NULL would
      // stay NULL.
      if (i == 0) {
        o = std::to_string(key);
      } else if (Pick(6) == 0) {
        o = "NULL";
      } else {
        switch (i) {
          case 1:
          case 2:
            o = IntText(-5, 20);
            break;
          case 3:
            // Three zeros are appended to a seven-digit number, so 3000004 becomes 3000004000,
            // which does not fit in 32 bits.
            o = Pick(8) == 0 ? IntText(3000000, 3000009) + "000" : IntText(-10, 40);
            break;
          case 4:
            o = Quarter(-6, 12);
            break;
          case 5:
            // Quarters need at most two decimals, so NUMERIC(8,2) stores them without rounding.
            o = Quarter(-10, 30);
            break;
          case 8:
            o = DateText();
            break;
          // The two text columns, s and w. Only here is a separate peer text set.
          default: {
            auto v = StringValue();
            o = v.first;
            p = v.second;
          }
        }
      }
      ours.push_back(o);
      // An empty p means that both sides share the text. The NULL that stands for '' on the SQLite
      // side is the word NULL, so it is not mistaken for an unset one.
      peer.push_back(p.empty() ? o : p);
    }
    // One separator is drawn for the whole statement and used for both value lists and the column
    // list.
    std::string sep = Pick(2) == 0 ? ", " : ",";
    auto join = [&](const std::vector<std::string>& items) {
      std::string s;
      for (std::size_t i = 0; i < items.size(); ++i) s += (i ? sep : "") + items[i];
      return s;
    };
    if (Pick(2) == 0) {
      return {"INSERT INTO t1 VALUES(" + join(ours) + ")",
              "INSERT INTO t1 VALUES(" + join(peer) + ")",
              {}};
    }
    // A column list in another order, some columns left out (they stay NULL).
    std::vector<int> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin() + 1, order.end(), Random_);
    std::shuffle(order.begin(), order.end(), Random_);
    // Between four and nine columns are kept.
    const std::size_t keep = 4 + Pick(static_cast<int>(names.size()) - 3);
    std::vector<std::string> n, o, p;
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The key is kept even when the shuffle put it past the cut, so a statement may have one
      // column more than keep. Leaving it out would store a NULL key.
      if (i >= keep && order[i] != 0) continue;
      // Names and both value lists are filled by the same permuted index, so a value never lands
      // under another column's name.
      n.push_back(names[order[i]]);
      o.push_back(ours[order[i]]);
      p.push_back(peer[order[i]]);
    }
    const std::string cols = "(" + join(n) + ")";
    return {"INSERT INTO t1" + cols + " VALUES(" + join(o) + ")",
            "INSERT INTO t1" + cols + " VALUES(" + join(p) + ")",
            {}};
  }

  void AddIndexes(std::vector<TPeerStatement>& out) {
    static const std::vector<std::string> columns{"a", "b", "s", "d", "e", "c", "a, b", "s, a"};
    // None, one or two indexes. They are named i0 and i1, which would clash if this ran twice for
    // one table; the two may well cover the same columns.
    const int n = Pick(3);
    for (int i = 0; i < n; ++i)
      out.push_back(Same("CREATE INDEX i" + std::to_string(i) + " ON t1(" + Of(columns) +
                         (Pick(3) == 0 ? " DESC" : "") + ")"));
  }

  TPeerStatement InsertSelect() {
    // Without sub-queries. All three expressions are drawn before the form is chosen, also when a
    // fixed statement is returned and they go unused.
    const TExpr cond = Cond(2, false);
    const TExpr b = IntExpr(1);
    const TExpr s = TextExpr(1);
    // Values that fit the target columns: small integers, short strings.
    const std::string ob = "ABS(" + b.O + ") MOD 100", pb = "ABS(" + b.P + ") % 100";
    const std::string os = "SUBSTRING(" + s.O + " FROM 1 FOR 8)";
    // Cut to the eight characters that s can hold. NULLIF turns an empty result into the NULL it
    // is on our side.
    const std::string ps = "NULLIF(substr(" + s.P + ", 1, 8), '')";
    switch (Pick(3)) {
      case 0: {
        // Grouped rows, keys above every other.
        const std::string sql =
            "INSERT INTO t1(s, k, a) SELECT s, MAX(k) + 500, COUNT(*) FROM t1 GROUP BY s";
        return Same(sql);
      }
      case 1: {
        // DISTINCT is what keeps the new keys unique: x lies between -5 and 20, so they fall
        // between 695 and 720, and a repeated x would repeat its key.
        const std::string sql =
            "INSERT INTO t1(a, k) SELECT DISTINCT x, x + 700 FROM t2 WHERE x IS NOT NULL";
        return Same(sql);
      }
      default:
        break;
    }
    // Keys of 1 to 24 become 101 to 124, clear of the source rows.
    const std::string head = "INSERT INTO t1(k, a, b, d, s) SELECT k + 100, ";
    return {head + "b, " + ob + ", d, " + os + " FROM t1 WHERE " + cond.O,
            head + "b, " + pb + ", d, " + ps + " FROM t1 WHERE " + cond.P,
            {}};
  }

  // --- expressions -------------------------------------------------------------------------

  TExpr Expr(char kind, int depth) {
    // Dispatch by kind. Any letter not listed gives an integer expression.
    switch (kind) {
      case 'f':
        return FloatExpr(depth);
      case 'n':
        return NumericExpr(depth);
      case 's':
        return TextExpr(depth);
      case 'b':
        return Cond(depth, false);
      case 't':
        return DateExpr(depth);
      default:
        return IntExpr(depth);
    }
  }
  // Out of nine: three integer, two float, one NUMERIC, two text and one date. Conditions are not
  // values here.
  char ValueKind() { return "iiiffnsst"[Pick(9)]; }

  TExpr Binary(const TExpr& l, const std::string& op, const TExpr& r, char kind) {
    // The space may go only when the right operand does not begin with a minus. "a" minus "-5"
    // written tight would be "a--5", and the rest of the line would be a comment.
    const bool tight = Pick(3) == 0 && r.O[0] != '-';
    const std::string o = tight ? op : " " + op + " ";
    // The outer parentheses let the result be an operand anywhere without regard to precedence.
    // Big passes on if either side has it.
    return {Paren(l.O + o + r.O), Paren(l.P + " " + op + " " + r.P), kind, l.Big || r.Big};
  }

  TExpr IntExpr(int depth) {
    // A leaf at depth 0 ends the recursion. Above that, one in three stops early, which varies the
    // shapes.
    if (depth <= 0 || Pick(3) == 0) {
      switch (Pick(6)) {
        case 0:
          return Both(IntText(-5, 30), 'i');
        case 1:
          return Both("b", 'i');
        case 2:
          // The large constant counts as Big just like the column, since it can have the same
          // size.
          if (Pick(6) == 0) return Both(IntText(3000000, 3000009) + "000", 'i', true);
          return Both(Pick(3) == 0 ? "t1.c" : "c", 'i', true);
        default:
          return Both(Pick(4) == 0 ? "t1.a" : "a", 'i');
      }
    }
    const int d = depth - 1;
    switch (Pick(16)) {
      case 0: {
        return Signed("-", IntExpr(d));
      }
      case 1:
      case 2: {
        TExpr l = IntExpr(d), r = IntExpr(d);
        return Binary(l, Of<std::string>({"+", "-"}), r, 'i');
      }
      case 3: {
        TExpr l = IntExpr(d), r = IntExpr(d);
        // Two Big factors are subtracted instead. The sum c + c can reach about 6 000 000 000, and
        // its square, 3.6e19, is beyond the 64-bit limit of about 9.2e18.
        if (l.Big && r.Big) return Binary(l, "-", r, 'i');
        return Binary(l, "*", r, 'i');
      }
      case 4: {
        TExpr l = IntExpr(d), r = IntExpr(d);
        // MOD as a function or as an infix operator; SQLite has % for both. The divisor may be
        // zero for some rows, where SQLite gives NULL.
        if (Pick(2) == 0)
          return {"MOD(" + l.O + ", " + r.O + ")", Paren(l.P + " % " + r.P), 'i', l.Big || r.Big};
        return {Paren(l.O + " MOD " + r.O), Paren(l.P + " % " + r.P), 'i', l.Big || r.Big};
      }
      case 5: {
        TExpr x = IntExpr(d);
        return {"ABS(" + x.O + ")", "abs(" + x.P + ")", 'i', x.Big};
      }
      case 6:
        return Case('i', d);
      case 7:
        return Coalesce('i', d);
      case 8: {
        TExpr l = Small(d), r = Small(d);
        return {"NULLIF(" + l.O + ", " + r.O + ")", "NULLIF(" + l.P + ", " + r.P + ")", 'i'};
      }
      case 9: {
        TExpr x = TextExpr(d);
        // Our length of a NULL string is 0, as for the empty string, while SQLite's is NULL; hence
        // the IFNULL.
        return {"LENGTH(" + x.O + ")", "IFNULL(length(" + x.P + "), 0)", 'i'};
      }
      case 10: {
        TExpr x = FloatExpr(d);
        // SQLite cuts towards zero when it casts a float to an integer: 2.75 gives 2 and -2.75
        // gives -2.
        return {"CAST(" + x.O + " AS INTEGER)", "CAST(" + x.P + " AS INTEGER)", 'i'};
      }
      case 11: {
        TExpr x = IntExpr(d);
        // The result is -1, 0, 1 or NULL whatever the operand's size, so Big is dropped.
        return {"SIGN(" + x.O + ")", "sign(" + x.P + ")", 'i', false};
      }
      case 12:
        return Chain();
      case 13: {
        // 1-based, 0 when absent or when the text is NULL.
        TExpr x = TextExpr(d);
        const std::string find = Of<std::string>({"'a'", "'b'", "'ab'", "'%'"});
        // The operands swap places, since instr takes the text first and the sought string second.
        // The '%' is an ordinary character here.
        return {"POSITION(" + find + " IN " + x.O + ")",
                "IFNULL(instr(" + x.P + ", " + find + "), 0)", 'i'};
      }
      default: {
        return Signed("+", Small(d));
      }
    }
  }
  // An integer expression without the LARGEINT column (CASE, COALESCE and NULLIF take the
  // first value's type, which a LARGEINT value would not fit).
  TExpr Small(int depth) {
    TExpr x = IntExpr(depth);
    // Up to four fresh tries, then the plain column a as a fallback, so the result is never Big.
    for (int i = 0; i < 4 && x.Big; ++i) x = IntExpr(depth);
    if (x.Big) x = Both("a", 'i');
    return x;
  }
  // Operators without parentheses, so that precedence decides, spelled alike on both sides.
  TExpr Chain() {
    static const std::vector<std::string> leaves{"a", "b", "2", "3", "-1", "t1.a", "-b"};
    std::string text = Of(leaves);
    // Two to four operators, so three to five leaves.
    const int n = 2 + Pick(3);
    const bool tight = Pick(2) == 0;
    for (int i = 0; i < n; ++i) {
      const std::string op = Of<std::string>({"+", "-", "*", "*"});
      const std::string& leaf = Of(leaves);
      // As in Binary, a leaf with a leading minus always gets its spaces, or two minus signs would
      // meet.
      text += (tight && leaf[0] != '-' ? op : " " + op + " ") + leaf;
    }
    return Both(Paren(text), 'i');
  }

  TExpr FloatExpr(int depth) {
    if (depth <= 0 || Pick(3) == 0) {
      if (Pick(3) == 0) return Both(FloatText(-4, 10), 'f');
      return Both("d", 'f');
    }
    const int d = depth - 1;
    switch (Pick(10)) {
      case 0: {
        return Signed("-", FloatExpr(d));
      }
      case 1:
      case 2: {
        TExpr l = FloatExpr(d), r = Pick(2) == 0 ? FloatExpr(d) : Small(d);
        // Swapped half the time, so an integer may stand on either side of a float.
        if (Pick(2) == 0) std::swap(l, r);
        return Binary(l, Of<std::string>({"+", "-", "*"}), r, 'f');
      }
      case 3: {
        // Integers divide to a float here.
        TExpr l = Small(d), r = Small(d);
        // SQLite divides two integers to an integer, so 7 / 2 would be 3. The cast of the left
        // operand makes it 3.5.
        return {Paren(l.O + " / " + r.O), Paren("CAST(" + l.P + " AS REAL) / " + r.P), 'f'};
      }
      case 4: {
        TExpr l = FloatExpr(d), r = Pick(2) == 0 ? FloatExpr(d) : Small(d);
        // The left operand is not swapped here: it is a float already, so SQLite divides as floats
        // without a cast.
        return Binary(l, "/", r, 'f');
      }
      case 5: {
        TExpr x = FloatExpr(d);
        return {"ABS(" + x.O + ")", "abs(" + x.P + ")", 'f'};
      }
      case 6:
        return Case('f', d);
      case 7:
        return Coalesce('f', d);
      case 8: {
        TExpr x = FloatExpr(d);
        if (Pick(2) == 0) return {"ROUND(" + x.O + ")", "round(" + x.P + ")", 'f'};
        const std::string places = IntText(0, 2);
        // Our side has two spellings for the number of places, a comma or TO; SQLite's has the
        // comma.
        return {"ROUND(" + x.O + (Pick(2) == 0 ? ", " : " TO ") + places + ")",
                "round(" + x.P + ", " + places + ")", 'f'};
      }
      default: {
        TExpr x = Small(d);
        return {"CAST(" + x.O + " AS FLOAT)", "CAST(" + x.P + " AS REAL)", 'f'};
      }
    }
  }

  TExpr NumericExpr(int depth) {
    if (depth <= 0 || Pick(3) == 0) {
      if (Pick(4) == 0) return Both("CAST(" + Quarter(-3, 9) + " AS NUMERIC(8,2))", 'n');
      return Both("e", 'n');
    }
    const int d = depth - 1;
    switch (Pick(7)) {
      case 0: {
        return Signed("-", NumericExpr(d));
      }
      case 1:
      case 2: {
        TExpr l = NumericExpr(d), r = Pick(2) == 0 ? NumericExpr(d) : Small(d);
        if (Pick(2) == 0) std::swap(l, r);
        // The other operand is NUMERIC or integer, never float, so the result stays exact. NUMERIC
        // times NUMERIC is not generated: 1.25 * 1.25 is 1.5625 and needs four places.
        return Binary(l, Of<std::string>({"+", "-"}), r, 'n');
      }
      case 3: {
        // Exact: a NUMERIC times an integer keeps its two places.
        TExpr l = NumericExpr(d), r = Small(d);
        if (Pick(2) == 0) std::swap(l, r);
        return Binary(l, "*", r, 'n');
      }
      case 4: {
        TExpr x = NumericExpr(d);
        return {"ABS(" + x.O + ")", "abs(" + x.P + ")", 'n'};
      }
      case 5:
        return Case('n', d);
      default:
        return Coalesce('n', d);
    }
  }

  TExpr TextExpr(int depth) {
    if (depth <= 0 || Pick(3) == 0) {
      if (Pick(3) == 0) {
        auto v = StringValue();
        // The empty string is swapped for 'q', so a text constant inside an expression is never
        // our NULL. Leaf is the place that offers ''.
        if (v.first == "''") v = {"'q'", "'q'"};
        return {v.first, v.second, 's'};
      }
      return Both(Pick(3) == 0 ? "w" : "s", 's');
    }
    const int d = depth - 1;
    switch (Pick(11)) {
      case 0: {
        TExpr x = TextExpr(d);
        return {"UPPER(" + x.O + ")", "upper(" + x.P + ")", 's'};
      }
      case 1: {
        TExpr x = TextExpr(d);
        return {"LOWER(" + x.O + ")", "lower(" + x.P + ")", 's'};
      }
      case 2:
      case 3: {
        // A NULL string adds nothing; an empty result is NULL.
        TExpr l = TextExpr(d), r = TextExpr(d);
        // With s NULL and w 'ab' both sides give 'ab'. With both NULL the SQLite side joins two
        // empty strings and NULLIF turns the result back into NULL.
        return {Paren(l.O + (Pick(2) ? " || " : "||") + r.O),
                "NULLIF(IFNULL(" + l.P + ", '') || IFNULL(" + r.P + ", ''), '')", 's'};
      }
      case 4: {
        TExpr x = TextExpr(d);
        // The start may lie past the end: from 4 in 'ab' gives an empty string, which NULLIF makes
        // NULL.
        const std::string from = IntText(1, 4), count = IntText(1, 3);
        if (Pick(3) == 0)
          return {"SUBSTRING(" + x.O + " FROM " + from + ")",
                  "NULLIF(substr(" + x.P + ", " + from + "), '')", 's'};
        return {"SUBSTRING(" + x.O + " FROM " + from + " FOR " + count + ")",
                "NULLIF(substr(" + x.P + ", " + from + ", " + count + "), '')", 's'};
      }
      case 5: {
        TExpr x = TextExpr(d);
        const std::string c = Of<std::string>({"'a'", "' '", "'b'"});
        // One index selects from both arrays, so the word and the SQLite function must stay in the
        // same order.
        const int how = Pick(3);
        const char* word[] = {"BOTH", "LEADING", "TRAILING"};
        const char* fn[] = {"trim", "ltrim", "rtrim"};
        // SQLite's trim takes its second argument as a set of characters. With a single character,
        // as here, that is the same as trimming that character.
        return {"TRIM(" + std::string(word[how]) + " " + c + " FROM " + x.O + ")",
                "NULLIF(" + std::string(fn[how]) + "(" + x.P + ", " + c + "), '')", 's'};
      }
      case 6:
        return Case('s', d);
      case 7:
        return Coalesce('s', d);
      case 8: {
        TExpr l = TextExpr(d), r = TextExpr(d);
        return {"NULLIF(" + l.O + ", " + r.O + ")", "NULLIF(" + l.P + ", " + r.P + ")", 's'};
      }
      default: {
        TExpr x = Small(d);
        return {"CAST(" + x.O + " AS VARCHAR(12))", "CAST(" + x.P + " AS TEXT)", 's'};
      }
    }
  }

  // Dates compare with date constants, which our side converts once.
  TExpr DateExpr(int depth) {
    // Never a bare constant: a CASE of constants alone would be text, not a date.
    if (depth <= 0 || Pick(2) == 0) return Both("dt", 't');
    switch (Pick(3)) {
      case 0:
        return Case('t', depth - 1);
      case 1: {
        const std::string c = DateText();
        // The constant needs no second spelling, as SQLite compares the ISO text directly.
        return {"COALESCE(dt, " + c + ")", "COALESCE(dt, " + c + ")", 't'};
      }
      default: {
        const std::string c = DateText();
        return {"NULLIF(dt, " + c + ")", "NULLIF(dt, " + c + ")", 't'};
      }
    }
  }

  // Values for CASE and COALESCE come through here, so their integers are never Big.
  TExpr Value(char kind, int depth) { return kind == 'i' ? Small(depth) : Expr(kind, depth); }

  // CASE, searched or simple, with and without ELSE; every result of one kind.
  TExpr Case(char kind, int depth) {
    std::string o = "CASE", p = "CASE";
    const bool simple = Pick(2) == 0;
    TExpr selector;
    if (simple) {
      // The selector is text or an integer. Only our text names it after CASE; the SQLite text
      // becomes a searched CASE.
      selector = Value(Pick(3) == 0 ? 's' : 'i', depth);
      o += " " + selector.O;
    }
    const int whens = 1 + Pick(3);
    for (int i = 0; i < whens; ++i) {
      TExpr value = Value(kind, depth);
      if (simple) {
        // Each WHEN compares with "=", so a NULL selector meets a NULL WHEN value.
        TExpr w = Value(selector.K, depth > 0 ? depth - 1 : 0);
        o += " WHEN " + w.O;
        // "CASE a WHEN 5" becomes "CASE WHEN (a) IS (5)". A simple CASE in SQLite would use its
        // own "=", for which NULL never matches NULL. The selector is repeated in each branch.
        p += " WHEN (" + selector.P + ") IS (" + w.P + ")";
      } else {
        // The last argument keeps a bare column from being a condition here, at any nesting level.
        TExpr c = Cond(depth, false, false);
        o += " WHEN " + c.O;
        p += " WHEN " + c.P;
      }
      o += " THEN " + value.O;
      p += " THEN " + value.P;
    }
    // Without ELSE, a row that meets no branch gives NULL on both sides.
    if (Pick(3) != 0) {
      TExpr e = Value(kind, depth);
      o += " ELSE " + e.O;
      p += " ELSE " + e.P;
    }
    return {o + " END", p + " END", kind};
  }

  TExpr Coalesce(char kind, int depth) {
    const int n = 2 + Pick(2);
    std::string o = "COALESCE(", p = "COALESCE(";
    for (int i = 0; i < n; ++i) {
      TExpr x = Value(kind, depth);
      // NULL may replace any argument but the first, because the first one sets the type of the
      // result.
      if (i > 0 && Pick(5) == 0) x = Both("NULL", kind);
      o += (i ? ", " : "") + x.O;
      p += (i ? ", " : "") + x.P;
    }
    return {o + ")", p + ")", kind};
  }

  // --- conditions --------------------------------------------------------------------------

  TExpr Comparison(const TExpr& l, const std::string& op, const TExpr& r) {
    // Tight spelling needs no check for a minus here, since no comparison operator ends in one:
    // "a=-5" reads correctly.
    const std::string o = Pick(3) == 0 ? op : " " + op + " ";
    const bool text = l.K == 's';
    // IS and IS NOT give the two-valued meaning: NULL = NULL is true, NULL = 5 is false and NULL
    // <> 5 is true.
    if (op == "=" || op == "<>")
      return {l.O + o + r.O, "((" + l.P + ") " + (op == "=" ? "IS" : "IS NOT") + " (" + r.P + "))",
              'b'};
    // An ordering with the NULL constant (no type at all) is false, even for text.
    if (l.O == "NULL" || r.O == "NULL") return {l.O + o + r.O, "0", 'b'};
    // A NULL text sorts as the empty string, so a NULL s is less than 'ab' and not greater.
    if (text)
      return {l.O + o + r.O, "(IFNULL(" + l.P + ", '') " + op + " IFNULL(" + r.P + ", ''))", 'b'};
    // Where SQLite's ordering is NULL, ours is false.
    return {l.O + o + r.O, "COALESCE((" + l.P + ") " + op + " (" + r.P + "), 0)", 'b'};
  }

  // Two operands that compare: numbers with numbers (NUMERIC only with exact ones), text
  // with text.
  std::pair<TExpr, TExpr> ComparablePair(int depth, bool nullConstant = true) {
    const char k = "iiifnst"[Pick(7)];
    TExpr l = Expr(k, depth);
    char rk = k;
    // Integers and floats mix freely, while a NUMERIC gets only a NUMERIC or an integer partner.
    if (k == 'i' || k == 'f') rk = "iif"[Pick(3)];
    if (k == 'n') rk = "nni"[Pick(3)];
    TExpr r = Pick(3) == 0 ? Leaf(rk) : Expr(rk, depth);
    // The constant keeps the kind it replaces, so Comparison still picks the right branch after
    // the swap below.
    if (nullConstant && Pick(12) == 0) r = Both("NULL", rk);
    if (Pick(2) == 0) std::swap(l, r);
    return {l, r};
  }
  TExpr Leaf(char kind) {
    // A bare date constant is allowed as a comparison operand, though DateExpr never yields one by
    // itself.
    if (kind == 't' && Pick(2) == 0) return Both(DateText(), 't');
    // '' is our NULL string constant.
    if (kind == 's' && Pick(6) == 0) return {"''", "NULL", 's'};
    return Expr(kind, 0);
  }

  // bare: a plain integer column may stand alone as a condition (it means "<> 0").
  TExpr Cond(int depth, bool subQueries, bool bare = true) {
    // Held at 0, so that calls with depth 0 do not pass a negative depth on.
    const int d = depth > 0 ? depth - 1 : 0;
    if (depth > 0 && Pick(3) == 0) {
      switch (Pick(3)) {
        case 0: {
          TExpr x = Cond(d, subQueries, bare);
          // Copying NOT works only because the inner peer text is 0 or 1. A NULL would stay NULL
          // under SQLite's NOT, where ours turns false into true.
          return {"NOT " + Paren(x.O), "NOT " + Paren(x.P), 'b'};
        }
        default: {
          TExpr l = Cond(d, subQueries, bare), r = Cond(d, subQueries, bare);
          const std::string op = Pick(2) == 0 ? "AND" : "OR";
          return {Paren(l.O + " " + op + " " + r.O), Paren(l.P + " " + op + " " + r.P), 'b'};
        }
      }
    }
    const int level = d;
    // The last case, IN with a sub-query, is drawn only when the caller allows sub-queries.
    switch (Pick(subQueries ? 11 : 10)) {
      case 0:
      case 1:
      case 2: {
        auto [l, r] = ComparablePair(level);
        return Comparison(l, Of<std::string>({"=", "<>", "<", ">", "<=", ">="}), r);
      }
      case 3: {
        auto [x, low] = ComparablePair(level, false);
        // The upper bound takes the kind of the lower one, which is known to compare with x. The
        // pair may have been swapped, so the kind is read from low itself.
        TExpr high = Pick(2) == 0 ? Leaf(low.K) : Expr(low.K, level);
        const bool negated = Pick(3) == 0;
        const std::string ge = x.K == 's' ? "(IFNULL(" + x.P + ", '') >= IFNULL(" + low.P + ", ''))"
                                          : "COALESCE((" + x.P + ") >= (" + low.P + "), 0)";
        const std::string le = x.K == 's'
                                   ? "(IFNULL(" + x.P + ", '') <= IFNULL(" + high.P + ", ''))"
                                   : "COALESCE((" + x.P + ") <= (" + high.P + "), 0)";
        const std::string p = Paren(ge + " AND " + le);
        // The SQLite side negates the whole test, so NOT BETWEEN is true for a NULL number.
        return {x.O + (negated ? " NOT" : "") + " BETWEEN " + low.O + " AND " + high.O,
                negated ? "NOT " + p : p, 'b'};
      }
      case 4: {
        // The items compare with "=": a NULL value meets a NULL item.
        const char k = "iiifst"[Pick(6)];
        TExpr x = Expr(k, level);
        const int n = 1 + Pick(4);
        const bool negated = Pick(3) == 0;
        std::string o = x.O + (negated ? " NOT IN (" : " IN ("), p;
        for (int i = 0; i < n; ++i) {
          TExpr item = Pick(6) == 0 ? Both("NULL", k) : Pick(2) == 0 ? Leaf(k) : Expr(k, 0);
          // An integer is sometimes tested against a float constant, as in "a IN (2.0)", which
          // holds for a = 2.
          if (k == 'i' && Pick(5) == 0) item = Both(FloatText(-2, 6), 'f');
          o += (i ? ", " : "") + item.O;
          // The list becomes a chain of IS tests: "a IN (1, NULL)" turns into "((a) IS (1)) OR
          // ((a) IS (NULL))". SQLite's own IN would not match NULL with NULL.
          p += (i ? " OR " : "") + std::string("((") + x.P + ") IS (" + item.P + "))";
        }
        return {o + ")", negated ? "NOT " + Paren(p) : Paren(p), 'b'};
      }
      case 5: {
        // LIKE with a NULL operand is false, NOT LIKE true.
        TExpr x = TextExpr(level);
        static const std::vector<std::string> patterns{"'a%'", "'%b%'", "'_b%'", "'%'",  "'a_c'",
                                                       "'A%'", "'%a'",  "'it%'", "'__'", "'%''%'"};
        std::string pattern = Of(patterns), escape;
        // The pattern may also come from a column, so it can be NULL and differ from row to row.
        if (Pick(6) == 0) pattern = Of<std::string>({"w", "s", "UPPER(s)"});
        // Replaces whatever was chosen before, so ESCAPE goes only with patterns written for it.
        // '50!%' matches just the text 50%.
        if (Pick(4) == 0) {
          pattern = Of<std::string>({"'%!%'", "'a!_c'", "'%!_%'", "'50!%'"});
          escape = " ESCAPE '!'";
        }
        const bool negated = Pick(3) == 0;
        const std::string p = "COALESCE((" + x.P + ") LIKE " + pattern + escape + ", 0)";
        return {x.O + (negated ? " NOT LIKE " : " LIKE ") + pattern + escape,
                negated ? "NOT " + p : p, 'b'};
      }
      case 6: {
        TExpr x = Expr(ValueKind(), level);
        const bool negated = Pick(2) == 0;
        return {x.O + (negated ? " IS NOT NULL" : " IS NULL"),
                "((" + x.P + ")" + (negated ? " IS NOT NULL)" : " IS NULL)"), 'b'};
      }
      case 7:
        if (bare) {
          const std::string c = Of<std::string>({"a", "b"});
          // A NULL column counts as false. The comparison with 0 alone would leave NULL and break
          // the 0 or 1 rule.
          return {c, "COALESCE(" + c + " <> 0, 0)", 'b'};
        }
        // When a bare column is not allowed, this share goes to the next case.
        [[fallthrough]];
      case 8:
        if (Pick(3) == 0) {
          const int form = Pick(3);
          if (form == 0) return {"TRUE", "1", 'b'};
          if (form == 1) return {"FALSE", "0", 'b'};
          return {"NULL IS NULL", "1", 'b'};
        }
        // Two in three of these become the simple comparison below, with leaf operands only.
        [[fallthrough]];
      case 9: {
        auto [l, r] = ComparablePair(0);
        return Comparison(l, Of<std::string>({"=", "<>", "<", ">", "<=", ">="}), r);
      }
      default:
        return InSelect();
    }
  }

  // IN ( SELECT ... ): true when the value is not NULL and equals a row of the sub-query.
  TExpr InSelect() {
    const char k = "iis"[Pick(3)];
    TExpr x = Expr(k, 1);
    const bool negated = Pick(3) == 0;
    if (Pick(3) == 0) {
      // From the other table.
      std::string o = k == 's' ? "SELECT y FROM t2" : "SELECT x FROM t2", p = o;
      // The filter is on the column that is not selected, and goes through Comparison so that NULL
      // values in t2 follow our rules.
      if (Pick(2) == 0) {
        TExpr c = k == 's' ? Comparison(Both("x", 'i'), Of<std::string>({"<", ">=", "<>"}),
                                        Both(IntText(-2, 15), 'i'))
                           : Comparison(Both("y", 's'), Of<std::string>({"<", ">=", "<>", "="}),
                                        Both(Of<std::string>({"'ab'", "'b'", "'it''s'"}), 's'));
        o += " WHERE " + c.O;
        p += " WHERE " + c.P;
      }
      // SQLite's IN is NULL for a NULL value, or when nothing matches but the sub-query has a NULL
      // row. COALESCE makes both false, so NOT IN is then true. Unlike the IN list in Cond, a NULL
      // value does not match a NULL row.
      const std::string test = "COALESCE((" + x.P + ") IN (" + p + "), 0)";
      return {x.O + (negated ? " NOT IN (" : " IN (") + o + ")", negated ? "NOT " + test : test,
              'b'};
    }
    TExpr item = k == 's' ? TextExpr(1) : Small(1);
    std::string o = "SELECT ", p = "SELECT ";
    // 1 adds DISTINCT, 2 is replaced by a grouped sub-query further down, 3 may get an ORDER BY,
    // and 0 is plain.
    const int form = Pick(4);
    if (form == 1) o += "DISTINCT ", p += "DISTINCT ";
    o += item.O + " FROM t1";
    p += item.P + " FROM t1";
    if (Pick(3) != 0) {
      // One level of nesting: the sub-query may hold a sub-query of its own.
      ++SubQueryDepth_;
      // At the first level the counter is 1 and another sub-query may follow; at the second it is
      // 2 and none may. The increase and decrease must stay paired around this call, or later
      // statements would lose their nesting.
      TExpr c = Cond(1, SubQueryDepth_ < 2);
      --SubQueryDepth_;
      o += " WHERE " + c.O;
      p += " WHERE " + c.P;
    }
    // The order has no effect on which values IN finds; it only has to be accepted.
    if (form == 3 && Pick(2) == 0) {
      o += " ORDER BY 1 DESC";
      p += " ORDER BY 1 DESC";
    }
    if (form == 2) {
      const std::string g = k == 's' ? "s" : "a";
      // Overwrites all that was built, WHERE included. Plain columns and COUNT(*) mean the same on
      // both sides, so one text does.
      o = "SELECT " + g + " FROM t1 GROUP BY " + g + " HAVING COUNT(*) " +
          Of<std::string>({"> 1", "= 1", ">= 1"});
      p = o;
    }
    const std::string test = "COALESCE((" + x.P + ") IN (" + p + "), 0)";
    return {x.O + (negated ? " NOT IN (" : " IN (") + o + ")", negated ? "NOT " + test : test, 'b'};
  }

  // --- queries -----------------------------------------------------------------------------

  // ORDER BY over some result columns, each by number, alias or column name.
  struct TItem {
    TExpr X;
    std::string Alias;
    std::string Column;  // the plain column this item is, if any
  };
  std::string ItemText(const TItem& item, bool ours) {
    std::string t = ours ? item.X.O : item.X.P;
    // Drawn anew for each call, so one side may write AS while the other leaves it out.
    if (!item.Alias.empty()) t += (Pick(2) == 0 ? " AS " : " ") + item.Alias;
    return t;
  }
  // Appends the ORDER BY to both texts and records its columns in OrderKeys. With all set, every
  // result column is a key, which a row limit needs: rows that tie are then identical, and it
  // makes no difference which of them is cut off.
  void OrderBy(TPeerStatement& q, const std::vector<TItem>& items, bool all) {
    std::vector<int> keys;
    for (std::size_t i = 0; i < items.size(); ++i) keys.push_back(static_cast<int>(i));
    std::shuffle(keys.begin(), keys.end(), Random_);
    // Otherwise one or more of the shuffled columns are kept, and rows may tie.
    if (!all) keys.resize(1 + Pick(static_cast<int>(keys.size())));
    std::string o = " ORDER BY ", p = " ORDER BY ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const TItem& item = items[keys[i]];
      std::string name = std::to_string(keys[i] + 1);
      if (!item.Alias.empty() && Pick(2) == 0) name = item.Alias;
      // The column's own name is used only without an alias.
      if (item.Alias.empty() && !item.Column.empty() && Pick(2) == 0) name = item.Column;
      const bool desc = Pick(3) == 0;
      o += (i ? ", " : "") + name + (desc ? " DESC" : Pick(4) == 0 ? " ASC" : "");
      // The SQLite side always sorts by position, so its result does not hang on how it resolves
      // names.
      p += (i ? ", " : "") + std::to_string(keys[i] + 1) + (desc ? " DESC" : "");
    }
    q.Ours += o;
    q.Peer += p;
    q.OrderKeys = keys;
  }

  // The counter runs on across statements, so these aliases are never repeated.
  std::string NextAlias() { return "x" + std::to_string(++Aliases_); }

  TPeerStatement Plain() {
    std::vector<TItem> items;
    const int n = 1 + Pick(4);
    for (int i = 0; i < n; ++i) {
      TItem item;
      if (Pick(4) == 0) {
        item.Column = Of<std::string>({"a", "b", "c", "d", "e", "s", "w", "k"});
        // The kind is not the column's real one for every name. That does no harm, as only the
        // text of a select item is used.
        item.X = Both(item.Column, 'i');
      } else {
        item.X = Expr(ValueKind(), 2);
      }
      if (Pick(3) == 0) item.Alias = NextAlias();
      items.push_back(item);
    }
    // Now and then an alias that is a column's name: ORDER BY that name means the alias.
    for (TItem& item : items) {
      const std::string name = Of<std::string>({"a", "b", "k", "s"});
      // The name must not be in the list already as a column, an alias or the bare expression, or
      // ORDER BY on it would be ambiguous. The item itself is checked too, so "a AS a" does not
      // arise.
      const bool taken = std::any_of(items.begin(), items.end(), [&](const TItem& other) {
        return other.Column == name || other.Alias == name || other.X.O == name ||
               other.X.O == "t1." + name;
      });
      if (Pick(6) == 0 && item.Alias.empty() && !taken) item.Alias = name;
    }
    TPeerStatement q;
    const bool distinct = Pick(5) == 0;
    q.Ours = q.Peer = distinct ? "SELECT DISTINCT " : Pick(8) == 0 ? "SELECT ALL " : "SELECT ";
    if (Pick(8) == 0) {
      // Every column, in table order.
      items.clear();
      for (const char* c : {"k", "a", "b", "c", "d", "e", "s", "w", "dt"}) {
        TItem item;
        item.Column = c;
        item.X = Both(c, 'i');
        items.push_back(item);
      }
      const std::string star = Pick(3) == 0 ? "t1.*" : "*";
      q.Ours += star;
      q.Peer += star;
      // The cleared text marks the star form for the lines below. The items stay in the list,
      // since OrderBy needs their count and column names.
      items.front().X.O.clear();
    }
    const bool star = items.front().X.O.empty();
    for (std::size_t i = 0; i < items.size() && !star; ++i) {
      q.Ours += (i ? ", " : "") + ItemText(items[i], true);
      q.Peer += (i ? ", " : "") + ItemText(items[i], false);
    }
    q.Ours += " FROM t1";
    q.Peer += " FROM t1";
    if (Pick(4) != 0) {
      TExpr c = Cond(3, true);
      q.Ours += " WHERE " + c.O;
      q.Peer += " WHERE " + c.P;
    }
    if (Pick(2) == 0) {
      const bool top = Pick(3) == 0;
      // All columns become keys when a limit follows.
      OrderBy(q, items, top);
      if (top) {
        const std::string n = std::to_string(1 + Pick(5));
        // In our dialect the limit comes after ORDER BY, where SQLite has LIMIT.
        q.Ours += " TOP " + n;
        q.Peer += " LIMIT " + n;
        q.Exact = true;
      }
    }
    return q;
  }

  // An aggregate call over an expression; numbers only where the sum is exact.
  TExpr Aggregate() {
    switch (Pick(8)) {
      case 0:
        return Both("COUNT(*)", 'i');
      case 1: {
        TExpr x = Expr(ValueKind(), 1);
        return {"COUNT(" + x.O + ")", "COUNT(" + x.P + ")", 'i'};
      }
      case 2:
      case 3: {
        // Text and dates are never summed. The sum keeps the kind of its operand.
        TExpr x = Pick(3) == 0 ? FloatExpr(1) : Pick(4) == 0 ? NumericExpr(1) : IntExpr(1);
        return {"SUM(" + x.O + ")", "SUM(" + x.P + ")", x.K};
      }
      case 4: {
        // An average is a float whatever it is taken over.
        TExpr x = Pick(3) == 0 ? FloatExpr(1) : Small(1);
        return {"AVG(" + x.O + ")", "AVG(" + x.P + ")", 'f'};
      }
      default: {
        TExpr x = Expr(ValueKind(), 1);
        const std::string fn = Pick(2) == 0 ? "MIN" : "MAX";
        return {fn + "(" + x.O + ")", fn + "(" + x.P + ")", x.K};
      }
    }
  }
  static bool Numeric(const TExpr& x) { return x.K == 'i' || x.K == 'f' || x.K == 'n'; }
  // A select item over aggregates: one aggregate, or two joined by arithmetic.
  TExpr AggregateItem() {
    TExpr a = Aggregate();
    // Three in four items are a single aggregate; text and date results never take part in
    // arithmetic.
    if (Pick(4) != 0 || !Numeric(a)) return a;
    TExpr b = Aggregate();
    for (int i = 0; i < 4 && !Numeric(b); ++i) b = Aggregate();
    if (!Numeric(b)) return a;
    // One NUMERIC and one float are not combined, and only the first aggregate is returned.
    if ((a.K == 'n') != (b.K == 'n') && (a.K == 'f' || b.K == 'f')) return a;
    const std::string op = Of<std::string>({"+", "-", "*"});
    // Float wins over NUMERIC, and NUMERIC over integer.
    const char k = a.K == 'f' || b.K == 'f' ? 'f' : a.K == 'n' || b.K == 'n' ? 'n' : 'i';
    if (op == "*" && k == 'n') return a;
    return {a.O + " " + op + " " + b.O, a.P + " " + op + " " + b.P, k};
  }

  // HAVING over aggregates, compared with constants or each other (no predicates there).
  TExpr Having(int depth) {
    if (depth > 0 && Pick(2) == 0) {
      if (Pick(3) == 0) {
        TExpr x = Having(depth - 1);
        return {"NOT " + Paren(x.O), "NOT " + Paren(x.P), 'b'};
      }
      TExpr l = Having(depth - 1), r = Having(depth - 1);
      const std::string op = Pick(2) == 0 ? "AND" : "OR";
      return {Paren(l.O + " " + op + " " + r.O), Paren(l.P + " " + op + " " + r.P), 'b'};
    }
    // Non-empty only while Grouped builds its HAVING, so the column named here is always one the
    // statement groups by.
    if (!Grouping_.empty() && Pick(4) == 0) {
      // A grouping column of the select list.
      const std::string& c = Of(Grouping_);
      if (c == "s" || c == "w")
        return Comparison(Both(c, 's'), Of<std::string>({"=", "<", ">="}),
                          Both(Of<std::string>({"'ab'", "'b'", "'it''s'"}), 's'));
      const char k = c == "d" ? 'f' : c == "e" ? 'n' : 'i';
      return Comparison(Both(c, k), Of<std::string>({"=", "<>", "<", ">"}),
                        Both(IntText(-3, 15), 'i'));
    }
    TExpr a = Aggregate();
    for (int i = 0; i < 4 && !Numeric(a); ++i) a = Aggregate();
    // After five draws without a number, COUNT(*) takes its place.
    if (!Numeric(a)) a = Both("COUNT(*)", 'i');
    TExpr r = Pick(2) == 0 ? Both(IntText(-2, 12), 'i') : Both("COUNT(*)", 'i');
    return Comparison(a, Of<std::string>({"=", "<>", "<", ">", "<=", ">="}), r);
  }

  TPeerStatement Grouped() {
    std::vector<std::string> columns{"a", "b", "s", "e", "c", "d", "w"};
    // The first one or two after the shuffle are the grouping columns, so they always differ.
    std::shuffle(columns.begin(), columns.end(), Random_);
    const int groups = 1 + Pick(2);
    std::vector<TItem> items;
    for (int i = 0; i < groups; ++i) {
      TItem item;
      item.Column = columns[i];
      item.X = Both(columns[i], 'i');
      items.push_back(item);
    }
    const int aggregates = 1 + Pick(3);
    for (int i = 0; i < aggregates; ++i) {
      TItem item;
      item.X = AggregateItem();
      if (Pick(3) == 0) item.Alias = NextAlias();
      items.push_back(item);
    }
    TPeerStatement q;
    q.Ours = q.Peer = "SELECT ";
    for (std::size_t i = 0; i < items.size(); ++i) {
      q.Ours += (i ? ", " : "") + ItemText(items[i], true);
      q.Peer += (i ? ", " : "") + ItemText(items[i], false);
    }
    q.Ours += " FROM t1";
    q.Peer += " FROM t1";
    if (Pick(2) == 0) {
      TExpr c = Cond(2, true);
      q.Ours += " WHERE " + c.O;
      q.Peer += " WHERE " + c.P;
    }
    std::string o = " GROUP BY ", p = " GROUP BY ";
    for (int i = 0; i < groups; ++i) {
      // A number here means a select item. It fits because the grouping columns come first in the
      // list, in the same order.
      o += (i ? ", " : "") + (Pick(3) == 0 ? std::to_string(i + 1) : columns[i]);
      p += (i ? ", " : "") + columns[i];
    }
    q.Ours += o;
    q.Peer += p;
    // Must be set before Having is called and cleared afterwards.
    Grouping_.assign(columns.begin(), columns.begin() + groups);
    if (Pick(3) == 0) {
      TExpr h = Having(2);
      q.Ours += " HAVING " + h.O;
      q.Peer += " HAVING " + h.P;
    }
    Grouping_.clear();
    if (Pick(2) == 0) {
      const bool top = Pick(4) == 0;
      OrderBy(q, items, top);
      if (top) {
        const std::string n = std::to_string(1 + Pick(4));
        q.Ours += " TOP " + n;
        q.Peer += " LIMIT " + n;
        q.Exact = true;
      }
    }
    return q;
  }

  TPeerStatement OneGroup() {
    TPeerStatement q;
    // Aggregates without GROUP BY give exactly one row, even when the WHERE leaves none, so no
    // ordering or limit is added.
    q.Ours = q.Peer = "SELECT ";
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) {
      TExpr a = AggregateItem();
      q.Ours += (i ? ", " : "") + a.O;
      q.Peer += (i ? ", " : "") + a.P;
    }
    q.Ours += " FROM t1";
    q.Peer += " FROM t1";
    if (Pick(3) != 0) {
      TExpr c = Cond(2, true);
      q.Ours += " WHERE " + c.O;
      q.Peer += " WHERE " + c.P;
    }
    return q;
  }

  std::mt19937 Random_;
  int Aliases_ = 0;
  // Filled by Grouped for the length of its HAVING and empty at all other times.
  std::vector<std::string> Grouping_;
  // Counts the sub-query conditions being built inside one another; it is back at 0 between
  // statements.
  int SubQueryDepth_ = 0;  // the grouping columns while HAVING is built
};

}  // namespace tarnix::peer
