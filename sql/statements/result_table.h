// The canned result table of a SELECT: the names of the result columns, the field
// descriptors and primary index the table is created with, and the moves of values into its
// record images (plain columns copied from a source record, computed columns stored from
// their evaluated nodes).
//
// Plain functions over the caller's parse results and buffers; no state. The row functions
// do not allocate (BLOB contents excepted). One thread at a time per table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/field_desc.h"
#include "engine/table/data_table.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/parse_results.h"

namespace tarnix {

class TDataCursor;

inline constexpr std::size_t MaxResultNameLength = 60;
inline constexpr std::uint32_t MaxComputedStringSize = 512;

// The hidden auxiliary fields a result table may carry after its result columns, each
// named by one of these followed by its field number; readers never show them.
inline constexpr std::string_view AvgCountName = "Sys__Avg__Count";
inline constexpr std::string_view StdDevCountName = "Sys__StdDev__Count";
inline constexpr std::string_view StdDevSumName = "Sys__StdDev__Sum";
inline constexpr std::string_view IntersectMarkName = "Sys__Intersect__Mark";
bool IsAuxiliaryResultField(const TFieldDesc& field);

// Gives every result column its final, unique ResultName: the alias or column name, else
// the item's text, else a fixed name; a clash with a hidden field name or an earlier column
// gets "_" and the first free number.
void NameResultColumns(std::span<const std::unique_ptr<TResultField>> columns);

// The result table's descriptor of one result column. A plain column copies the source
// field's type, sub-type, size and scale without its defaults, limits, description and
// character case; a computed one takes its verified expression's type. Raises through the
// verifier for a computed column that cannot be stored.
TFieldDesc ResultFieldDesc(const TResultField& column, const TFieldDesc* source,
                           const TExpressionVerifier& verifier);

// The primary index: the ORDER BY columns (1-based result field numbers with their
// directions), then RecordID ascending, so equal rows keep the order they were appended in.
// Without ORDER BY, keyFields are the source primary index's fields that the result shows.
TIndexDefinition ResultPrimaryIndex(std::span<const TIndexFieldDef> keyFields, bool noCase);

// Copies a plain column's value from a source record into a result record. Hidden source
// fields (RecordID, RecordHash) become ordinary values of the result. BLOB values are
// written with the result record through the result cursor.
void CopyColumnValue(TDataCursor& source, const TFieldDesc& sourceField, const std::uint8_t* from,
                     TDataCursor& result, const TFieldDesc& resultField, std::uint8_t* to);

// Stores an evaluated node as the value of a result field of the node's type; NULL leaves
// the field blank.
void StoreColumnValue(TDataCursor& result, const TFieldDesc& field, const TExpToken& value,
                      std::uint8_t* record);

}  // namespace tarnix
