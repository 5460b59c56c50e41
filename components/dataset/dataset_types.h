// The small vocabulary of the dataset protocol: dataset states, row fetch modes and answers,
// field kinds and types, data events, the variant value of a field and the fixed texts of
// the protocol's own errors. Plain types only; any thread may use them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/engine_hooks.h"

namespace tarnix {

enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsInternalCalc
};

// How GetRecord is asked for a row, and what it answers.
enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };

// Stored in every row buffer: where the row stands (its values are fixed by the row layout).
enum TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup };

enum TFieldType : std::uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftGuid
};

const char* FieldTypeText(TFieldType type);

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

// What a data link hears from its data source.
enum TDataEvent : std::uint8_t {
  deFieldChange,      // info: the field
  deRecordChange,     // info: the field or none
  deDataSetChange,    // the buffered rows changed as a whole
  deDataSetScroll,    // info: the distance the rows moved
  deLayoutChange,     // fields added, removed or re-ordered
  deUpdateRecord,     // write pending control edits into the row
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // about to leave edit or insert
  deActiveChange      // opened or closed
};

// What a post, edit or delete error handler decides: the engine's TDataAction.

// Locate options.
struct TLocateOptions {
  bool CaseInsensitive = false;
  bool PartialKey = false;
};

// Filter options.
struct TFilterOptions {
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
};

// Days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// A field's value without its kind: null, Boolean, integer, float or text.
using TVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

inline bool VarIsNull(const TVariant& v) {
  return std::holds_alternative<std::monostate>(v);
}

// Fixed texts of the protocol's errors.
namespace msg {
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* InvalidFieldSize = "Invalid field size";
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s'";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* NotInteger = "'%s' is not a valid integer value";
inline constexpr const char* NotFloat = "'%s' is not a valid floating point value";
inline constexpr const char* NotBoolean = "'%s' is not a valid Boolean value";
inline constexpr const char* NotDate = "'%s' is not a valid date";
inline constexpr const char* NotTime = "'%s' is not a valid time";
inline constexpr const char* NotDateTime = "'%s' is not a valid date and time";
inline constexpr const char* NotGuid = "'%s' is not a valid GUID value";
inline constexpr const char* OutOfRange = "%s is not a valid value for field '%s'";
inline constexpr const char* NoConversion = "Field '%s' cannot be read or written as %s";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* InvalidBookmark = "Invalid bookmark";
inline constexpr const char* CircularLink = "Circular data links are not allowed";
}  // namespace msg

// The text with every "%s" (in order) replaced by the arguments.
std::string FormatText(const char* pattern, std::initializer_list<std::string_view> args);

}  // namespace tarnix
