// Argument checks and result types of the function calls: the part of
// TExpressionVerifier that follows the function table.
#include <algorithm>

#include "engine/core/engine_hooks.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/constant_text.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/expressions/function_table.h"

namespace tarnix {

namespace {

// Gives the node the type, sub-type, size and scale of one argument, with a size of at least 1. An
// untyped NULL has no type to pass on, so the node then takes untypedType; numeric callers pass
// dtFloat, since the default would turn their result into a String.
void TypeOf(TExpToken& node, const TExpToken& arg, TDataType untypedType = dtString) {
  if (arg.DataType == dtNone)
    node.SetType(untypedType, stNone, std::max<std::uint32_t>(FixedTypeSize(untypedType), 1));
  else
    node.SetType(arg.DataType, arg.SubType, std::max<std::uint32_t>(arg.Size(), 1), arg.Scale);
}

}  // namespace

// A missing operand is reported as a kind error at the call itself, as there is no argument node
// to point to. The operand is verified as a plain value, not as a condition.
void TExpressionVerifier::VerifyArgument(TExpToken& node, std::size_t index) {
  if (index >= node.Operands.size()) RaiseKindError(node, ksFunction);
  VerifySlot(node.Operands[index], &node, false);
}

// Verifies an operand that must be a condition, even when the call around it stands in a
// non-Boolean context. The flag is switched on for this subtree alone, which lets a bare Boolean
// column be rewritten there.
void TExpressionVerifier::RequireCondition(std::unique_ptr<TExpToken>& slot, TExpToken* parent) {
  const bool saved = BooleanContext_;
  BooleanContext_ = true;
  try {
    VerifySlot(slot, parent, true);
  } catch (...) {
    // The flag is a member that outlives the call, so an error must put it back too, or the next
    // verification would start with the wrong context.
    BooleanContext_ = saved;
    throw;
  }
  BooleanContext_ = saved;
  // The slot is dereferenced again after VerifySlot, because a rewrite may have put a new node
  // into it.
  Require(*slot, tsBoolean);
}

// Finds the common result type of alternative values that the caller has already verified. The
// first typed value decides type and sub-type, while size and scale are the largest among all the
// values.
void TExpressionVerifier::VerifyValues(TExpToken& node, std::vector<TExpToken*>& values,
                                       std::string_view name) {
  bool anyValue = false;
  for (TExpToken* v : values) anyValue = anyValue || !v->IsNullLiteral();
  if (!anyValue)
    RaiseAt(node, "At least one of the " + std::string(name) +
                      " expression arguments must be a non-NULL value");
  // Neighbours are compared pair by pair, so a single value needs no comparison. Writing i + 1 on
  // the left avoids the unsigned wrap that size() - 1 would have on an empty list.
  for (std::size_t i = 0; i + 1 < values.size(); ++i) CheckComparable(*values[i], *values[i + 1]);
  const TExpToken* first = nullptr;
  std::uint32_t size = 0;
  std::uint8_t scale = 0;
  for (TExpToken* v : values) {
    if (!first && v->DataType != dtNone) first = v;
    size = std::max(size, v->Size());
    scale = std::max(scale, v->Scale);
  }
  // A value can lack a type without being a NULL literal, so passing the check above does not
  // guarantee a typed value; the result is then a String.
  if (!first) {
    node.SetType(dtString, stNone, std::max<std::uint32_t>(size, 1));
    return;
  }
  // Sizes only mean something among values of the first value's kind.
  if (first->DataType != dtString && first->DataType != dtBytes && first->DataType != dtVarBytes &&
      first->DataType != dtBlob)
    size = FixedTypeSize(first->DataType);
  // Strings of sizes 11 and 21 give size 21. For BCD values with scales 2 and 4 the result keeps
  // scale 4, while other types get scale 0.
  node.SetType(first->DataType, first->SubType, std::max<std::uint32_t>(size, 1),
               first->DataType == dtBCD ? scale : 0);
}

// Sets the result type of a call from its code. Aggregates, casts, conditionals and user functions
// branch off before the argument loop because they verify their own operands, some of them as
// conditions or not at all; running the loop first would verify those twice.
void TExpressionVerifier::VerifyFunction(TExpToken& node) {
  const std::uint8_t code = node.Operator;
  if (IsAggregateCode(code)) return VerifyAggregate(node);
  if (code == fnCast) return VerifyCast(node);
  if (code == fnIf || code == fnIfNull || code == fnNullIf || code == fnCoalesce || code == fnCase)
    return VerifyConditional(node);
  if (code == fnUserFunction) return VerifyUserFunction(node);

  // Fixed-arity built-ins: verify every argument first.
  for (std::size_t i = 0; i < node.Operands.size(); ++i) VerifyArgument(node, i);
  // Each access checks the operand count, so a call with too few arguments ends in a kind error
  // instead of an out-of-range read.
  auto arg = [&](std::size_t i) -> TExpToken& {
    if (i >= node.Operands.size()) RaiseKindError(node, ksFunction);
    return *node.Operands[i];
  };
  switch (code) {
    case fnUpper:
    case fnLower:
      Require(arg(0), tsText);
      TypeOf(node, arg(0));
      break;
    case fnLength:
      Require(arg(0), tsText);
      node.SetType(dtInteger, stNone, 4);
      break;
    // Taking part of a string cannot make it longer, so the source size is a sufficient bound for
    // the result.
    case fnLeft:
    case fnRight:
      Require(arg(0), tsText);
      Require(arg(1), tsInts);
      TypeOf(node, arg(0));
      break;
    case fnRepeat: {
      Require(arg(0), tsText);
      Require(arg(1), tsInts);
      std::uint64_t size = std::max<std::uint32_t>(arg(0).Size(), 1);
      const TExpToken& n = arg(1);
      // Just a constant count can be used for sizing; a parameter or NULL offers no usable value
      // here, and the size then stays that of one copy.
      if (n.NodeKind == nkConstant && !n.IsNull && !n.IsParameter()) {
        // The value must be read with the width of its own type, hence one Get for each integer
        // type.
        std::int64_t count = n.DataType == dtLargeInt  ? n.Get<std::int64_t>()
                             : n.DataType == dtInteger ? n.Get<std::int32_t>()
                             : n.DataType == dtWord    ? n.Get<std::uint16_t>()
                                                       : n.Get<std::int16_t>();
        // Clamping comes before the multiplication: a negative count becomes 0, and a huge one
        // cannot overflow the 64-bit product.
        count = std::clamp<std::int64_t>(count, 0, MaxStringResult);
        // One unit of the size is not repeated. A string of size 4 with count 5 gives 3 * 5 + 1 =
        // 16, and count 0 gives 1. The cap also keeps the later cast to 32 bits from losing
        // digits.
        size = std::min<std::uint64_t>((size - 1) * static_cast<std::uint64_t>(count) + 1,
                                       MaxStringResult + 1u);
      }
      node.SetType(dtString, stNone, static_cast<std::uint32_t>(size));
      break;
    }
    // Follows the rules of the + operator. Constants are converted first, so that the operand
    // check and the result type see the converted types.
    case fnConcat:
      CoerceEither(arg(0), arg(1));
      CheckOperands(opAdd, arg(0), arg(1));
      SetResultType(node, opAdd, arg(0), arg(1));
      break;
    case fnSubstring:
      Require(arg(0), tsText);
      for (std::size_t i = 1; i < node.Operands.size(); ++i) Require(arg(i), tsInts);
      TypeOf(node, arg(0));
      break;
    case fnReplace:
      Require(arg(0), tsText);
      Require(arg(1), tsText);
      Require(arg(2), tsText);
      // The operands are find, replacement and source, in that order, so the size comes from the
      // third.
      node.SetType(dtString, stNone, std::max<std::uint32_t>(arg(2).Size(), 1));
      break;
    case fnPosition:
    case fnOccurs:
      Require(arg(0), tsText);
      Require(arg(1), tsText);
      node.SetType(dtInteger, stNone, 4);
      break;
    case fnTrimLeading:
    case fnTrimTrailing:
    case fnTrimBoth:
      // The character to trim is operand 0 and the source operand 1. The forms written without a
      // character, such as LTRIM(s), must therefore still arrive here with two operands.
      Require(arg(0), tsString);
      Require(arg(1), tsText);
      TypeOf(node, arg(1));
      break;
    case fnYearsFromMSecs:
    case fnDaysFromMSecs:
    case fnHoursFromMSecs:
    case fnMinsFromMSecs:
    case fnSecsFromMSecs:
    case fnMSecsFromMSecs:
      Require(arg(0), tsNumeric);
      node.SetType(dtInteger, stNone, 4);
      break;
    case fnAbs:
      Require(arg(0), tsNumeric);
      TypeOf(node, arg(0), dtFloat);
      break;
    case fnRound:
    case fnTruncate:
      Require(arg(0), tsNumeric);
      if (node.Operands.size() > 1) Require(arg(1), tsInts);
      TypeOf(node, arg(0), dtFloat);
      break;
    case fnMod: {
      Require(arg(0), tsInts);
      Require(arg(1), tsInts);
      // One LargeInt operand is enough to make the result LargeInt; SmallInt and Word operands
      // give an Integer.
      const bool large = arg(0).DataType == dtLargeInt || arg(1).DataType == dtLargeInt;
      node.SetType(large ? dtLargeInt : dtInteger, stNone, large ? 8 : 4);
      break;
    }
    case fnAtan2:
    case fnPower:
      // The second operand is checked first, so when both are wrong the error names the second.
      Require(arg(1), tsNumeric);
      Require(arg(0), tsNumeric);
      node.SetType(dtFloat, stNone, 8);
      break;
    case fnCeiling:
    case fnFloor:
      Require(arg(0), tsNumeric);
      node.SetType(dtLargeInt, stNone, 8);
      break;
    case fnSign:
      Require(arg(0), tsNumeric);
      node.SetType(dtInteger, stNone, 4);
      break;
    case fnPi:
      node.SetType(dtFloat, stNone, 8);
      break;
    case fnRand:
      if (!node.Operands.empty()) Require(arg(0), tsInts);
      node.SetType(dtFloat, stNone, 8);
      break;
    case fnTextSearch:
    case fnTextOccurs:
      Require(arg(0), tsText);
      // The searched operand must be a column, not merely a text value, and the error is placed at
      // that operand rather than at the call.
      if (arg(1).NodeKind != nkColumn) RaiseKindError(arg(1), ksColumn);
      Require(arg(1), tsText);
      if (code == fnTextSearch)
        node.SetType(dtBoolean, stNone, 2);
      else
        node.SetType(dtInteger, stNone, 4);
      break;
    case fnLastAutoInc:
    case fnIdentCurrent:
      Require(arg(0), tsString);
      node.SetType(dtInteger, stNone, 4);
      break;
    case fnCurrentDate:
      node.SetType(dtDate, stNone, 4);
      break;
    case fnCurrentTime:
      node.SetType(dtTime, stNone, 4);
      break;
    case fnCurrentTimestamp:
      node.SetType(dtTimestamp, stNone, 8);
      break;
    case fnCurrentGuid:
      node.SetType(dtString, stGUID, 39);
      break;
    // The unary math functions and the EXTRACT parts are groups of codes, so predicates recognise
    // them here; a code in neither group is an error.
    default:
      if (IsUnaryMathCode(code)) {
        Require(arg(0), tsNumeric);
        node.SetType(dtFloat, stNone, 8);
      } else if (IsExtractCode(code)) {
        TExpToken& d = arg(0);
        if (d.NodeKind == nkConstant && d.DataType == dtString && !d.IsNull && !d.IsParameter()) {
          // The text is copied because the node is retyped and overwritten below.
          const std::string text(d.GetString());
          std::int32_t v;
          double ts;
          // The formats are tried in the order date, time, timestamp, and the first that can read
          // the whole job decides the type. If none can, the constant stays a String and the
          // Require below rejects it.
          if (ReadDateConstant(text, v)) {
            d.SetType(dtDate, stNone, 4);
            d.Put<std::int32_t>(v);
          } else if (ReadTimeConstant(text, v)) {
            d.SetType(dtTime, stNone, 4);
            d.Put<std::int32_t>(v);
          } else if (ReadTimestampConstant(text, ts)) {
            d.SetType(dtTimestamp, stNone, 8);
            d.Put<double>(ts);
          }
        }
        Require(d, tsDateTime);
        node.SetType(dtInteger, stNone, 4);
      } else {
        RaiseKindError(node, ksFunction);
      }
  }
}

// Verifies the calls that choose among values. Operands that decide the choice are checked
// separately, and just the possible results go into VerifyValues, which sets the type of the node.
void TExpressionVerifier::VerifyConditional(TExpToken& node) {
  std::vector<TExpToken*> values;
  switch (node.Operator) {
    case fnIf:
    case fnIfNull:
      if (node.Operands.size() != 3) RaiseKindError(node, ksFunction);
      // The first operand of IF must be a condition, while that of IFNULL may be of any type,
      // since it is not compared with the two results.
      if (node.Operator == fnIf)
        RequireCondition(node.Operands[0], &node);
      else
        VerifyArgument(node, 0);
      VerifyArgument(node, 1);
      VerifyArgument(node, 2);
      values = {node.Operands[1].get(), node.Operands[2].get()};
      VerifyValues(node, values, node.Operator == fnIf ? "IF" : "IFNULL");
      break;
    case fnNullIf:
    case fnCoalesce:
      if (node.Operands.empty()) RaiseKindError(node, ksFunction);
      for (std::size_t i = 0; i < node.Operands.size(); ++i) {
        VerifyArgument(node, i);
        values.push_back(node.Operands[i].get());
      }
      VerifyValues(node, values, node.Operator == fnNullIf ? "NULLIF" : "COALESCE");
      // NULLIF yields its first operand or NULL, so the common type from VerifyValues is replaced
      // by that of the first operand: sizes 11 and 21 give 11 here. If the first operand is an
      // untyped NULL, the common type stays.
      if (node.Operator == fnNullIf) {
        const TExpToken& a = *node.Operands[0];
        if (a.DataType != dtNone)
          node.SetType(a.DataType, a.SubType, std::max<std::uint32_t>(a.Size(), 1), a.Scale);
      }
      break;
    case fnCase: {
      if (node.Left) VerifySlot(node.Left, &node, false);
      // Operands hold WHEN and THEN in turn, so the count must be even and at least 2; this is
      // what makes the i + 1 access in the loop valid. The optional Left is the value being
      // tested, and the optional Right is the ELSE value.
      if (node.Operands.size() < 2 || node.Operands.size() % 2 != 0)
        RaiseKindError(node, ksFunction);
      for (std::size_t i = 0; i < node.Operands.size(); i += 2) {
        // With a tested value each WHEN is a plain value that must be comparable with it; without
        // one each WHEN is a condition of its own.
        if (node.Left) {
          VerifyArgument(node, i);
          CheckComparable(*node.Left, *node.Operands[i]);
        } else {
          RequireCondition(node.Operands[i], &node);
        }
        VerifyArgument(node, i + 1);
        values.push_back(node.Operands[i + 1].get());
      }
      // The NULL check runs over the THEN values before ELSE joins the list. A CASE whose THEN
      // values are all NULL is therefore rejected even with ELSE 1, which VerifyValues alone would
      // accept.
      std::vector<TExpToken*> thens = values;
      bool anyValue = false;
      for (TExpToken* v : thens) anyValue = anyValue || !v->IsNullLiteral();
      if (!anyValue)
        RaiseAt(node,
                "At least one of the CASE..THEN expression arguments must be a non-NULL value");
      if (node.Right) {
        VerifySlot(node.Right, &node, false);
        values.push_back(node.Right.get());
      }
      VerifyValues(node, values, "CASE..THEN");
      break;
    }
    default:
      RaiseKindError(node, ksFunction);
  }
}

void TExpressionVerifier::VerifyAggregate(TExpToken& node) {
  if (node.Operands.empty()) RaiseKindError(node, ksFunction);
  TExpToken& a = *node.Operands[0];
  // The star of COUNT(*) names no real column, so it must not reach the column resolver.
  const bool star = a.NodeKind == nkColumn && a.ColumnName == "*";
  if (!star) VerifyArgument(node, 0);
  // Read after VerifyArgument, which is what gives the operand its type.
  const bool untyped = a.DataType == dtNone;
  switch (node.Operator) {
    case fnCount:
      node.SetType(dtInteger, stNone, 4);
      return;
    case fnMin:
    case fnMax:
      // An untyped NULL becomes Float here, because the default of TypeOf would make it a String.
      if (untyped)
        node.SetType(dtFloat, stNone, 8);
      else if (a.DataType == dtInteger)
        node.SetType(dtInteger, stNone, 4);
      else
        TypeOf(node, a);
      return;
    case fnStdDev:
      Require(a, tsNumeric);
      node.SetType(dtFloat, stNone, 8);
      return;
    case fnAvg:
      Require(a, tsNumeric | tsDateTime);
      // Averages of dates, times and BCD values keep the operand type; the other numeric types
      // become Float, with the sub-type kept if the operand was Float already.
      if (a.DataType == dtDate || a.DataType == dtTime || a.DataType == dtTimestamp ||
          a.DataType == dtBCD)
        TypeOf(node, a);
      else
        node.SetType(dtFloat, a.DataType == dtFloat ? a.SubType : stNone, 8);
      return;
    default:  // SUM, RUNSUM
      Require(a, tsNumeric);
      if (untyped)
        node.SetType(dtFloat, stNone, 8);
      else if (a.DataType == dtSmallInt || a.DataType == dtWord || a.DataType == dtInteger)
        node.SetType(dtInteger, stNone, 4);
      else
        TypeOf(node, a);
      return;
  }
}

// The target type is already in the node before this call; the switch picks which source types can
// be converted to it. A Date accepts a Timestamp but not a Time, and a Time accepts a Timestamp
// but not a Date.
void TExpressionVerifier::VerifyCast(TExpToken& node) {
  VerifyArgument(node, 0);
  const TExpToken& x = *node.Operands[0];
  TTypeSet accepted = tsAll;
  switch (node.DataType) {
    case dtDate:
      accepted = tsString | tsDate | tsBinary | tsTimestamp;
      break;
    case dtTime:
      accepted = tsString | tsTime | tsBinary | tsTimestamp;
      break;
    case dtTimestamp:
      accepted = tsString | tsDateTime | tsBinary;
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
    case dtFloat:
    case dtBCD:
      accepted = tsString | tsBoolean | tsNumeric | tsBinary;
      break;
    case dtString:
      accepted = tsAll & ~(tsGraphic | tsPlainBlob);
      break;
    default:
      break;
  }
  Require(x, accepted);
  // A Blob takes its size from the source, with a minimum of 8; other targets keep the size they
  // came with.
  if (node.DataType == dtBlob) node.SetSize(std::max<std::uint32_t>(x.Size(), 8));
}

void TExpressionVerifier::VerifyUserFunction(TExpToken& node) {
  const TCustomFunction* f = node.UserFunction;
  if (!f) RaiseKindError(node, ksFunction);
  for (std::size_t i = 0; i < node.Operands.size(); ++i) {
    VerifyArgument(node, i);
    // Guards the index into Params; an argument beyond the registered parameters has no declared
    // type to compare with.
    if (i < f->Params.size()) {
      // A temporary column node represents the declared parameter, so that arguments go through
      // the same comparison rules as operands. It lives on the stack for one check and never
      // enters the tree.
      TExpToken param(nkColumn, opNone);
      param.DataType = f->Params[i].DataType;
      param.SubType = f->Params[i].SubType;
      param.Text = node.Text;
      CheckComparable(param, *node.Operands[i]);
    }
  }
  // The registered type has no size: text and bytes start at 256 and grow with the result.
  std::uint32_t size = FixedTypeSize(f->ResultType);
  if (size == 0) size = 256;
  node.SetType(f->ResultType, f->ResultSubType, size);
}

}  // namespace tarnix
