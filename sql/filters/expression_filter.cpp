/*
 * Turns a filter text into an object that a cursor can run against its records.
 * BuildFilterExpression parses the text, wraps LIKE operands, verifies the tree and then rewrites
 * comparisons. That order matters: the added function nodes still have to be verified, while the
 * comparison rewrite needs the operand types that are known only after verification.
 * TExpressionFilter owns the finished tree, lets its plan answer from indexes and evaluates single
 * records through Fetch. It keeps a reference to the cursor, which must outlive it.
 */
#include "sql/filters/expression_filter.h"

#include <string>

#include "engine/core/data_engine.h"
#include "engine/formats/field_desc.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_index_plan.h"
#include "sql/filters/filter_values.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/expression_parser.h"

namespace tarnix {

namespace {

constexpr std::string_view FilterDescription = "filter expression";

// The verifier calls this back with the cursor given to SetColumnResolver as owner. False reports
// a name the cursor does not have.
bool ResolveField(void* owner, TExpToken& column) {
  auto& cursor = *static_cast<TDataCursor*>(owner);
  const TFieldDesc* field = FindColumnField(cursor, column.ColumnName);
  if (field == nullptr) return false;
  // Fetch later looks the field up by this number, so no name search is needed for each record.
  column.FieldNumber = field->FieldNumber;
  column.Source = &cursor;
  TypeColumnFromField(*field, column);
  return true;
}

// Before verification: a case-insensitive LIKE compares upper-cased texts.
void UpperLikeOperands(TExpToken& node) {
  if (node.Left) UpperLikeOperands(*node.Left);
  if (node.Right) UpperLikeOperands(*node.Right);
  for (auto& op : node.Operands) {
    if (op) UpperLikeOperands(*op);
  }
  if (node.NodeKind != nkExtended || (node.Operator != opLike && node.Operator != opNotLike))
    return;
  // Only the first two operands are wrapped; a further one keeps its case.
  for (std::size_t i = 0; i < 2 && i < node.Operands.size(); ++i) {
    auto upper = std::make_unique<TExpToken>(nkFunction, fnUpper);
    upper->Text = "UPPER";
    // Position and height are copied before the operand is moved, because the old pointer is empty
    // afterwards. The new node stands one level above its operand, hence the added 1.
    upper->Line = node.Operands[i]->Line;
    upper->Column = node.Operands[i]->Column;
    upper->Height = node.Operands[i]->Height + 1;
    upper->AddOperand(std::move(node.Operands[i]));
    node.Operands[i] = std::move(upper);
  }
}

bool IsTextConstant(const TExpToken& n) {
  return n.NodeKind == nkConstant && !n.IsNull && n.DataType == dtString;
}

// After verification: text comparisons become compare nodes carrying the options.
void ApplyCompareOptions(TExpToken& node, bool partialCompare, bool caseInsensitive) {
  if (node.Left) ApplyCompareOptions(*node.Left, partialCompare, caseInsensitive);
  if (node.Right) ApplyCompareOptions(*node.Right, partialCompare, caseInsensitive);
  for (auto& op : node.Operands) {
    if (op) ApplyCompareOptions(*op, partialCompare, caseInsensitive);
  }
  // The range test relies on the comparison operators lying together between opEqual and
  // opLessEqual. Both sides must be text, so a number compared with a number keeps its binary
  // node.
  if (node.NodeKind != nkBinary || node.Operator < opEqual || node.Operator > opLessEqual ||
      !node.Left || !node.Right || !IsText(*node.Left) || !IsText(*node.Right)) {
    return;
  }
  // This comes before the partial handling, which may return early, so ordering comparisons such
  // as "<" ignore case too.
  if (caseInsensitive) {
    node.NodeKind = nkCompare;
    node.CaseInsensitive = true;
  }
  if (!partialCompare || (node.Operator != opEqual && node.Operator != opNotEqual)) return;
  // The constant may stand on either side, with the right one tried first. A comparison of two
  // columns has none and gets no partial length.
  TExpToken* constant = IsTextConstant(*node.Right)  ? node.Right.get()
                        : IsTextConstant(*node.Left) ? node.Left.get()
                                                     : nullptr;
  if (constant == nullptr) return;
  // A copy is needed because PutString later writes into the node this text was read from.
  std::string text(constant->GetString());
  // A single "*" is removed, so "ab*" and "ab" both end with the text "ab" and a partial length of
  // 2, while "ab**" keeps one star.
  if (!text.empty() && text.back() == '*') text.pop_back();
  if (text.empty()) {
    // "*" alone: every record is "=", none is "<>".
    const bool keep = node.Operator == opEqual;
    // The node is rewritten in place, so its parent's pointer stays valid. The operands are
    // released, and the size of 2 fits the 16-bit form in which Booleans are stored.
    node.NodeKind = nkConstant;
    node.Operator = opNone;
    node.Left.reset();
    node.Right.reset();
    node.DataType = dtBoolean;
    node.SetSize(2);
    node.IsNull = false;
    node.PutBoolean(keep);
    return;
  }
  constant->PutString(text);
  node.NodeKind = nkCompare;
  // The length is in bytes, not characters.
  node.PartialLength = static_cast<std::uint32_t>(text.size());
}

class TExpressionFilter final : public TFilterExpression {
 public:
  TExpressionFilter(TDataCursor& cursor, std::unique_ptr<TExpToken> root)
      : Cursor_(cursor),
        Root_(std::move(root)),
        LocaleId_(cursor.LocaleId()),
        ReferencesFields_(ReferencesColumns(*Root_)),
        Plan_(cursor, *Root_) {}

  std::uint8_t OptimizeLevel() const override { return Plan_.OptimizeLevel(); }
  bool AnswerFromIndexes(TDataCursor& cursor, TViewBitmap& candidates) override {
    return Plan_.Answer(cursor, candidates);
  }
  bool ReferencesFields() const override { return ReferencesFields_; }
  bool Evaluate(TDataCursor& /*cursor*/, const std::uint8_t* record) override {
    // The cursor argument is unused: Fetch reads through Cursor_, which it reaches from the this
    // pointer passed as owner.
    return EvaluateCondition(*Root_, record, this, LocaleId_, &Fetch);
  }

 private:
  // Static so that it can be passed as a plain function pointer; owner carries the filter object
  // back in.
  static void Fetch(void* owner, const std::uint8_t* record, TExpToken& column) {
    auto& self = *static_cast<TExpressionFilter*>(owner);
    FetchFieldValue(self.Cursor_, self.Cursor_.GetFieldDef(column.FieldNumber), record, column);
  }

  TDataCursor& Cursor_;
  // Members are initialised in declaration order, so Root_ must stay ahead of ReferencesFields_
  // and Plan_, whose initialisers read the tree.
  std::unique_ptr<TExpToken> Root_;
  std::uint32_t LocaleId_;
  bool ReferencesFields_;
  TFilterIndexPlan Plan_;
};

}  // namespace

std::unique_ptr<TFilterExpression> BuildFilterExpression(TDataCursor& cursor, std::string_view text,
                                                         bool partialCompare,
                                                         bool caseInsensitive) {
  if (!cursor.IsOpen()) {
    DataEngine().RaiseError(TARNIX_OSENOENT, {.TableName = cursor.ErrorName()});
  }
  TExpressionParser parser;
  parser.SetErrorCode(TARNIX_INVALIDFILTER);
  parser.SetTableName(cursor.ErrorName());
  parser.SetDescription(FilterDescription);
  parser.SetText(text);
  parser.NextToken();
  std::unique_ptr<TExpToken> root = parser.ParseExpression(pfFilter);
  // ParseExpression stops where the expression ends, so leftover text has to be rejected here.
  if (!parser.IsToken(tkEnd)) parser.RaiseExpected("end of expression");
  if (caseInsensitive) UpperLikeOperands(*root);

  TExpressionVerifier verifier;
  verifier.SetErrorCode(TARNIX_INVALIDFILTER);
  verifier.SetTableName(cursor.ErrorName());
  verifier.SetDescription(FilterDescription);
  verifier.SetColumnResolver(&cursor, &ResolveField);
  verifier.VerifyExpression(root, true, true);
  if (partialCompare || caseInsensitive)
    ApplyCompareOptions(*root, partialCompare, caseInsensitive);
  return std::make_unique<TExpressionFilter>(cursor, std::move(root));
}

TFilter* AddExprFilter(TDataCursor& cursor, std::string_view text, bool partialCompare,
                       bool caseInsensitive, bool combine) {
  if (!cursor.IsOpen() || cursor.FilterCount() >= MaxFilterCount) {
    // The cursor raises its own error for these before the text is even read.
    return cursor.AddExprFilter(nullptr, combine);
  }
  // The filter is built completely before the cursor receives it, so a text that raises an error
  // adds nothing.
  return cursor.AddExprFilter(BuildFilterExpression(cursor, text, partialCompare, caseInsensitive),
                              combine);
}

}  // namespace tarnix
