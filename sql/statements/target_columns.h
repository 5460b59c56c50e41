// The target columns of INSERT and UPDATE: which field of the target each value goes to,
// and the assignment of an evaluated value to its field in the record being built.
//
// Resolution names the fields of one open target cursor; "*" stands for every field in
// field order where the statement allows it. Failures are raised through the statement's
// verifier at the column's position. Assignment writes through the target cursor (BLOB
// values into its buffers, posted with the record). The session's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/parse_results.h"

namespace tarnix {

struct TTargetName {
  std::string Name;
  std::string CorrelationName;
  TTextPosition At;
};

struct TTargetColumn {
  const TFieldDesc* Field = nullptr;
  TExpToken* Value = nullptr;       // owned by the statement's tree (or the INSERT source)
  std::unique_ptr<TExpToken> Work;  // the value converted to the field's type
  TTextPosition At;
};

// Raises "Only columns from the table being updated can be assigned a value" for a name
// that is no field of the target (or "*" when starAllowed is false, or a correlation name
// other than the target's).
std::vector<TTargetColumn> ResolveTargetColumns(TDataCursor& target,
                                                std::string_view correlationName,
                                                std::span<const TTargetName> names,
                                                bool starAllowed,
                                                const TExpressionVerifier& verifier);

// Raises "The number of columns must match match the number of values": at the last column
// when there are more values, at the first column without one when there are fewer. With no
// columns at all the table's position stands in.
void CheckValueCount(std::span<const TTargetColumn> columns, std::size_t valueCount,
                     TTextPosition tablePosition, const TExpressionVerifier& verifier);

// Assigns the evaluated value of column to its field in record: NULL leaves it blank, a
// BLOB field gets the value's bytes as its whole value (text without its terminating zero),
// any other field the value converted to its type. TARNIX_SQLEXEC "Internal error: type
// mismatch between column ... in <statement> statement" when it cannot be converted.
void AssignTargetValue(TDataCursor& target, TTargetColumn& column, std::uint8_t* record,
                       std::string_view statement, std::string_view databaseName);

}  // namespace tarnix
