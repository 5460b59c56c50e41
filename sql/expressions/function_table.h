// The function and constant words of expressions, and the user-defined functions.
//
// FindFunctionWord looks a built-in name up without regard to case; the entry tells the
// grammar which argument form to read and the verifier and evaluator which code the node
// carries. User-defined functions are not here: the grammar looks a name that is no built-in
// up in the engine's custom function table (DataEngine().Functions()).
// The built-in table is constant; any thread may read it.
#pragma once

#include <cstdint>
#include <string_view>

#include "sql/parser/exp_token.h"

namespace tarnix {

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

// The parts of EXTRACT (YEAR .. MSECOND), one code each in a row.
inline bool IsExtractCode(std::uint8_t code) {
  return code >= fnExtractYear && code <= fnExtractMSecond;
}

// The math functions of one numeric argument with a Float result.
inline bool IsUnaryMathCode(std::uint8_t code) {
  switch (code) {
    case fnAcos:
    case fnAsin:
    case fnAtan:
    case fnCos:
    case fnCot:
    case fnDegrees:
    case fnExp:
    case fnLog:
    case fnLog10:
    case fnRadians:
    case fnSin:
    case fnSqrt:
    case fnTan:
      return true;
    default:
      return false;
  }
}

}  // namespace tarnix
