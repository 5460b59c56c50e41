// Function calls of EvaluateExpression: the built-ins of the function table, the
// conditional forms that evaluate only the branch they need, aggregates through the
// executor's hook and user-defined functions through the engine's function table.
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/compare_values.h"
#include "sql/expressions/date_functions.h"
#include "sql/expressions/evaluate_context.h"
#include "sql/expressions/function_table.h"
#include "sql/expressions/string_functions.h"
#include "sql/expressions/value_access.h"

namespace tarnix {

namespace {

using std::int64_t;

// Scratch text reused by every evaluation on this thread, so results of REPEAT and
// REPLACE do not allocate once it has grown.
std::string& Scratch() {
  // One string serves the whole thread, nested calls included. A function must therefore evaluate
  // its arguments before filling it and copy the result into its node before anything else is
  // evaluated.
  thread_local std::string text;
  return text;
}

// Fetching an argument is what evaluates it. The conditional functions stay lazy simply by not
// calling this for operands they do not need, and a second call for the same operand would
// evaluate it again.
TExpToken& Arg(TExpToken& node, std::size_t i, const TEvalContext& ctx) {
  TExpToken* a = node.Operand(i);
  if (!a)
    DataEngine().RaiseError(TARNIX_SQLEXEC,
                            {.ErrorMessage = "Internal error: Missing argument of " + node.Text});
  EvaluateNode(*a, ctx);
  return *a;
}

// The NULL constant has no type, so the type is tested along with the flag.
bool Null(const TExpToken& n) {
  return n.IsNull || n.DataType == dtNone;
}

// For functions that treat NULL as empty text; those that answer NULL must test Null() first.
std::string_view TextOf(const TExpToken& n) {
  return Null(n) ? std::string_view() : n.GetString();
}

void CaseMap(TExpToken& node, const TExpToken& s, bool upper, std::uint32_t localeId) {
  if (Null(s)) return WriteNull(node);
  const std::string_view text = s.GetString();
  if (localeId == 0) {
    // The plain mapping keeps the byte length, so the output can go straight into the node's
    // buffer, with one more byte for the NUL.
    if (node.Size() < text.size() + 1) node.SetSize(static_cast<std::uint32_t>(text.size() + 1));
    char* out = reinterpret_cast<char*>(node.Value());
    if (upper)
      PlainUpperInto(text, out);
    else
      PlainLowerInto(text, out);
    out[text.size()] = 0;
    // Empty text is flagged NULL, as concatenation does.
    node.IsNull = text.empty();
    return;
  }
  // A locale's mapping may change the number of bytes, so its result is stored as a new text
  // instead of being mapped in place.
  WriteText(node, upper ? DataEngine().LocaleUpper(localeId, text)
                        : DataEngine().LocaleLower(localeId, text));
}

double PowerOfTen(int n) {
  return std::pow(10.0, n);
}

// ROUND and TRUNC at a number of decimal places, in the argument's own representation.
// Rounds (or cuts) the shortest decimal text of x, the number as it reads, at places digits
// after the point: 1.025 gives 1.03, although its binary neighbour lies just below. False
// when the text does not fit.
bool RoundDecimalText(double x, int places, bool truncate, double& r) {
  // Even the longest shortest-form double in fixed notation, a tiny one with its leading zeros,
  // stays below 400 characters.
  char text[400];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed);
  if (ec != std::errc()) return false;
  std::string digits(text, end);
  const std::size_t dot = digits.find('.');
  // With no more decimals than asked for there is nothing to round, and x is returned bit for bit.
  if (dot == std::string::npos || digits.size() - dot - 1 <= static_cast<std::size_t>(places)) {
    r = x;
    return true;
  }
  // The first dropped digit alone decides. For 1.025 at 2 places that is the 5 at index 4, so the
  // kept text "1.02" is raised to "1.03".
  const bool up = !truncate && digits[dot + 1 + places] >= '5';
  // At 0 places the point goes too; otherwise the point and the kept decimals stay.
  digits.resize(places == 0 ? dot : dot + 1 + places);
  if (up) {
    // Away from zero: add one unit of the last kept digit.
    std::size_t i = digits.size();
    // Carries from the right: each 9 becomes 0 and the carry moves on, until another digit absorbs
    // it. 9.996 at 2 places is cut to "9.99", turns into "0.00" and needs a new leading 1, giving
    // "10.00".
    while (i > 0) {
      char& c = digits[--i];
      if (c == '.') continue;
      // Steps back behind the sign, so that the new digit is inserted after it: -9.996 becomes
      // "-10.00".
      if (c == '-') {
        ++i;
        break;
      }
      if (c != '9') {
        ++c;
        // Marks the carry as absorbed, so no leading digit is inserted below.
        i = std::string::npos;
        break;
      }
      c = '0';
    }
    if (i != std::string::npos) digits.insert(i, 1, '1');
  }
  const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), r);
  (void)last;
  return error == std::errc();
}

void RoundValue(TExpToken& node, const TExpToken& v, int64_t placesIn, bool truncate) {
  // 10 to the 18th is the largest power of ten a signed 64-bit integer holds. The clamp also makes
  // the narrowing to int harmless.
  const int places = static_cast<int>(std::clamp<int64_t>(placesIn, -18, 18));
  if (v.DataType == dtFloat) {
    const double x = v.Get<double>();
    const double f = PowerOfTen(std::abs(places));
    double r;
    // Decimal places go through the text form. The scaled arithmetic below takes over when that
    // fails or x is not finite, and for negative places, where 1250 at -2 becomes 12.5, then 13,
    // then 1300.
    if (places >= 0 && std::isfinite(x) && RoundDecimalText(x, places, truncate, r))
      ;
    else if (places >= 0)
      r = truncate ? std::trunc(x * f) / f : std::round(x * f) / f;
    else
      r = truncate ? std::trunc(x / f) * f : std::round(x / f) * f;
    // Scaling a huge number can overflow; the argument is then returned as it was.
    if (!std::isfinite(r)) r = x;
    return WriteDouble(node, r);
  }
  if (v.DataType == dtBCD || IsIntegerType(v.DataType) || v.DataType == dtBoolean) {
    // Integers as currency units too, so both round the same way.
    const bool bcd = v.DataType == dtBCD;
    const int64_t value = bcd ? ReadCurrency(v) : ReadInt64(v);
    // The number of low decimal digits to clear. BCD values hold four decimals, so 12.3456 at 2
    // places is 123456 with shift 2; an integer has digits to clear only when places is negative.
    const int shift = bcd ? 4 - places : -places;
    if (shift <= 0) return bcd ? WriteCurrency(node, value) : WriteInt64(node, value);
    // The unit would exceed 64 bits, so the answer is 0 without building it. Only BCD gets here,
    // since an integer's shift ends at 18.
    if (shift > 18) return bcd ? WriteCurrency(node, 0) : WriteInt64(node, 0);
    int64_t unit = 1;
    for (int i = 0; i < shift; ++i) unit *= 10;
    int64_t q = value / unit;
    const int64_t rem = value % unit;
    // Halves go away from zero. 123456 with unit 100 leaves q = 1234 and rem = 56; 112 >= 100
    // raises q to 1235, and the result 123500 reads 12.35. The remainder carries the value's sign,
    // hence the absolute value.
    if (!truncate && std::abs(rem) * 2 >= unit) q += value < 0 ? -1 : 1;
    // Rounding up near the end of the range can pass the 64-bit limit, so the product is formed in
    // 128 bits and tested.
    const __int128 r = static_cast<__int128>(q) * unit;
    if (r > std::numeric_limits<int64_t>::max() || r < std::numeric_limits<int64_t>::min())
      return WriteNull(node);
    return bcd ? WriteCurrency(node, static_cast<int64_t>(r))
               : WriteInt64(node, static_cast<int64_t>(r));
  }
  WriteDouble(node, ReadDouble(v));
}

// Arguments are not checked beforehand: a domain error such as SQRT(-1) or LOG(0) yields NaN or
// infinity, and the one test at the end turns it into NULL. Only fnAtan2 and fnPower use y.
void MathFunction(TExpToken& node, double x, double y) {
  double r;
  switch (node.Operator) {
    case fnAcos:
      r = std::acos(x);
      break;
    case fnAsin:
      r = std::asin(x);
      break;
    case fnAtan:
      r = std::atan(x);
      break;
    case fnAtan2:
      r = std::atan2(x, y);
      break;
    case fnCos:
      r = std::cos(x);
      break;
    case fnCot:
      r = 1.0 / std::tan(x);
      break;
    case fnDegrees:
      r = x * 180.0 / M_PI;
      break;
    case fnExp:
      r = std::exp(x);
      break;
    case fnLog:
      r = std::log(x);
      break;
    case fnLog10:
      r = std::log10(x);
      break;
    case fnRadians:
      r = x * M_PI / 180.0;
      break;
    case fnSin:
      r = std::sin(x);
      break;
    case fnSqrt:
      r = std::sqrt(x);
      break;
    case fnTan:
      r = std::tan(x);
      break;
    case fnPower:
      r = std::pow(x, y);
      break;
    default:
      // An unknown code takes the same route to NULL.
      r = std::numeric_limits<double>::quiet_NaN();
      break;
  }
  if (!std::isfinite(r)) return WriteNull(node);
  WriteDouble(node, r);
}

double Random01() {
  // Each thread seeds its own generator on first use, so no lock is needed. The result can be 0
  // but is meant to stay below 1.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// Words of a text for the text search without an index: runs of letters, digits and
// bytes of multibyte characters.
template <typename F>
void ForEachWord(std::string_view s, F f) {
  std::size_t i = 0;
  auto isWordByte = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128;
  };
  while (i < s.size()) {
    while (i < s.size() && !isWordByte(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t start = i;
    while (i < s.size() && isWordByte(static_cast<unsigned char>(s[i]))) ++i;
    // The callback returns false to end the scan early.
    if (i > start && !f(s.substr(start, i - start))) return;
  }
}

void TextSearch(TExpToken& node, const TEvalContext& ctx) {
  // Both operands are evaluated before the hook is asked, since it receives only the node and
  // reads them from there. When it returns true the node already holds the answer.
  const TExpToken& words = Arg(node, 0, ctx);
  const TExpToken& column = Arg(node, 1, ctx);
  if (ctx.Hooks && ctx.Hooks->TextSearch && ctx.Hooks->TextSearch(ctx.Owner, node)) return;
  const std::string_view text = TextOf(column);
  const std::uint32_t locale = ctx.LocaleId;
  auto contains = [&](std::string_view word, int64_t& count) {
    ForEachWord(text, [&](std::string_view w) {
      // Words match whole and without regard to case, under the evaluation's locale.
      if (CompareText(locale, w, word, true) == 0) ++count;
      return true;
    });
  };
  if (node.Operator == fnTextSearch) {
    // A NULL search text finds nothing, while one that holds no word at all leaves this true,
    // because the loop body does not run.
    bool all = !Null(words);
    ForEachWord(TextOf(words), [&](std::string_view word) {
      int64_t n = 0;
      contains(word, n);
      // Every word must occur, in any order; the first missing one ends the search.
      all = n > 0;
      return all;
    });
    node.IsNull = false;
    return node.PutBoolean(all);
  }
  int64_t total = 0;
  // Adds up the hits of each search word: "a b" against "a b a" gives 2 + 1 = 3. A word repeated
  // in the search text is counted again.
  ForEachWord(TextOf(words), [&](std::string_view word) {
    contains(word, total);
    return true;
  });
  WriteInt64(node, total);
}

void Conditional(TExpToken& node, const TEvalContext& ctx) {
  switch (node.Operator) {
    case fnIf: {
      // Only the chosen branch is evaluated, then converted to the node's own type, as the
      // branches may differ in type.
      const bool c = Arg(node, 0, ctx).GetBoolean();
      return StoreConverted(node, Arg(node, c ? 1 : 2, ctx));
    }
    case fnIfNull: {
      // Takes three operands: the second when the first is NULL, otherwise the third. IFNULL(NULL,
      // 1, 2) gives 1.
      const bool isNull = Null(Arg(node, 0, ctx));
      return StoreConverted(node, Arg(node, isNull ? 1 : 2, ctx));
    }
    case fnNullIf: {
      TExpToken& a = Arg(node, 0, ctx);
      TExpToken& b = Arg(node, 1, ctx);
      // Two NULLs count as equal, which gives NULL as well.
      if (EqualValues(a, b, ctx.LocaleId)) return WriteNull(node);
      return StoreConverted(node, a);
    }
    case fnCoalesce:
      for (std::size_t i = 0; i < node.Operands.size(); ++i) {
        TExpToken& a = Arg(node, i, ctx);
        if (!Null(a)) return StoreConverted(node, a);
      }
      return WriteNull(node);
    default: {  // CASE
      // Left holds the value of the CASE x WHEN form and is evaluated once for all branches.
      // Without it each WHEN is a condition of its own.
      if (node.Left) EvaluateNode(*node.Left, ctx);
      // Operands alternate between WHEN and THEN. Only the THEN of the first match is evaluated,
      // and with a Left value a NULL matches WHEN NULL.
      for (std::size_t i = 0; i + 1 < node.Operands.size(); i += 2) {
        TExpToken& when = Arg(node, i, ctx);
        const bool match =
            node.Left ? EqualValues(*node.Left, when, ctx.LocaleId) : when.GetBoolean();
        if (match) return StoreConverted(node, Arg(node, i + 1, ctx));
      }
      // Right is the ELSE branch; without one, an unmatched CASE is NULL.
      if (!node.Right) return WriteNull(node);
      EvaluateNode(*node.Right, ctx);
      return StoreConverted(node, *node.Right);
    }
  }
}

// A node value in the record-image form the engine's function hook takes: text with its
// NUL, a Boolean as 1 or 0, everything else as the node holds it.
void PutArgValue(const TExpToken& a, TFunctionArg& e) {
  if (IsText(a)) {
    // A NULL text is passed as a lone NUL, so the hook gets a terminated string even then.
    const std::string_view s = a.IsNull ? std::string_view() : a.GetString();
    e.Value.assign(s.begin(), s.end());
    e.Value.push_back(0);
  } else if (a.DataType == dtBoolean) {
    // Two bytes with the truth value in the first, which reads as a 16-bit 1 or 0 in little-endian
    // order.
    e.Value.assign(2, 0);
    e.Value[0] = a.GetBoolean() ? 1 : 0;
  } else {
    e.Value.assign(a.Value(), a.Value() + a.Size());
  }
  e.Size = static_cast<std::uint32_t>(e.Value.size());
}

// The hook's result, in the registered result type, into the node.
void StoreFunctionResult(TExpToken& node, const TFunctionArg& r) {
  if (r.IsNull) return WriteNull(node);
  const std::string_view bytes(reinterpret_cast<const char*>(r.Value.data()), r.Value.size());
  // The text ends at its first NUL; without one, find gives npos and all the bytes are taken.
  if (IsText(node)) return WriteText(node, bytes.substr(0, bytes.find('\0')));
  // Only a BLOB result may enlarge the node. Other types keep their fixed size, and the copy below
  // is limited to it.
  if (node.DataType == dtBlob && node.Size() < bytes.size())
    node.SetSize(static_cast<std::uint32_t>(bytes.size()));
  // Cleared first, so that a result shorter than the field leaves zeros behind it instead of bytes
  // from an earlier row.
  node.ClearValue();
  node.IsNull = false;
  std::memcpy(node.Value(), bytes.data(), std::min<std::size_t>(bytes.size(), node.Size()));
  // The copied bytes are in the hook's 16-bit form; this rewrites them in the form the node uses
  // for Booleans.
  if (node.DataType == dtBoolean) node.PutBoolean(node.Get<std::int16_t>() != 0);
}

void UserFunction(TExpToken& node, const TEvalContext& ctx) {
  const TCustomFunction* f = node.UserFunction;
  if (!f)
    DataEngine().RaiseError(TARNIX_SQLEXEC, {.ErrorMessage = "Internal error: Function " +
                                                             node.Text + " is not registered"});
  // Arguments first: one of them may call a user function itself.
  for (std::size_t i = 0; i < node.Operands.size(); ++i) Arg(node, i, ctx);
  // One parameter block per nesting level of calls, kept with its capacity for the next rows.
  struct TBlock {
    std::vector<TFunctionArg> Args;
    TFunctionArg Result;
  };
  thread_local std::deque<TBlock> blocks;  // stable references while the hook runs
  // Counts the calls now running on this thread and so picks the block. A user function whose hook
  // evaluates another expression gets the next block, and this one stays intact.
  thread_local std::size_t depth = 0;
  if (blocks.size() <= depth) blocks.resize(depth + 1);
  TBlock& block = blocks[depth];
  block.Args.resize(node.Operands.size());
  for (std::size_t i = 0; i < node.Operands.size(); ++i) {
    const TExpToken& a = *node.Operands[i];
    TFunctionArg& e = block.Args[i];
    e.Number = static_cast<std::uint16_t>(i + 1);
    // The blocks are reused, so a name from an earlier call has to go; an argument that is not a
    // column stays unnamed.
    e.Name.clear();
    if (a.NodeKind == nkColumn) {
      char number[8];
      const auto end = std::to_chars(number, number + sizeof number, i + 1).ptr;
      // Builds correlation name, column and position: column Price of t as second argument is
      // named "t_Price_2". The position keeps names apart when one column is passed twice.
      e.Name.append(a.CorrelationName).append("_").append(a.ColumnName).append("_");
      e.Name.append(number, end);
    }
    e.DataType = a.DataType;
    e.SubType = a.SubType;
    e.IsNull = a.IsNull || a.DataType == dtNone;
    PutArgValue(a, e);
  }
  TFunctionArg& result = block.Result;
  result.Name.clear();
  result.Number = 0;
  result.DataType = node.DataType;
  result.SubType = node.SubType;
  result.Size = node.Size();
  // Starts out NULL, so a hook that sets nothing yields NULL.
  result.IsNull = true;
  result.Value.clear();
  // The destructor lowers the depth even when the hook raises an error; otherwise each failed call
  // would leave the thread one level too deep. It is raised only after this call has taken its
  // block.
  struct TDepth {
    TDepth() { ++depth; }
    ~TDepth() { --depth; }
  } level;
  DataEngine().Hooks().CallFunction(*f, block.Args, result);
  StoreFunctionResult(node, result);
}

}  // namespace

void EvaluateFunction(TExpToken& node, const TEvalContext& ctx) {
  node.IsNull = false;
  const std::uint8_t code = node.Operator;
  if (IsAggregateCode(code)) {
    // COUNT(*) and the like have no argument value to compute, so "*" is left alone. Any other
    // argument must be evaluated before the hook accumulates it.
    if (TExpToken* a = node.Operand(0))
      if (!(a->NodeKind == nkColumn && a->ColumnName == "*")) EvaluateNode(*a, ctx);
    if (ctx.Hooks && ctx.Hooks->Aggregate) ctx.Hooks->Aggregate(ctx.Owner, node);
    return;
  }
  switch (code) {
    case fnUpper:
    case fnLower:
      return CaseMap(node, Arg(node, 0, ctx), code == fnUpper, ctx.LocaleId);
    case fnLength:
      // Counts characters, not bytes, and takes NULL as empty text.
      return WriteInt64(node, static_cast<int64_t>(CharCount(TextOf(Arg(node, 0, ctx)))));
    case fnLeft:
    case fnRight: {
      const TExpToken& s = Arg(node, 0, ctx);
      const TExpToken& n = Arg(node, 1, ctx);
      if (Null(s) || Null(n)) return WriteNull(node);
      const int64_t count = ReadInt64(n);
      return WriteText(node, code == fnLeft ? LeftChars(s.GetString(), count)
                                            : RightChars(s.GetString(), count));
    }
    case fnRepeat: {
      const TExpToken& s = Arg(node, 0, ctx);
      const TExpToken& n = Arg(node, 1, ctx);
      if (Null(s) || Null(n)) return WriteNull(node);
      // The length limit is applied while the text is built, so a huge repeat count cannot fill
      // memory first.
      RepeatText(s.GetString(), ReadInt64(n), MaxStringResult, Scratch());
      return WriteText(node, Scratch());
    }
    case fnConcat: {
      // CONCAT is the "+" operator in function form.
      TExpToken& a = Arg(node, 0, ctx);
      TExpToken& b = Arg(node, 1, ctx);
      if (IsText(node)) {
        std::string& out = Scratch();
        out.assign(TextOf(a));
        out.append(TextOf(b));
        return WriteText(node, out);
      }
      if (Null(a) || Null(b)) return WriteNull(node);
      if (node.DataType == dtFloat) return WriteDouble(node, ReadDouble(a) + ReadDouble(b));
      if (node.DataType == dtBCD) return WriteCurrency(node, ReadCurrency(a) + ReadCurrency(b));
      if (node.DataType == dtDate || node.DataType == dtTime || node.DataType == dtTimestamp) {
        // The operand with the node's type is the date or time and the other is the number to add,
        // so either order of arguments works.
        const TExpToken& d = (a.DataType == node.DataType) ? a : b;
        const TExpToken& n = (&d == &a) ? b : a;
        if (node.DataType == dtTimestamp)
          return WriteDouble(node, d.Get<double>() + static_cast<double>(ReadInt64(n)));
        // Added as unsigned, where overflow wraps by definition; the signed sum would be
        // undefined.
        int64_t v = static_cast<int64_t>(static_cast<std::uint64_t>(d.Get<std::int32_t>()) +
                                         static_cast<std::uint64_t>(ReadInt64(n)));
        // The second modulo handles negative sums: -3,600,000 becomes 82,800,000, which is 23:00.
        if (node.DataType == dtTime) v = ((v % MsPerDay) + MsPerDay) % MsPerDay;
        return WriteInt64(node, v);
      }
      return WriteInt64(node, static_cast<int64_t>(static_cast<std::uint64_t>(ReadInt64(a)) +
                                                   static_cast<std::uint64_t>(ReadInt64(b))));
    }
    case fnSubstring: {
      const TExpToken& s = Arg(node, 0, ctx);
      const TExpToken& start = Arg(node, 1, ctx);
      // -1 stands for a missing count. A count that is given is raised to at least 0 below, so a
      // negative one cannot be mistaken for it.
      int64_t count = -1;
      if (node.Operands.size() > 2) {
        const TExpToken& c = Arg(node, 2, ctx);
        if (Null(c)) return WriteNull(node);
        count = std::max<int64_t>(ReadInt64(c), 0);
      }
      if (Null(s) || Null(start)) return WriteNull(node);
      return WriteText(node, SubstringChars(s.GetString(), ReadInt64(start), count));
    }
    case fnReplace: {
      // The text to search comes third, after the pattern and its replacement. Only a NULL there
      // gives NULL; the other two count as empty.
      const TExpToken& find = Arg(node, 0, ctx);
      const TExpToken& with = Arg(node, 1, ctx);
      const TExpToken& s = Arg(node, 2, ctx);
      if (Null(s)) return WriteNull(node);
      ReplaceText(s.GetString(), TextOf(find), TextOf(with), MaxStringResult, Scratch());
      return WriteText(node, Scratch());
    }
    case fnPosition:
    case fnOccurs: {
      const TExpToken& find = Arg(node, 0, ctx);
      const TExpToken& s = Arg(node, 1, ctx);
      return WriteInt64(node, code == fnPosition ? PositionOf(TextOf(find), TextOf(s))
                                                 : OccurrencesOf(TextOf(find), TextOf(s)));
    }
    case fnTrimLeading:
    case fnTrimTrailing:
    case fnTrimBoth: {
      const TExpToken& c = Arg(node, 0, ctx);
      const TExpToken& s = Arg(node, 1, ctx);
      if (Null(s)) return WriteNull(node);
      // Each flag excludes the opposite one-sided form, so fnTrimBoth sets both: first the leading
      // end, then the trailing end.
      return WriteText(
          node, TrimText(s.GetString(), TextOf(c), code != fnTrimTrailing, code != fnTrimLeading));
    }
    case fnCast:
      return StoreConverted(node, Arg(node, 0, ctx), true);
    case fnYearsFromMSecs:
    case fnDaysFromMSecs:
    case fnHoursFromMSecs:
    case fnMinsFromMSecs:
    case fnSecsFromMSecs:
    case fnMSecsFromMSecs: {
      const TExpToken& ms = Arg(node, 0, ctx);
      if (Null(ms)) return WriteNull(node);
      return WriteInt64(node, MSecsComponent(code, ReadDouble(ms)));
    }
    case fnAbs: {
      const TExpToken& v = Arg(node, 0, ctx);
      if (Null(v)) return WriteNull(node);
      if (v.DataType == dtFloat) return WriteDouble(node, std::fabs(v.Get<double>()));
      if (v.DataType == dtBCD) {
        const int64_t c = ReadCurrency(v);
        // Negated as unsigned, so the smallest 64-bit amount wraps back to itself instead of
        // overflowing.
        return WriteCurrency(node,
                             c < 0 ? static_cast<int64_t>(0 - static_cast<std::uint64_t>(c)) : c);
      }
      const int64_t i = ReadInt64(v);
      return WriteInt64(node, i < 0 ? static_cast<int64_t>(0 - static_cast<std::uint64_t>(i)) : i);
    }
    case fnRound:
    case fnTruncate: {
      const TExpToken& v = Arg(node, 0, ctx);
      int64_t places = 0;
      if (node.Operands.size() > 1) {
        const TExpToken& p = Arg(node, 1, ctx);
        if (Null(p)) return WriteNull(node);
        places = ReadInt64(p);
      }
      if (Null(v)) return WriteNull(node);
      return RoundValue(node, v, places, code == fnTruncate);
    }
    case fnMod: {
      const TExpToken& a = Arg(node, 0, ctx);
      const TExpToken& b = Arg(node, 1, ctx);
      if (Null(a) || Null(b)) return WriteNull(node);
      const int64_t d = ReadInt64(b);
      if (d == 0) return WriteNull(node);
      // The divisor -1 is answered directly, as the smallest 64-bit integer % -1 would overflow.
      return WriteInt64(node, d == -1 ? 0 : ReadInt64(a) % d);
    }
    case fnAtan2:
    case fnPower: {
      const TExpToken& a = Arg(node, 0, ctx);
      const TExpToken& b = Arg(node, 1, ctx);
      if (Null(a) || Null(b)) return WriteNull(node);
      return MathFunction(node, ReadDouble(a), ReadDouble(b));
    }
    case fnCeiling:
    case fnFloor: {
      const TExpToken& a = Arg(node, 0, ctx);
      if (Null(a)) return WriteNull(node);
      // Integers are their own ceiling and floor and skip the floating-point route.
      if (IsIntegerType(a.DataType)) return WriteInt64(node, ReadInt64(a));
      const long double v = ReadLongDouble(a);
      const long double r = code == fnCeiling ? std::ceil(v) : std::floor(v);
      // Converting NaN or a value outside the 64-bit range to an integer is undefined, so those
      // become NULL first.
      if (std::isnan(r) || r >= 9223372036854775807.0L || r < -9223372036854775808.0L)
        return WriteNull(node);
      return WriteInt64(node, static_cast<int64_t>(r));
    }
    case fnSign: {
      const TExpToken& a = Arg(node, 0, ctx);
      if (Null(a)) return WriteNull(node);
      const long double v = ReadLongDouble(a);
      return WriteInt64(node, v > 0 ? 1 : v < 0 ? -1 : 0);
    }
    case fnPi:
      return WriteDouble(node, M_PI);
    case fnRand: {
      double r = Random01();
      if (!node.Operands.empty()) {
        const TExpToken& n = Arg(node, 0, ctx);
        if (Null(n)) return WriteNull(node);
        // RAND(n) scales the fraction to n and keeps it a fraction; it is not cut to an integer.
        r *= static_cast<double>(ReadInt64(n));
      }
      return WriteDouble(node, r);
    }
    case fnIf:
    case fnIfNull:
    case fnNullIf:
    case fnCoalesce:
    case fnCase:
      return Conditional(node, ctx);
    case fnTextSearch:
    case fnTextOccurs:
      return TextSearch(node, ctx);
    case fnLastAutoInc:
    case fnIdentCurrent:
      // The argument is evaluated first, because the hook gets only the node and reads the operand
      // from it.
      if (TExpToken* a = node.Operand(0)) EvaluateNode(*a, ctx);
      if (ctx.Hooks && ctx.Hooks->LastAutoInc) return ctx.Hooks->LastAutoInc(ctx.Owner, node);
      return WriteNull(node);
    case fnCurrentDate:
      return WriteInt64(node, CurrentDateNumber());
    case fnCurrentTime:
      return WriteInt64(node, CurrentTimeMs());
    case fnCurrentTimestamp:
      return WriteDouble(node, CurrentTimestamp());
    case fnCurrentGuid: {
      // NewGuidText writes straight into the buffer and is not told its size, so the room must be
      // there beforehand.
      if (node.Size() < 39) node.SetSize(39);
      NewGuidText(reinterpret_cast<char*>(node.Value()));
      return;
    }
    case fnUserFunction:
      return UserFunction(node, ctx);
    default: {
      // Codes that share one calling shape are tested as groups here. fnAtan2 and fnPower have
      // cases of their own above because they need a second argument.
      if (IsUnaryMathCode(code)) {
        const TExpToken& a = Arg(node, 0, ctx);
        if (Null(a)) return WriteNull(node);
        return MathFunction(node, ReadDouble(a), 0);
      }
      if (IsExtractCode(code)) {
        const TExpToken& v = Arg(node, 0, ctx);
        int64_t part = 0;
        // A part the value does not have, such as the year of a Time, becomes NULL rather than an
        // error.
        if (Null(v) || !ExtractPart(code, v, part)) return WriteNull(node);
        return WriteInt64(node, part);
      }
      return WriteNull(node);
    }
  }
}

}  // namespace tarnix
