/*
 * Evaluates an expression tree depth first: operands are computed into their own nodes, then the
 * parent reads them and writes its own value. EvaluateExpression packs the record, owner, locale,
 * fetcher and hooks into one context that travels unchanged through the recursion. EvaluateNode
 * dispatches on the node kind, with comparisons going to the comparison rules, arithmetic and the
 * LIKE, IN and BETWEEN forms to the helpers here, and calls to EvaluateFunction. Because results
 * live in the tree, an operand that was skipped still holds whatever an earlier row left in it.
 */
#include "sql/expressions/evaluate.h"

#include <cmath>
#include <limits>

#include "engine/core/data_engine.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/compare_values.h"
#include "sql/expressions/evaluate_context.h"
#include "sql/expressions/like_match.h"
#include "sql/expressions/value_access.h"

namespace tarnix {

namespace {

using std::int64_t;
using std::uint64_t;

// Two's-complement wrap without undefined behaviour.
int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

bool IsDateTime(TDataType t) {
  return t == dtDate || t == dtTime || t == dtTimestamp;
}

// Takes 128 bits so that a sum or scaled product of two 64-bit amounts is exact before the range
// test. An amount that does not fit becomes NULL, whereas the integer helpers above wrap.
void StoreBcd(TExpToken& node, __int128 c) {
  if (c > std::numeric_limits<int64_t>::max() || c < std::numeric_limits<int64_t>::min())
    return WriteNull(node);
  WriteCurrency(node, static_cast<int64_t>(c));
}

void Concatenate(TExpToken& node, const TExpToken& l, const TExpToken& r) {
  const std::string_view a = l.IsNull ? std::string_view() : l.GetString();
  const std::string_view b = r.IsNull ? std::string_view() : r.GetString();
  std::size_t total = a.size() + b.size();
  // An overlong result is cut at the end: the left operand is copied as far as it fits and the
  // right one fills what remains.
  if (total > MaxStringResult) total = MaxStringResult;
  // Grows only when the operands grew past every earlier row.
  if (node.Size() < total + 1) node.SetSize(static_cast<std::uint32_t>(total + 1));
  char* out = reinterpret_cast<char*>(node.Value());
  const std::size_t na = std::min(a.size(), total);
  // An empty view may have a null data pointer, which memcpy must not be given.
  if (na) std::memcpy(out, a.data(), na);
  if (total > na) std::memcpy(out + na, b.data(), total - na);
  out[total] = 0;
  // An empty result is flagged NULL, so '' + '' and NULL + NULL end alike.
  node.IsNull = total == 0;
}

void Arithmetic(TExpToken& node, const TExpToken& l, const TExpToken& r) {
  const std::uint8_t op = node.Operator;
  // Has to come before the NULL test below: for texts NULL + 'a' is 'a', not NULL.
  if (op == opAdd && IsText(l) && IsText(r)) return Concatenate(node, l, r);
  if (l.IsNull || r.IsNull || l.DataType == dtNone || r.DataType == dtNone) return WriteNull(node);
  const TDataType lt = l.DataType, rt = r.DataType, result = node.DataType;

  if (IsDateTime(lt) || IsDateTime(rt)) {
    const bool leftDate = IsDateTime(lt);
    const TExpToken& d = leftDate ? l : r;
    const TExpToken& n = leftDate ? r : l;
    // Two dates give a difference in days and two times one in milliseconds, both widened to 64
    // bits before subtracting. Any other pairing is brought to milliseconds first.
    if (IsDateTime(lt) && IsDateTime(rt)) {
      if (lt == dtDate && rt == dtDate)
        return WriteInt64(node, int64_t{l.Get<std::int32_t>()} - r.Get<std::int32_t>());
      if (lt == dtTime && rt == dtTime)
        return WriteInt64(node, int64_t{l.Get<std::int32_t>()} - r.Get<std::int32_t>());
      return WriteDouble(node, ReadMilliseconds(l) - ReadMilliseconds(r));
    }
    // Subtraction becomes addition of the negated count, so the cases below only need to add.
    // WrapSub keeps the negation of the smallest integer defined.
    const int64_t delta = op == opSubtract ? WrapSub(0, ReadInt64(n)) : ReadInt64(n);
    switch (d.DataType) {
      case dtDate: {
        const int64_t day = WrapAdd(d.Get<std::int32_t>(), delta);
        // A day outside the supported calendar range becomes NULL instead of being stored as an
        // unusable day number.
        if (day < MinDateNumber || day > MaxDateNumber) return WriteNull(node);
        return WriteInt64(node, day);
      }
      case dtTime: {
        // Times wrap around midnight: 23:00 plus two hours is 90,000,000 ms, which leaves
        // 3,600,000, or 01:00. The C++ remainder keeps the sign, so a negative one is lifted by a
        // day: 01:00 minus two hours gives 23:00.
        int64_t ms = WrapAdd(d.Get<std::int32_t>(), delta) % MsPerDay;
        if (ms < 0) ms += MsPerDay;
        return WriteInt64(node, ms);
      }
      default:
        return WriteDouble(node, d.Get<double>() + static_cast<double>(delta));
    }
  }

  // The node's own result type selects the arithmetic, and both operands are converted to it,
  // whatever types they have.
  switch (result) {
    case dtFloat: {
      const double a = ReadDouble(l), b = ReadDouble(r);
      double v;
      switch (op) {
        case opAdd:
          v = a + b;
          break;
        case opSubtract:
          v = a - b;
          break;
        case opMultiply:
          v = a * b;
          break;
        case opDivide:
          if (b == 0) return WriteNull(node);
          v = a / b;
          break;
        default:
          return WriteNull(node);
      }
      // Overflow to infinity and NaN end as NULL, so no such value is stored for later comparisons
      // to meet.
      if (!std::isfinite(v)) return WriteNull(node);
      return WriteDouble(node, v);
    }
    case dtBCD: {
      const __int128 a = ReadCurrency(l), b = ReadCurrency(r);
      switch (op) {
        case opAdd:
          return StoreBcd(node, a + b);
        case opSubtract:
          return StoreBcd(node, a - b);
        case opMultiply:
          // Both factors carry the scale, so the product carries it twice and one is divided out:
          // with four decimals, 1.5 * 2 is 15000 * 20000 / 10000 = 30000, or 3.
          return StoreBcd(node, a * b / CurrencyScale);
        case opDivide:
          if (b == 0) return WriteNull(node);
          // Scaling the dividend first keeps the decimals: 1 / 3 is 10000 * 10000 / 30000 = 3333,
          // or 0.3333. Further digits are dropped, not rounded.
          return StoreBcd(node, a * CurrencyScale / b);
        default:
          return WriteNull(node);
      }
    }
    default: {
      const int64_t a = ReadInt64(l), b = ReadInt64(r);
      switch (op) {
        case opAdd:
          return WriteInt64(node, WrapAdd(a, b));
        case opSubtract:
          return WriteInt64(node, WrapSub(a, b));
        case opMultiply:
          return WriteInt64(node, WrapMul(a, b));
        case opDivide:
          if (b == 0) return WriteNull(node);
          // Integers are divided as doubles, so 7 / 2 is passed on as 3.5.
          return WriteDouble(node, static_cast<double>(a) / static_cast<double>(b));
        case opMod:
          if (b == 0) return WriteNull(node);
          // The remainder by -1 is 0 for any dividend, and computing it for the smallest 64-bit
          // integer would overflow in the division.
          if (b == -1) return WriteInt64(node, 0);
          return WriteInt64(node, a % b);
        default:
          return WriteNull(node);
      }
    }
  }
}

void Negate(TExpToken& node, const TExpToken& operand) {
  if (operand.IsNull || operand.DataType == dtNone) return WriteNull(node);
  // Copies the operand first, so that unary plus is finished at the return below and only a real
  // negation rewrites the value.
  if (&node != &operand) node.AssignValue(operand);
  node.IsNull = false;
  if (node.Operator == opIdentity) return;
  switch (operand.DataType) {
    case dtFloat:
      return WriteDouble(node, -operand.Get<double>());
    case dtBCD:
      // Widened before negating, because the smallest 64-bit amount has no positive counterpart;
      // StoreBcd turns that case into NULL.
      return StoreBcd(node, -static_cast<__int128>(ReadCurrency(operand)));
    default:
      return WriteInt64(node, WrapSub(0, ReadInt64(operand)));
  }
}

void EvaluateExtended(TExpToken& node, const TEvalContext& ctx) {
  if (node.Operands.empty()) return node.PutBoolean(false);
  TExpToken& value = *node.Operands[0];
  EvaluateNode(value, ctx);
  bool result = false;
  switch (node.Operator) {
    case opLike:
    case opNotLike: {
      TExpToken* pattern = node.Operand(1);
      if (pattern) EvaluateNode(*pattern, ctx);
      TExpToken* escape = node.Operand(2);
      if (escape) EvaluateNode(*escape, ctx);
      // A NULL value or pattern leaves the result false, so NOT LIKE answers true for it.
      if (pattern && !value.IsNull && !pattern->IsNull && value.DataType != dtNone &&
          pattern->DataType != dtNone)
        result = LikeMatch(value.GetString(), pattern->GetString(),
                           escape && !escape->IsNull ? escape->GetString() : std::string_view(),
                           ctx.LocaleId);
      if (node.Operator == opNotLike) result = !result;
      break;
    }
    case opInList:
    case opNotInList:
      // Stops at the first match, leaving later items unevaluated. EqualValues treats two NULLs as
      // equal, so a NULL value is found in a list that contains NULL.
      for (std::size_t i = 1; i < node.Operands.size() && !result; ++i) {
        TExpToken& item = *node.Operands[i];
        EvaluateNode(item, ctx);
        result = EqualValues(value, item, ctx.LocaleId);
      }
      if (node.Operator == opNotInList) result = !result;
      break;
    case opInSelect:
    case opNotInSelect:
      if (!ctx.Hooks || !ctx.Hooks->RunSubQuery)
        DataEngine().RaiseError(
            TARNIX_SQLEXEC,
            {.ErrorMessage = "Internal error: sub-query evaluated without its query"});
      // The hook finds the tested value in the first operand, which was evaluated at the top of
      // this function.
      result = ctx.Hooks->RunSubQuery(ctx.Owner, node);
      if (node.Operator == opNotInSelect) result = !result;
      break;
    case opBetween:
    case opNotBetween: {
      TExpToken* low = node.Operand(1);
      TExpToken* high = node.Operand(2);
      if (low && high) {
        EvaluateNode(*low, ctx);
        // The upper bound is evaluated only when the lower one holds. A NULL number fails here,
        // which makes NOT BETWEEN true for it.
        if (OrderedValues(opGreaterEqual, value, *low, ctx.LocaleId)) {
          EvaluateNode(*high, ctx);
          result = OrderedValues(opLessEqual, value, *high, ctx.LocaleId);
        }
      }
      if (node.Operator == opNotBetween) result = !result;
      break;
    }
    default:
      break;
  }
  node.IsNull = false;
  node.PutBoolean(result);
}

void RaiseNoFetcher(const TExpToken& node) {
  const std::string message =
      "Internal error: Column \"" + node.ColumnName + "\" specified illegally";
  DataEngine().RaiseError(TARNIX_SQLEXEC, {.ErrorMessage = message});
}

}  // namespace

void EvaluateNode(TExpToken& node, const TEvalContext& ctx) {
  switch (node.NodeKind) {
    case nkConstant:
      return;
    case nkColumn:
      // A bare "*" names no single column, so there is nothing to fetch.
      if (node.ColumnName == "*") return;
      if (!ctx.Fetch) RaiseNoFetcher(node);
      ctx.Fetch(ctx.Owner, ctx.Record, node);
      return;
    case nkUnary: {
      node.IsNull = false;
      if (!node.Left) return node.PutBoolean(false);
      EvaluateNode(*node.Left, ctx);
      if (node.Operator == opNot) return node.PutBoolean(!node.Left->GetBoolean());
      return Negate(node, *node.Left);
    }
    case nkBinary:
    case nkCompare: {
      node.IsNull = false;
      if (!node.Left || !node.Right) return node.PutBoolean(false);
      TExpToken& l = *node.Left;
      TExpToken& r = *node.Right;
      const std::uint8_t op = node.Operator;
      // The right side is evaluated only when the left has not decided the result, so a fetch or
      // function call there may not happen for a given row.
      if (op == opAnd || op == opOr) {
        EvaluateNode(l, ctx);
        const bool lv = l.GetBoolean();
        if (op == opAnd && !lv) return node.PutBoolean(false);
        if (op == opOr && lv) return node.PutBoolean(true);
        EvaluateNode(r, ctx);
        return node.PutBoolean(r.GetBoolean());
      }
      EvaluateNode(l, ctx);
      EvaluateNode(r, ctx);
      // The case and length options belong to nkCompare nodes; an nkBinary node with the same
      // operator compares in full and with case.
      const bool ci = node.NodeKind == nkCompare && node.CaseInsensitive;
      const std::uint32_t partial = node.NodeKind == nkCompare ? node.PartialLength : 0;
      switch (op) {
        case opEqual:
          return node.PutBoolean(EqualValues(l, r, ctx.LocaleId, ci, partial));
        case opNotEqual:
          // The exact negation of "=", so a NULL against a non-NULL value is true and NULL against
          // NULL is false.
          return node.PutBoolean(!EqualValues(l, r, ctx.LocaleId, ci, partial));
        case opGreater:
        case opLess:
        case opGreaterEqual:
        case opLessEqual:
          return node.PutBoolean(OrderedValues(op, l, r, ctx.LocaleId, ci, partial));
        default:
          return Arithmetic(node, l, r);
      }
    }
    case nkExtended:
      return EvaluateExtended(node, ctx);
    case nkFunction:
      return EvaluateFunction(node, ctx);
    default:
      return;
  }
}

void EvaluateExpression(TExpToken& root, const std::uint8_t* record, void* owner,
                        std::uint32_t localeId, TFetchColumn fetchColumn,
                        const TEvaluationHooks* hooks) {
  // Aggregate initialization goes by position, so this order must follow the member order of
  // TEvalContext.
  const TEvalContext ctx{record, owner, localeId, fetchColumn, hooks};
  EvaluateNode(root, ctx);
}

bool EvaluateCondition(TExpToken& root, const std::uint8_t* record, void* owner,
                       std::uint32_t localeId, TFetchColumn fetchColumn,
                       const TEvaluationHooks* hooks) {
  EvaluateExpression(root, record, owner, localeId, fetchColumn, hooks);
  return root.GetBoolean();
}

}  // namespace tarnix
