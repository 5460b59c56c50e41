// The function and constant words of expressions, and the user-defined functions.
//
// FindFunctionWord looks a built-in name up without regard to case; the entry tells the
// grammar which argument form to read and the verifier and evaluator which code the node
// carries. User-defined functions are the engine's registered functions, reached through a
// provider that the layer owning the engine's function table installs once at start-up.
// The built-in table is constant; any thread may read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/field_types.h"

namespace tarnix {

class TExpToken;

// Argument forms of the grammar.
enum class TFunctionForm : std::uint8_t {
  Constant,    // TRUE, FALSE, NULL: no parentheses
  NoArgs,      // PI, CURRENT_DATE, ...: "()" optional
  Rand,        // RAND, RAND([RANGE] n)
  One,         // (x)
  ForCount,    // (s FOR n)
  With,        // (a WITH b)
  Substring,   // (s FROM start [FOR count])
  Replace,     // (find WITH replacement IN s)
  FindIn,      // (find IN s)
  Trim,        // (LEADING|TRAILING|BOTH c FROM s)
  TrimBlank,   // LTRIM, RTRIM, ALLTRIM (s)
  Cast,        // (x AS type)
  Extract,     // (part FROM d)
  ToPlaces,    // ROUND, TRUNC (num [TO places])
  Two,         // MOD, ATAN2 (a, b)
  Power,       // (x TO y)
  If,          // (cond THEN a ELSE b)
  IfNull,      // (x THEN a ELSE b)
  NullIf,      // (a, b)
  Coalesce,    // (a {, b})
  Case,        // CASE ... END
  TextSearch,  // (words IN column)
  TableName,   // ('table name')
  Aggregate,   // (expression), COUNT(*)
};

struct TFunctionWord {
  std::string_view Name;
  std::uint8_t Code;  // 0 for the constant words
  TFunctionForm Form;
};

// Built-in function or constant word; nullptr when the name is not one.
const TFunctionWord* FindFunctionWord(std::string_view name);

// Name of a code for messages ("IF", "CASE..THEN", "UPPER", ...).
std::string_view FunctionName(std::uint8_t code);

// --- user-defined functions --------------------------------------------------------------
struct TUserFunctionParam {
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
};

struct TUserFunction {
  std::string Name;
  TDataType ResultType = dtNone;
  TSubType ResultSubType = stNone;
  std::uint32_t ResultSize = 0;  // 0: the type's own size (strings: 256)
  std::vector<TUserFunctionParam> Params;
};

// One argument of a call. Name is correlation name + "_" + column name + "_" + number for a
// column argument, empty otherwise. Value points into the argument node's buffer.
struct TUserFunctionArg {
  std::uint16_t Number = 0;
  std::string Name;
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
  std::uint32_t Size = 0;
  bool IsNull = false;
  const std::uint8_t* Value = nullptr;
};

class TUserFunctionProvider {
 public:
  virtual ~TUserFunctionProvider() = default;
  // The registered function of that name (case-insensitive), or nullptr.
  virtual const TUserFunction* Find(std::string_view name) const = 0;
  // Computes the function into result (its value buffer, sized for the result type, and
  // its is-null flag). Errors it raises pass through the evaluation unchanged.
  virtual void Call(const TUserFunction& function, const std::vector<TUserFunctionArg>& args,
                    TExpToken& result) = 0;
};

// Installed by the owner of the engine's function table; nullptr removes it.
void SetUserFunctionProvider(TUserFunctionProvider* provider);
TUserFunctionProvider* UserFunctionProvider();

}  // namespace tarnix
