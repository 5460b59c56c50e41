/*
 * Validates and normalises the field descriptors of a table about to be created, and separately
 * its page, block, password and locale limits. PrepareNewTableFields runs one pass that fixes each
 * field's name, number, type facts and constraints, comparing it only with the fields before it,
 * and computes the layout once all of them have passed. Constraint texts go to IsValueText, with
 * the CURRENT_* words tried first for defaults. Failures leave through RaiseError, so earlier
 * fields stay modified when a later one is refused.
 */
#include "engine/formats/field_rules.h"

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_text.h"
#include "engine/formats/record_image.h"

namespace tarnix {

namespace {

// A timestamp accepts the date and time words as well as its own, while a date or a time accepts
// just its own word.
bool IsValidDefaultWord(const TFieldDesc& f, std::string_view text) {
  switch (f.DataType) {
    case dtDate:
      return SameAsciiNoCase(text, CurrentDateWord);
    case dtTime:
      return SameAsciiNoCase(text, CurrentTimeWord);
    case dtTimestamp:
      return SameAsciiNoCase(text, CurrentTimestampWord) ||
             SameAsciiNoCase(text, CurrentDateWord) || SameAsciiNoCase(text, CurrentTimeWord);
    case dtString:
      return f.SubType == stGUID && SameAsciiNoCase(text, CurrentGuidWord);
    default:
      return false;
  }
}

bool IsValidConstraintText(const TFieldDesc& f, std::string_view text, bool isDefault) {
  // The empty test comes first, so a BLOB passes as long as it has no constraint text.
  if (text.empty()) return true;
  if (IsBlobType(f.DataType) || text.size() > MaxConstraintLength) return false;
  if (isDefault && IsValidDefaultWord(f, text)) return true;
  return IsValueText(f.DataType, f.SubType, f.Size, text);
}

[[noreturn]] void RaiseField(TErrorCode code, std::string_view table, std::string_view field) {
  DataEngine().RaiseError(code, {.TableName = table, .FieldName = field});
}

}  // namespace

bool IsValidFieldNameText(std::string_view name) {
  if (name.empty() || name.size() > MaxFieldNameLength) return false;
  // Plain char may be signed, which would make bytes above 127 negative and fail the 128..254
  // test.
  auto c = static_cast<unsigned char>(name[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool HasValidConstraints(const TFieldDesc& f) {
  return IsValidConstraintText(f, f.DefaultValue, true) &&
         IsValidConstraintText(f, f.MinValue, false) && IsValidConstraintText(f, f.MaxValue, false);
}

void PrepareNewTableFields(std::span<TFieldDesc> fields, std::string_view tableName) {
  if (fields.empty() || fields.size() > MaxFieldCount) {
    DataEngine().RaiseError(TARNIX_FLDLIMIT, {.TableName = tableName});
  }
  unsigned blobs = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc& f = fields[i];
    f.Computed = false;
    // Trimming before cutting keeps leading blanks from using up the 60 bytes.
    f.FieldName = CutText(TrimBlanks(f.FieldName), MaxFieldNameLength);
    f.FieldDescription = CutText(f.FieldDescription, MaxDescriptionLength);
    if (!IsValidFieldNameText(f.FieldName) || FindHiddenFieldDesc(f.FieldName) != nullptr) {
      RaiseField(TARNIX_INVALIDFIELDNAME, tableName, f.FieldName);
    }
    const auto position = static_cast<std::int16_t>(i + 1);
    // Zero is filled in before the duplicate check, so that check sees the final number; the third
    // field gets 3.
    if (f.FieldNumber == 0) f.FieldNumber = position;
    for (std::size_t j = 0; j < i; ++j) {
      if (SameFieldName(fields[j].FieldName, f.FieldName)) {
        RaiseField(TARNIX_INVALIDFIELDNAME, tableName, f.FieldName);
      }
      if (fields[j].FieldNumber == f.FieldNumber) {
        RaiseField(TARNIX_INVALIDFLDTYPE, tableName, f.FieldName);
      }
    }
    // The stored number must equal the 1-based position, so a list numbered 1, 3, 2 fails at its
    // second field.
    bool typeOk = f.FieldNumber == position && IsKnownSubType(f.DataType, f.SubType);
    if (typeOk && IsSizedType(f.DataType)) {
      if (f.DataType == dtString && f.SubType == stGUID) {
        // A GUID's declared size is overwritten, not checked, so whatever the caller passed is
        // accepted.
        f.Size = GuidFieldSize;
      } else {
        typeOk = f.Size >= 1 && f.Size <= MaxDeclaredSize(f.DataType, f.SubType);
      }
    } else {
      f.Size = 0;
    }
    if (!HasScale(f.DataType)) f.Scale = 0;
    // Scale was just zeroed for other types, so this bound can fail only for BCD: 32 passes, 33
    // does not.
    if (f.Scale > MaxBcdScale) typeOk = false;
    if (f.Compression != 0 && (!IsBlobType(f.DataType) || f.Compression > 9)) typeOk = false;
    if (!typeOk) RaiseField(TARNIX_INVALIDFLDTYPE, tableName, f.FieldName);
    // Constraints wait until the type is known to be good, because the type picks the parser for
    // their texts.
    if (!HasValidConstraints(f)) RaiseField(TARNIX_INVALIDVCHKSTRUCT, tableName, f.FieldName);
    if (IsBlobType(f.DataType)) ++blobs;
  }
  // The layout needs the final Size values, so it must follow the loop that sets them.
  std::uint32_t end = AssignFieldLayout(fields);
  if (blobs > MaxBlobFieldCount)
    DataEngine().RaiseError(TARNIX_BLOBLIMIT, {.TableName = tableName});
  if (RoundRecordSize(end) > MaxRecordSize) {
    DataEngine().RaiseError(TARNIX_RECTOOBIG, {.TableName = tableName});
  }
}

void CheckNewTableLimits(const TNewTableLimits& limits, std::string_view tableName) {
  // The first limit that fails decides the code, and 0 means that all of them passed. The password
  // is looked at only when Encrypted is set.
  TErrorCode code = 0;
  if (limits.IndexPageSize < 1024 || limits.IndexPageSize > 16384 ||
      limits.SecondaryIndexCount > 30) {
    code = TARNIX_INDEXLIMIT;
  } else if (limits.BlobBlockSize < 64 || limits.BlobBlockSize > 65536) {
    code = TARNIX_BLOBLIMIT;
  } else if (limits.Encrypted && (limits.Password.empty() || limits.Password.size() > 128)) {
    code = TARNIX_INVALIDPASSWORD;
  } else if (!DataEngine().IsValidLocale(limits.LocaleID)) {
    code = TARNIX_CANNOTLOADLDDRV;
  }
  if (code != 0) DataEngine().RaiseError(code, {.TableName = tableName});
}

}  // namespace tarnix
