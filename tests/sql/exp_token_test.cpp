#include "sql/parser/exp_token.h"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

TEST(ExpToken, ValueBufferAndOperands) {
  TExpToken node(nkFunction, fnCoalesce);
  node.SetSize(8);
  node.Put<std::int64_t>(-1);
  node.SetSize(4);  // resizing zero-fills
  EXPECT_EQ(node.Get<std::int32_t>(), 0);
  EXPECT_EQ(node.Size(), 4u);

  EXPECT_EQ(node.Operand(0), nullptr);
  TExpToken* a = node.AddOperand(TExpToken::MakeStringConstant("abc"));
  EXPECT_EQ(node.Operand(0), a);
  EXPECT_EQ(node.Operand(1), nullptr);
  EXPECT_EQ(node.Operand(static_cast<std::size_t>(-1)), nullptr);

  // AssignValue copies value, size and is-null flag, not the type.
  TExpToken copy;
  copy.DataType = dtInteger;
  copy.AssignValue(*a);
  EXPECT_EQ(copy.GetString(), "abc");
  EXPECT_EQ(copy.Size(), 4u);
  EXPECT_EQ(copy.DataType, dtInteger);
  a->IsNull = true;
  copy.AssignValue(*a);
  EXPECT_TRUE(copy.IsNull);
}

TEST(ExpToken, StringsStayInsideTheirBuffer) {
  TExpToken node;
  node.SetSize(3);
  std::memcpy(node.Value(), "abc", 3);  // no terminating NUL in the buffer
  EXPECT_EQ(node.GetString(), "abc");
  node.PutString("a much longer text");  // grows
  EXPECT_EQ(node.GetString(), "a much longer text");
  node.PutString("ab");  // keeps its size, the rest is zero
  EXPECT_EQ(node.GetString(), "ab");
  EXPECT_EQ(node.Size(), 19u);
  EXPECT_EQ(node.Value()[5], 0);
  TExpToken empty;
  EXPECT_EQ(empty.GetString(), "");
  EXPECT_EQ(empty.Get<std::int64_t>(), 0);  // too small: reads as zero, never past the end
}

TEST(ExpToken, Constants) {
  auto null = TExpToken::MakeNullConstant();
  EXPECT_TRUE(null->IsNullConstant());
  auto t = TExpToken::MakeBooleanConstant(true);
  EXPECT_EQ(t->Get<std::int16_t>(), -1);
  EXPECT_FALSE(t->IsNullConstant());
  auto s = TExpToken::MakeStringConstant("x");
  EXPECT_EQ(s->Size(), 2u);
  s->ParameterNumber = 1;
  s->IsNull = true;
  EXPECT_FALSE(s->IsNullLiteral());
}

}  // namespace
}  // namespace tarnix
