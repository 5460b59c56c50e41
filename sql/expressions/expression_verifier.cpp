/*
 * Type-checks a parsed SQL expression tree and rewrites it in place. An entry call stores the
 * boolean-context and untyped-NULL settings in members, then walks the tree from the root.
 * Operands are verified before the operator above them, which checks their types and then sets its
 * own type, size and scale. Column and subquery types come from callbacks. The walk may wrap a
 * bare value as "value = TRUE" or turn a string constant into a date or time, so a slot can hold a
 * different node afterwards. Errors go to the engine with the position of the node at fault.
 */
#include "sql/expressions/expression_verifier.h"

#include <algorithm>
#include <array>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/constant_text.h"
#include "sql/expressions/function_table.h"
#include "sql/expressions/value_access.h"

namespace tarnix {

namespace {

// Indexed by the bit number in TKindSet, so the order must match the ks bits. Empty entries have
// no wording and are skipped in messages.
constexpr std::array<std::string_view, 9> KindNames = {"",
                                                       "unary operator",
                                                       "binary operator",
                                                       "compare operator",
                                                       "extended binary operator",
                                                       "column name",
                                                       "constant value",
                                                       "",
                                                       "function name"};

// Relies on the comparison operators being numbered without gaps from opEqual to opLessEqual.
bool IsComparison(std::uint8_t op) {
  return op >= opEqual && op <= opLessEqual;
}

TTypeSet SetOf(const TExpToken& n) {
  return TypeSetOf(n.DataType, n.SubType);
}

// Parameters are excluded, so CoerceConstant leaves them as they are.
bool IsStringConstant(const TExpToken& n) {
  return n.NodeKind == nkConstant && n.DataType == dtString && !n.IsParameter();
}

}  // namespace

// Counts the names first, so the second pass knows which one is last and needs "or". Column,
// constant and function kinds give "column name, constant value, or function name"; a single kind
// gives just its name.
std::string KindListText(TKindSet kinds) {
  int count = 0;
  for (std::size_t k = 1; k < KindNames.size(); ++k)
    if ((kinds & (1u << k)) && !KindNames[k].empty()) ++count;
  std::string text;
  int written = 0;
  for (std::size_t k = 1; k < KindNames.size(); ++k) {
    if (!(kinds & (1u << k)) || KindNames[k].empty()) continue;
    if (written > 0) text += ", ";
    // The increment sits inside the condition and is short-circuited when count is below 2, which
    // is why the other branch increments too.
    if (count >= 2 && ++written == count)
      text += "or ";
    else if (count < 2)
      ++written;
    text += KindNames[k];
  }
  return text;
}

// Returns 0 for sized types, whose length belongs to the column or value and not to the type.
std::uint32_t FixedTypeSize(TDataType type) {
  return IsSizedType(type) ? 0 : PhysicalSizeOf(type, stNone, 0);
}

// --- messages ----------------------------------------------------------------------------

void TExpressionVerifier::RaiseAt(const TExpToken& node, std::string_view text) const {
  std::string message(text);
  message += " in ";
  message += Description_;
  // The limit applies after the description is appended, so a long node text can push the
  // description out of the message.
  const std::string cut = CutText(message, 255);
  // Callers depend on this not returning: VerifySlot, for one, dereferences the slot right after
  // reporting that it is empty.
  DataEngine().RaiseError(ErrorCode_, {.DatabaseName = DatabaseName_,
                                       .TableName = TableName_,
                                       .ErrorMessage = cut,
                                       .ErrorLine = node.Line,
                                       .ErrorColumn = node.Column});
}

void TExpressionVerifier::RaiseKindError(const TExpToken& node, TKindSet kinds) const {
  RaiseAt(node, "Expected " + KindListText(kinds) + " but instead found " + node.Text);
}

void TExpressionVerifier::RaiseTypeError(const TExpToken& node, TTypeSet types) const {
  RaiseAt(node, "Expected " + TypeListText(types) + " expression but instead found " + node.Text);
}

// --- entry points --------------------------------------------------------------------------

void TExpressionVerifier::VerifyExpression(std::unique_ptr<TExpToken>& root, bool booleanContext,
                                           bool allowUntypedNull) {
  // Kept in members because the recursive checks read them at any depth; each entry call
  // overwrites them.
  BooleanContext_ = booleanContext;
  AllowUntypedNull_ = allowUntypedNull;
  VerifySlot(root, nullptr, booleanContext);
  // Looks at root after VerifySlot, which may have replaced it. An integer column used as a filter
  // is by now "column = TRUE" and passes, while "column + 1" is still an integer and is rejected.
  if (!booleanContext || root->DataType == dtBoolean || Passes(*root)) return;
  if (ErrorCode_ == TARNIX_INVALIDFILTER) {
    DataEngine().RaiseError(ErrorCode_,
                            {.DatabaseName = DatabaseName_,
                             .TableName = TableName_,
                             .ErrorMessage = "filter expression must be a boolean expression",
                             .ErrorLine = root->Line,
                             .ErrorColumn = root->Column});
  }
  RaiseTypeError(*root, tsBoolean);
}

void TExpressionVerifier::VerifyExpression(TExpToken& root, bool booleanContext,
                                           bool allowUntypedNull) {
  // Move the root into an owned slot, verify, and move the (possibly rewritten) result back.
  auto slot = std::make_unique<TExpToken>(std::move(root));
  // Children hold a raw pointer to their parent, so moving a node to a new address leaves them
  // pointing at the old one. Deeper levels are owned through pointers and do not move, so fixing
  // the direct children is enough.
  auto relink = [](TExpToken& n) {
    if (n.Left) n.Left->Parent = &n;
    if (n.Right) n.Right->Parent = &n;
    for (auto& op : n.Operands) op->Parent = &n;
  };
  relink(*slot);
  try {
    VerifyExpression(slot, booleanContext, allowUntypedNull);
  } catch (...) {
    // Gives the caller its tree back on failure instead of a moved-from node. Changes made before
    // the error stay in it.
    root = std::move(*slot);
    relink(root);
    throw;
  }
  // If the root was wrapped, the caller's object is now the "=" node and its former content is the
  // left child.
  root = std::move(*slot);
  relink(root);
}

// --- the walk ------------------------------------------------------------------------------

bool TExpressionVerifier::NeedsTrueComparison(const TExpToken& node, bool cond) const {
  if (!cond) return false;
  // Just values that stand alone qualify. Comparisons and logical operators already yield a
  // boolean, and arithmetic is left for the type checks to reject.
  const bool candidate = node.NodeKind == nkColumn || node.NodeKind == nkConstant ||
                         (node.NodeKind == nkFunction &&
                          (node.Operator == fnTextSearch || node.Operator == fnUserFunction));
  if (!candidate) return false;
  switch (node.DataType) {
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
      return !(node.NodeKind == nkColumn && node.ColumnName == "*");
    default:
      return false;
  }
}

void TExpressionVerifier::VerifySlot(std::unique_ptr<TExpToken>& slot, TExpToken* parent,
                                     bool cond) {
  // An absent operand has no text or position of its own, so the error borrows those of the
  // parent.
  if (!slot) {
    TExpToken missing;
    missing.Text = parent ? parent->Text : std::string();
    if (parent) {
      missing.Line = parent->Line;
      missing.Column = parent->Column;
    }
    RaiseKindError(missing, ksColumn | ksConstant | ksFunction);
  }
  // Must run before the test below, which depends on the data type that verification gives to a
  // column.
  VerifyNode(*slot, parent, cond);
  if (!NeedsTrueComparison(*slot, cond)) return;
  // Builds "value = TRUE" around the node, so "A AND B" on two integer columns becomes "A = TRUE
  // AND B = TRUE". The position and source text are taken from slot before it is moved into the
  // new node.
  auto eq = std::make_unique<TExpToken>(nkBinary, opEqual);
  eq->Text = "=";
  eq->Line = slot->Line;
  eq->Column = slot->Column;
  eq->Query = slot->Query;
  eq->SourceText = std::move(slot->SourceText);  // the plan names the part as written
  eq->Parent = parent;
  auto truth = TExpToken::MakeBooleanConstant(true);
  truth->Line = slot->Line;
  truth->Column = slot->Column;
  truth->Parent = eq.get();
  slot->Parent = eq.get();
  eq->Left = std::move(slot);
  eq->Right = std::move(truth);
  // The type is set by hand because the new node does not itself pass through VerifyNode.
  eq->SetType(dtBoolean, stNone, 2);
  slot = std::move(eq);
}

void TExpressionVerifier::VerifyNode(TExpToken& node, TExpToken* parent, bool cond) {
  (void)cond;
  node.Parent = parent;
  switch (node.NodeKind) {
    case nkUnary:
      VerifyUnary(node);
      break;
    case nkBinary:
    case nkCompare:
      VerifyBinary(node);
      break;
    case nkExtended:
      VerifyExtended(node);
      break;
    case nkColumn:
      VerifyColumn(node);
      break;
    // A constant already carries its type; the operator above it may still convert it through
    // CoerceConstant.
    case nkConstant:
      break;
    case nkFunction:
      VerifyFunction(node);
      break;
    default:
      RaiseKindError(node, ksUnary | ksBinary | ksExtended | ksColumn | ksConstant | ksFunction);
  }
}

// Accepts an untyped constant when the caller allows it. A NULL that already has a type goes
// through the normal checks.
bool TExpressionVerifier::Passes(const TExpToken& node) const {
  return AllowUntypedNull_ && node.DataType == dtNone && node.NodeKind == nkConstant;
}

void TExpressionVerifier::Require(const TExpToken& node, TTypeSet types) const {
  if (Passes(node)) return;
  if (!(SetOf(node) & types)) RaiseTypeError(node, types);
}

void TExpressionVerifier::VerifyUnary(TExpToken& node) {
  const bool logical = node.Operator == opNot;
  // NOT hands the boolean context down, so "NOT A" on an integer column becomes "NOT A = TRUE" in
  // tree form. Any other unary operator needs the plain value.
  VerifySlot(node.Left, &node, logical && BooleanContext_);
  // Taken after VerifySlot, which may put a new node in Left.
  const TExpToken& operand = *node.Left;
  if (logical) {
    Require(operand, tsBoolean);
    node.SetType(dtBoolean, stNone, 2);
    return;
  }
  Require(operand, tsNumeric);
  // Reached with an untyped NULL that Require let through; it has no type to copy, so integer is
  // used.
  if (operand.DataType == dtNone)
    node.SetType(dtInteger, stNone, 4);
  else
    node.SetType(operand.DataType, operand.SubType, operand.Size(), operand.Scale);
}

// --- constants used with dates and times ----------------------------------------------------

void TExpressionVerifier::CoerceConstant(TExpToken& constant, const TExpToken& other) const {
  // Converts a string constant to the date or time type of the operand it is used with, so that
  // the operand checks then see matching types. Anything else is left alone.
  if (!IsStringConstant(constant)) return;
  const TDataType target = other.DataType;
  if (target != dtDate && target != dtTime && target != dtTimestamp) return;
  const std::string text(constant.GetString());
  // A NULL has no text to parse, so it just takes the target type.
  if (constant.IsNull) {
    constant.SetType(target, stNone, FixedTypeSize(target));
    return;
  }
  if (target == dtDate) {
    std::int32_t day;
    if (!ReadDateConstant(text, day)) RaiseAt(constant, "'" + text + "' is not a valid date");
    // The size set here must match the C++ type stored next: 4 bytes for the 32-bit date and time
    // values, 8 for the timestamp's double.
    constant.SetType(dtDate, stNone, 4);
    constant.Put<std::int32_t>(day);
  } else if (target == dtTime) {
    std::int32_t ms;
    if (!ReadTimeConstant(text, ms)) RaiseAt(constant, "'" + text + "' is not a valid time");
    constant.SetType(dtTime, stNone, 4);
    constant.Put<std::int32_t>(ms);
  } else {
    double ts;
    if (!ReadTimestampConstant(text, ts))
      RaiseAt(constant, "'" + text + "' is not a valid date and time");
    constant.SetType(dtTimestamp, stNone, 8);
    constant.Put<double>(ts);
  }
}

// At most one side changes, since a conversion needs a string constant on one side and a date or
// time on the other.
void TExpressionVerifier::CoerceEither(TExpToken& a, TExpToken& b) const {
  CoerceConstant(a, b);
  CoerceConstant(b, a);
}

// --- binary operators --------------------------------------------------------------------

namespace {

// Right-hand set of the row for a left operand; false when the left type is not listed.
bool RightSetFor(std::uint8_t op, TTypeSet left, TTypeSet& right) {
  const bool ordering = op >= opGreater && op <= opLessEqual;
  // Each branch gives the types allowed on the right. An empty set for graphics and plain blobs
  // means that no typed operand matches, but CheckOperands still lets an allowed untyped NULL
  // through.
  if (op == opEqual || op == opNotEqual || ordering) {
    if (left & tsText)
      right = tsText;
    else if (left & (tsGraphic | tsPlainBlob))
      right = 0;
    else if (left & (tsDate | tsTimestamp))
      right = tsDate | tsTimestamp;
    else if (left & tsTime)
      right = tsTime;
    else if (left & tsBoolean) {
      // Booleans have no order, so the left operand is reported as the one at fault.
      if (ordering) return false;
      right = tsBoolean | tsInts;
    } else if (left & tsInts)
      right = ordering ? tsNumeric : (tsBoolean | tsNumeric);
    else if (left & (tsFloat | tsBCD))
      right = tsNumeric;
    else if (left & tsBinary)
      right = ordering ? tsAll : tsBinary;
    else
      return false;
    return true;
  }
  switch (op) {
    case opAnd:
    case opOr:
      if (!(left & tsBoolean)) return false;
      right = tsBoolean;
      return true;
    case opAdd:
      // Addition works both ways round for dates: date + integer and integer + date are both
      // listed.
      if (left & tsText)
        right = tsText;
      else if (left & tsDateTime)
        right = tsInts;
      else if (left & tsInts)
        right = tsDate | tsTime | tsTimestamp | tsNumeric;
      else if (left & (tsFloat | tsBCD))
        right = tsNumeric;
      else
        return false;
      return true;
    case opSubtract:
      // Subtraction is not symmetric: integer - date is not listed, and a timestamp may have a
      // date subtracted from it but not the reverse.
      if (left & tsDate)
        right = tsDate | tsInts;
      else if (left & tsTime)
        right = tsTime | tsInts;
      else if (left & tsTimestamp)
        right = tsDateTime | tsInts;
      else if (left & tsNumeric)
        right = tsNumeric;
      else
        return false;
      return true;
    case opMultiply:
    case opDivide:
      if (!(left & tsNumeric)) return false;
      right = tsNumeric;
      return true;
    case opMod:
      if (!(left & tsInts)) return false;
      right = tsInts;
      return true;
    default:
      return false;
  }
}

// Supplies the expected types for error messages and checks the right operand when the left is an
// untyped NULL. Keep it in step with the left types that RightSetFor accepts.
TTypeSet LeftSetFor(std::uint8_t op) {
  switch (op) {
    case opEqual:
    case opNotEqual:
      return tsAll;
    case opGreater:
    case opLess:
    case opGreaterEqual:
    case opLessEqual:
      return tsAll & ~tsBoolean;
    case opAnd:
    case opOr:
      return tsBoolean;
    case opAdd:
      return tsText | tsDateTime | tsNumeric;
    case opSubtract:
      return tsDateTime | tsNumeric;
    case opMultiply:
    case opDivide:
      return tsNumeric;
    case opMod:
      return tsInts;
    default:
      return 0;
  }
}

}  // namespace

void TExpressionVerifier::CheckOperands(std::uint8_t op, const TExpToken& left,
                                        const TExpToken& right) const {
  if (Passes(left)) {
    // The other operand must still suit the operator.
    if (!Passes(right) && !(SetOf(right) & LeftSetFor(op))) RaiseTypeError(right, LeftSetFor(op));
    return;
  }
  TTypeSet rightSet = 0;
  // The left operand is judged first, because its type selects the set that the right one must
  // fit.
  if (!RightSetFor(op, SetOf(left), rightSet)) RaiseTypeError(left, LeftSetFor(op));
  if (Passes(right)) return;
  if (!(SetOf(right) & rightSet)) RaiseTypeError(right, rightSet);
}

// IN lists, BETWEEN and IN subqueries all use the equality rules here. Either argument may be
// converted.
void TExpressionVerifier::CheckComparable(TExpToken& left, TExpToken& right) const {
  CoerceEither(left, right);
  CheckOperands(opEqual, left, right);
}

void TExpressionVerifier::SetResultType(TExpToken& node, std::uint8_t op, const TExpToken& l,
                                        const TExpToken& r) const {
  if (IsComparison(op) || op == opAnd || op == opOr) {
    node.SetType(dtBoolean, stNone, 2);
    return;
  }
  // An untyped NULL operand: the result takes the other operand's type.
  if (l.DataType == dtNone || r.DataType == dtNone) {
    // With "NULL / 5" the typed side is an integer, and division gives a float just as it does for
    // two integers. Two untyped operands fall back to integer.
    const TExpToken& typed = l.DataType == dtNone ? r : l;
    if (typed.DataType == dtNone)
      node.SetType(dtInteger, stNone, 4);
    else if (op == opDivide && IsIntegerType(typed.DataType))
      node.SetType(dtFloat, stNone, 8);
    else if (op == opMod)
      node.SetType(typed.DataType == dtLargeInt ? dtLargeInt : dtInteger, stNone,
                   typed.DataType == dtLargeInt ? 8 : 4);
    else
      node.SetType(typed.DataType, typed.SubType, std::max<std::uint32_t>(typed.Size(), 1),
                   typed.Scale);
    return;
  }
  const TDataType lt = l.DataType, rt = r.DataType;
  if (op == opAdd && IsText(l) && IsText(r)) {
    // Sizes 11 and 6 give 16. The test keeps the result at 1 when the sum is 0 or 1.
    const std::uint32_t size = l.Size() + r.Size() > 1 ? l.Size() + r.Size() - 1 : 1;
    if (lt == dtBlob || rt == dtBlob)
      node.SetType(dtBlob, stMemo, size);
    else
      node.SetType(dtString, stNone, size);
    return;
  }
  if (op == opAdd || op == opSubtract) {
    // Date and time arithmetic, looked up in either order for "+".
    for (int pass = 0; pass < (op == opAdd ? 2 : 1); ++pass) {
      // The second pass swaps the operands, so 5 + date is typed as a date just like date + 5.
      const TDataType a = pass ? rt : lt, b = pass ? lt : rt;
      if ((a == dtDate || a == dtTime || a == dtTimestamp) && IsIntegerType(b)) {
        node.SetType(a, stNone, FixedTypeSize(a));
        return;
      }
    }
    if (op == opSubtract) {
      if ((lt == dtDate && rt == dtDate) || (lt == dtTime && rt == dtTime)) {
        node.SetType(dtInteger, stNone, 4);
        return;
      }
      // Timestamp minus integer has already returned above as a timestamp, so what arrives here is
      // the difference from another date or time value.
      if (lt == dtTimestamp) {
        node.SetType(dtFloat, stNone, 8);
        return;
      }
    }
  }
  if (op == opMod) {
    const bool large = lt == dtLargeInt || rt == dtLargeInt;
    node.SetType(large ? dtLargeInt : dtInteger, stNone, large ? 8 : 4);
    return;
  }
  const bool currency = (l.DataType == dtFloat && l.SubType == stCurrency) ||
                        (r.DataType == dtFloat && r.SubType == stCurrency);
  // The order of these tests sets the precedence: float wins over BCD, and BCD over integers.
  // Currency survives if either float operand has it. BCD keeps the larger scale, so 2 and 4 give
  // 4. Integer division comes after BCD, so 7 / 2 is a float while BCD / integer stays BCD.
  if (lt == dtFloat || rt == dtFloat) {
    node.SetType(dtFloat, currency ? stCurrency : stNone, 8);
  } else if (lt == dtBCD || rt == dtBCD) {
    node.SetType(dtBCD, stNone, BcdPhysicalSize, std::max(l.Scale, r.Scale));
  } else if (op == opDivide) {
    node.SetType(dtFloat, stNone, 8);
  } else if (lt == dtLargeInt || rt == dtLargeInt) {
    node.SetType(dtLargeInt, stNone, 8);
  } else if (IsNumericType(lt) && IsNumericType(rt)) {
    node.SetType(dtInteger, stNone, 4);
  } else {
    RaiseTypeError(r, tsNumeric);
  }
}

void TExpressionVerifier::VerifyBinary(TExpToken& node) {
  const bool logical = node.Operator == opAnd || node.Operator == opOr;
  // Uses the setting of the whole expression, so an AND nested inside a comparison still wraps its
  // bare operands when the expression is a filter.
  const bool cond = logical && BooleanContext_;
  VerifySlot(node.Left, &node, cond);
  VerifySlot(node.Right, &node, cond);
  // Bound after both VerifySlot calls, since either may replace the node in its slot.
  TExpToken& l = *node.Left;
  TExpToken& r = *node.Right;
  // Conversion has to come before the operand check, which would refuse a string next to a date.
  if (!logical) CoerceEither(l, r);
  CheckOperands(node.Operator, l, r);
  SetResultType(node, node.Operator, l, r);
}

// --- extended binary operators --------------------------------------------------------------

void TExpressionVerifier::VerifyExtended(TExpToken& node) {
  if (node.Operands.empty()) RaiseKindError(node, ksExtended);
  for (auto& operand : node.Operands) {
    // The subquery operand is not walked here; the ResolveSubQuery_ callback handles it below.
    if (&operand != &node.Operands[0] &&
        (node.Operator == opInSelect || node.Operator == opNotInSelect))
      continue;
    // Passes no boolean context, so an integer column in "A IN (1, 2)" is not wrapped as "A =
    // TRUE".
    VerifySlot(operand, &node, false);
  }
  TExpToken& value = *node.Operands[0];
  switch (node.Operator) {
    case opLike:
    case opNotLike:
      if (node.Operands.size() < 2) RaiseKindError(node, ksExtended);
      Require(value, tsText);
      Require(*node.Operands[1], tsText);
      if (node.Operands.size() > 2) Require(*node.Operands[2], tsString);
      break;
    case opInList:
    case opNotInList:
    case opBetween:
    case opNotBetween:
      // A string constant as the tested value is converted by the first date operand it meets, and
      // later operands are then compared with that date.
      for (std::size_t i = 1; i < node.Operands.size(); ++i)
        CheckComparable(value, *node.Operands[i]);
      break;
    case opInSelect:
    case opNotInSelect:
      if (node.Operands.size() > 1) {
        TExpToken& sub = *node.Operands[1];
        // The loop above skipped this operand, so its parent link is set here, before the callback
        // sees it.
        sub.Parent = &node;
        if (ResolveSubQuery_) {
          ResolveSubQuery_(SubQueryOwner_, sub);
          // Without a resolved type there is nothing to compare, so the check is skipped.
          if (sub.DataType != dtNone) CheckComparable(value, sub);
        }
      }
      break;
    default:
      RaiseKindError(node, ksExtended);
  }
  node.SetType(dtBoolean, stNone, 2);
}

// --- columns -------------------------------------------------------------------------------

void TExpressionVerifier::VerifyColumn(TExpToken& node) {
  // The star names no single column, so it is not looked up and keeps the type it came with.
  if (node.ColumnName == "*") return;
  if (!Resolve_) return;
  // The callback is expected to fill in the node's type and size; a false result is reported as a
  // missing column name.
  if (!Resolve_(Owner_, node)) RaiseKindError(node, ksColumn);
  if (node.DataType == dtString || node.DataType == dtBytes || node.DataType == dtVarBytes ||
      node.DataType == dtBlob) {
    // Gives sized columns a nonzero size, since SetResultType adds operand sizes when it joins
    // text.
    if (node.Size() == 0) node.SetSize(node.DataType == dtBlob ? 8 : 1);
  } else if (FixedTypeSize(node.DataType) > node.Size()) {
    // Fixed-size types are raised to their physical size and never reduced.
    node.SetSize(FixedTypeSize(node.DataType));
  }
}

}  // namespace tarnix
