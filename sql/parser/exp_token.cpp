/*
 * Moves values and types between expression nodes, reads and writes strings in a node's byte
 * buffer, builds constant nodes and searches a tree for columns. The string and boolean builders
 * size the buffer first and then store the value through the typed writers. Value and type are
 * copied by separate calls, and since CopyTypeFrom zeroes the buffer, AssignValue has to come
 * after it.
 */
#include "sql/parser/exp_token.h"

#include <algorithm>

namespace tarnix {

TExpToken::~TExpToken() = default;

TExpToken* TExpToken::AddOperand(std::unique_ptr<TExpToken> node) {
  Operands.push_back(std::move(node));
  return Operands.back().get();
}

// Leaves the type alone. The self check is needed because vector::assign must not be given a range
// from the same vector.
void TExpToken::AssignValue(const TExpToken& other) {
  if (&other == this) return;
  Value_.assign(other.Value_.begin(), other.Value_.end());
  IsNull = other.IsNull;
}

void TExpToken::CopyTypeFrom(const TExpToken& other) {
  DataType = other.DataType;
  SubType = other.SubType;
  Scale = other.Scale;
  SetSize(other.Size());
}

// A buffer may be longer than its string, so the view ends at the first NUL; with no NUL it covers
// the whole buffer.
std::string_view TExpToken::GetString() const {
  const char* p = reinterpret_cast<const char*>(Value_.data());
  const std::size_t n = Value_.size();
  const void* nul = n ? std::memchr(p, 0, n) : nullptr;
  return std::string_view(p, nul ? static_cast<const char*>(nul) - p : n);
}

// Zeroes the whole rest of the buffer, so "ab" written over "abcdef" leaves no trace of the longer
// text.
void TExpToken::PutString(std::string_view s) {
  if (Value_.size() < s.size() + 1) Value_.resize(s.size() + 1);
  if (!s.empty()) std::memcpy(Value_.data(), s.data(), s.size());
  std::fill(Value_.begin() + static_cast<std::ptrdiff_t>(s.size()), Value_.end(), 0);
}

std::unique_ptr<TExpToken> TExpToken::MakeConstant(TDataType type, TSubType subType,
                                                   std::uint32_t size) {
  auto node = std::make_unique<TExpToken>(nkConstant, opNone);
  node->DataType = type;
  node->SubType = subType;
  node->SetSize(size);
  return node;
}

std::unique_ptr<TExpToken> TExpToken::MakeNullConstant() {
  auto node = std::make_unique<TExpToken>(nkConstant, opNone);
  // DataType stays dtNone, which IsNullConstant tests for.
  node->IsNull = true;
  node->Text = "NULL";
  return node;
}

std::unique_ptr<TExpToken> TExpToken::MakeStringConstant(std::string_view s) {
  auto node = MakeConstant(dtString, stNone, static_cast<std::uint32_t>(s.size() + 1));
  node->PutString(s);
  node->Text = std::string(s);
  return node;
}

std::unique_ptr<TExpToken> TExpToken::MakeBooleanConstant(bool v) {
  auto node = MakeConstant(dtBoolean, stNone, 2);
  node->PutBoolean(v);
  node->Text = v ? "TRUE" : "FALSE";
  return node;
}

bool ReferencesColumns(const TExpToken& node) {
  if (node.NodeKind == nkColumn && node.ColumnName != "*") return true;
  if (node.Left && ReferencesColumns(*node.Left)) return true;
  if (node.Right && ReferencesColumns(*node.Right)) return true;
  for (const auto& op : node.Operands) {
    if (op && ReferencesColumns(*op)) return true;
  }
  return false;
}

}  // namespace tarnix
