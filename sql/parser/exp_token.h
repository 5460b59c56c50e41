// TExpToken: one node of an expression tree, which also holds the node's value.
//
// A tree is built by the expression grammar (TExpressionParser), typed and sized by
// TExpressionVerifier and computed by EvaluateExpression. A node owns its operands (left,
// right and the operand list) and its value buffer; Parent, Source and Query are links that
// do not own. The value buffer is sized by the verifier once; evaluation writes into it in
// place, so only String results that grow ever reallocate it. A tree is used by one thread
// at a time.
//
// Values in the buffer use the in-buffer representation of the field types: String and
// Memo a NUL-terminated byte string, Boolean 16-bit -1/0, SmallInt/Word 16-bit,
// Integer/AutoInc/Date/Time 32-bit, LargeInt 64-bit, Float/Currency/Timestamp double,
// BCD the 34-byte packed decimal with the scale in Scale, Bytes/VarBytes raw bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/field_types.h"

namespace tarnix {

class TDataQuery;
struct TCustomFunction;

// Node kinds.
inline constexpr std::uint8_t nkNone = 0;
inline constexpr std::uint8_t nkUnary = 1;
inline constexpr std::uint8_t nkBinary = 2;
inline constexpr std::uint8_t nkCompare = 3;
inline constexpr std::uint8_t nkExtended = 4;
inline constexpr std::uint8_t nkColumn = 5;
inline constexpr std::uint8_t nkConstant = 6;
inline constexpr std::uint8_t nkFunction = 8;

// Operator codes of unary, binary, compare and extended binary nodes.
inline constexpr std::uint8_t opNone = 0;
inline constexpr std::uint8_t opEqual = 3;
inline constexpr std::uint8_t opNotEqual = 4;
inline constexpr std::uint8_t opGreater = 5;
inline constexpr std::uint8_t opLess = 6;
inline constexpr std::uint8_t opGreaterEqual = 7;
inline constexpr std::uint8_t opLessEqual = 8;
inline constexpr std::uint8_t opNot = 9;
inline constexpr std::uint8_t opAnd = 10;
inline constexpr std::uint8_t opOr = 11;
inline constexpr std::uint8_t opNegate = 15;
inline constexpr std::uint8_t opIdentity = 16;
inline constexpr std::uint8_t opAdd = 17;
inline constexpr std::uint8_t opSubtract = 18;
inline constexpr std::uint8_t opMultiply = 19;
inline constexpr std::uint8_t opDivide = 20;
inline constexpr std::uint8_t opMod = 72;
inline constexpr std::uint8_t opLike = 28;
inline constexpr std::uint8_t opNotLike = 35;
inline constexpr std::uint8_t opInList = 29;
inline constexpr std::uint8_t opNotInList = 36;
inline constexpr std::uint8_t opInSelect = 30;
inline constexpr std::uint8_t opNotInSelect = 37;
inline constexpr std::uint8_t opBetween = 33;
inline constexpr std::uint8_t opNotBetween = 34;

// Function codes (the Operator of function nodes).
inline constexpr std::uint8_t fnSum = 21;
inline constexpr std::uint8_t fnRunSum = 22;
inline constexpr std::uint8_t fnCount = 23;
inline constexpr std::uint8_t fnMin = 24;
inline constexpr std::uint8_t fnMax = 25;
inline constexpr std::uint8_t fnAvg = 26;
inline constexpr std::uint8_t fnStdDev = 27;
inline constexpr std::uint8_t fnUpper = 31;
inline constexpr std::uint8_t fnLower = 32;
inline constexpr std::uint8_t fnSubstring = 38;
inline constexpr std::uint8_t fnReplace = 39;
inline constexpr std::uint8_t fnPosition = 40;
inline constexpr std::uint8_t fnOccurs = 41;
inline constexpr std::uint8_t fnTrimLeading = 42;
inline constexpr std::uint8_t fnTrimTrailing = 43;
inline constexpr std::uint8_t fnTrimBoth = 44;
inline constexpr std::uint8_t fnLength = 45;
inline constexpr std::uint8_t fnLeft = 46;
inline constexpr std::uint8_t fnRight = 47;
inline constexpr std::uint8_t fnRepeat = 48;
inline constexpr std::uint8_t fnConcat = 49;
inline constexpr std::uint8_t fnCast = 50;
inline constexpr std::uint8_t fnExtractYear = 51;
inline constexpr std::uint8_t fnExtractMonth = 52;
inline constexpr std::uint8_t fnExtractWeek = 53;
inline constexpr std::uint8_t fnExtractDay = 54;
inline constexpr std::uint8_t fnExtractDayOfWeek = 55;
inline constexpr std::uint8_t fnExtractDayOfYear = 56;
inline constexpr std::uint8_t fnExtractHour = 57;
inline constexpr std::uint8_t fnExtractMinute = 58;
inline constexpr std::uint8_t fnExtractSecond = 59;
inline constexpr std::uint8_t fnExtractMSecond = 60;
inline constexpr std::uint8_t fnYearsFromMSecs = 61;
inline constexpr std::uint8_t fnDaysFromMSecs = 62;
inline constexpr std::uint8_t fnHoursFromMSecs = 63;
inline constexpr std::uint8_t fnMinsFromMSecs = 64;
inline constexpr std::uint8_t fnSecsFromMSecs = 65;
inline constexpr std::uint8_t fnMSecsFromMSecs = 66;
inline constexpr std::uint8_t fnIf = 67;
inline constexpr std::uint8_t fnCoalesce = 68;
inline constexpr std::uint8_t fnIfNull = 69;
inline constexpr std::uint8_t fnAbs = 70;
inline constexpr std::uint8_t fnRound = 71;
inline constexpr std::uint8_t fnMod = 72;
inline constexpr std::uint8_t fnAcos = 73;
inline constexpr std::uint8_t fnAsin = 74;
inline constexpr std::uint8_t fnAtan = 75;
inline constexpr std::uint8_t fnAtan2 = 76;
inline constexpr std::uint8_t fnCeiling = 77;
inline constexpr std::uint8_t fnCos = 78;
inline constexpr std::uint8_t fnCot = 79;
inline constexpr std::uint8_t fnDegrees = 80;
inline constexpr std::uint8_t fnExp = 81;
inline constexpr std::uint8_t fnFloor = 82;
inline constexpr std::uint8_t fnLog = 83;
inline constexpr std::uint8_t fnLog10 = 84;
inline constexpr std::uint8_t fnPi = 85;
inline constexpr std::uint8_t fnPower = 86;
inline constexpr std::uint8_t fnRadians = 87;
inline constexpr std::uint8_t fnRand = 88;
inline constexpr std::uint8_t fnSign = 89;
inline constexpr std::uint8_t fnSin = 90;
inline constexpr std::uint8_t fnSqrt = 91;
inline constexpr std::uint8_t fnTan = 92;
inline constexpr std::uint8_t fnTruncate = 93;
inline constexpr std::uint8_t fnTextSearch = 94;
inline constexpr std::uint8_t fnTextOccurs = 95;
inline constexpr std::uint8_t fnLastAutoInc = 96;
inline constexpr std::uint8_t fnIdentCurrent = 97;
inline constexpr std::uint8_t fnUserFunction = 98;
inline constexpr std::uint8_t fnCurrentDate = 99;
inline constexpr std::uint8_t fnCurrentTime = 100;
inline constexpr std::uint8_t fnCurrentTimestamp = 101;
inline constexpr std::uint8_t fnCurrentGuid = 102;
inline constexpr std::uint8_t fnNullIf = 105;
inline constexpr std::uint8_t fnCase = 106;

inline bool IsAggregateCode(std::uint8_t code) {
  return code >= fnSum && code <= fnStdDev;
}

// Parse flags passed down the grammar, and the sets the callers use.
inline constexpr std::uint32_t pfAggregates = 1;
inline constexpr std::uint32_t pfStar = 2;
inline constexpr std::uint32_t pfPredicates = 4;
inline constexpr std::uint32_t pfParameters = 8;
inline constexpr std::uint32_t pfSubQueries = 16;
inline constexpr std::uint32_t pfQualifiedNames = 32;

inline constexpr std::uint32_t pfSelectItem = 39;  // aggregates, star, predicates, qualified
inline constexpr std::uint32_t pfWhere = 60;       // predicates, parameters, sub-queries, qualified
inline constexpr std::uint32_t pfCondition = 44;   // JOIN ON and other statement conditions
inline constexpr std::uint32_t pfHaving = 33;      // aggregates, qualified
inline constexpr std::uint32_t pfOrderItem = 32;   // ORDER BY / GROUP BY items and aliases
inline constexpr std::uint32_t pfFilter = 4;       // cursor filters

inline constexpr std::size_t MaxNameLength = 255;
// Longest String result a function or concatenation produces (bytes, without the NUL);
// longer results are cut at a character boundary so one row cannot exhaust memory.
inline constexpr std::uint32_t MaxStringResult = 1u << 20;

class TExpToken {
 public:
  TExpToken() = default;
  TExpToken(std::uint8_t nodeKind, std::uint8_t op) : NodeKind(nodeKind), Operator(op) {}
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;
  TExpToken(TExpToken&&) noexcept = default;
  TExpToken& operator=(TExpToken&&) noexcept = default;
  ~TExpToken();

  std::uint8_t NodeKind = nkNone;
  std::uint8_t Operator = opNone;
  std::string Text;             // source text: operator spelling, function name, column text
  std::string ColumnName;       // column nodes; "*" for a star; at most 255
  std::string CorrelationName;  // qualified columns; at most 255
  std::int16_t FieldNumber = 0;
  void* Source = nullptr;       // TSourceTable for SQL, the cursor for filters; not owned
  TDataQuery* Query = nullptr;  // owning query; the sub-query for IN (SELECT ...)
  bool IsNull = false;
  std::uint32_t PartialLength = 0;  // compare nodes on strings; 0 = whole string
  bool CaseInsensitive = false;     // compare nodes on strings
  TDataType DataType = dtNone;      // dtNone: the untyped NULL constant
  TSubType SubType = stNone;
  std::uint8_t Scale = 0;
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
  TExpToken* Parent = nullptr;
  std::unique_ptr<TExpToken> Left;
  std::unique_ptr<TExpToken> Right;
  std::vector<std::unique_ptr<TExpToken>> Operands;
  // User-defined function nodes: the entry of the engine's custom function table, valid
  // while the engine stays active (the table is reloaded at each start-up).
  const TCustomFunction* UserFunction = nullptr;
  // Non-zero for a "?" marker: a constant whose value the statement binds before execution.
  std::uint16_t ParameterNumber = 0;
  bool IsParameter() const { return ParameterNumber != 0; }
  // Set by ParseDataType: the (n) of CHAR, VARCHAR, WIDECHAR, BYTES, VARBYTES and the
  // precision of DECIMAL, as written (0 when absent). The value buffer is not sized from
  // them, so a table definition cannot make the parser allocate.
  std::uint32_t DeclaredLength = 0;
  std::uint32_t Precision = 0;
  // Set by the grammar: levels of the subtree rooted here, to refuse trees too deep to walk.
  std::uint32_t Height = 1;
  // Set by the grammar on a whole condition and on each operand of AND: the text as
  // written, which the execution plan names the WHERE parts by.
  std::string SourceText;

  // Value buffer: Size() bytes; for strings the length plus the terminating NUL.
  std::uint32_t Size() const { return static_cast<std::uint32_t>(Value_.size()); }
  // Resizes the buffer to n bytes, all zero. Keeps the capacity, so shrinking and growing
  // back does not allocate.
  void SetSize(std::uint32_t n) { Value_.assign(n, 0); }
  std::uint8_t* Value() { return Value_.data(); }
  const std::uint8_t* Value() const { return Value_.data(); }
  void ClearValue() { std::memset(Value_.data(), 0, Value_.size()); }

  // The i-th entry of the operand list, or nullptr when out of range.
  TExpToken* Operand(std::size_t i) const {
    return i < Operands.size() ? Operands[i].get() : nullptr;
  }
  TExpToken* AddOperand(std::unique_ptr<TExpToken> node);
  // Copies value, size and is-null flag.
  void AssignValue(const TExpToken& other);
  void CopyTypeFrom(const TExpToken& other);
  // Gives the node a result type and a zero-filled value buffer of size bytes.
  void SetType(TDataType type, TSubType subType, std::uint32_t size, std::uint8_t scale = 0) {
    DataType = type;
    SubType = subType;
    Scale = scale;
    SetSize(size);
  }

  // True for the NULL constant of no type (also '' and a bare NULL word).
  bool IsNullConstant() const { return NodeKind == nkConstant && IsNull && DataType == dtNone; }
  // An untyped or typed NULL constant that is not a parameter marker.
  bool IsNullLiteral() const { return NodeKind == nkConstant && IsNull && !IsParameter(); }

  // Typed access to the buffer (unaligned-safe). The caller ensures the size fits.
  template <typename T>
  T Get() const {
    T v{};
    if (Value_.size() >= sizeof(T)) std::memcpy(&v, Value_.data(), sizeof(T));
    return v;
  }
  template <typename T>
  void Put(T v) {
    if (Value_.size() < sizeof(T)) Value_.resize(sizeof(T));
    std::memcpy(Value_.data(), &v, sizeof(T));
  }
  bool GetBoolean() const { return Get<std::int16_t>() != 0; }
  void PutBoolean(bool v) { Put<std::int16_t>(v ? -1 : 0); }
  // String value up to its NUL (never past the buffer).
  std::string_view GetString() const;
  // Stores s as a NUL-terminated string, growing the buffer when needed (never shrinks).
  void PutString(std::string_view s);

  // Helpers for building trees.
  static std::unique_ptr<TExpToken> MakeConstant(TDataType type, TSubType subType,
                                                 std::uint32_t size);
  static std::unique_ptr<TExpToken> MakeNullConstant();
  static std::unique_ptr<TExpToken> MakeStringConstant(std::string_view s);
  static std::unique_ptr<TExpToken> MakeBooleanConstant(bool v);

 private:
  std::vector<std::uint8_t> Value_;
};

// Whether the tree names a column anywhere ("*" alone does not count).
bool ReferencesColumns(const TExpToken& node);

}  // namespace tarnix
