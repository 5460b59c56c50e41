// Field access on record images: reading, writing with the string and Boolean rules, blank
// records with their defaults, and the record digest.
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/little_endian.h"
#include "engine/core/md5.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_convert.h"
#include "engine/formats/field_text.h"
#include "engine/formats/field_values.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

namespace {

constexpr std::uint32_t BlobReferenceSize = 4;

bool IsStringField(const TFieldDesc& f) {
  return f.DataType == dtString;
}

}  // namespace

const TFieldDesc& TDataCursor::GetFieldDef(int number) const {
  if (number == RecordIDFieldNumber) return RecordIDFieldDesc();
  if (number == RecordHashFieldNumber) return RecordHashFieldDesc();
  if (number < 1 || number > static_cast<int>(Fields_.size())) {
    const std::string text = std::to_string(number);
    Raise(TARNIX_OUTOFRANGE, text);
  }
  return Fields_[static_cast<std::size_t>(number - 1)];
}

const TFieldDesc& TDataCursor::FindField(std::string_view name) const {
  if (const TFieldDesc* hidden = FindHiddenFieldDesc(name)) return *hidden;
  for (const TFieldDesc& f : Fields_) {
    if (SameFieldName(f.FieldName, name)) return f;
  }
  Raise(TARNIX_OUTOFRANGE, name);
}

void TDataCursor::GetField(int number, const std::uint8_t* record, bool& isBlank,
                           void* value) const {
  const TFieldDesc& f = GetFieldDef(number);
  isBlank = !FieldHasValue(record, f);
  if (value == nullptr) return;
  const std::uint32_t size = f.DataType == dtBlob ? BlobReferenceSize : f.PhysicalSize;
  std::memcpy(value, FieldValue(record, f), size);
}

void TDataCursor::SetField(int number, std::uint8_t* record, const void* value) {
  const TFieldDesc& f = GetFieldDef(number);
  if (f.IsHidden() || f.Computed) return;
  if (value == nullptr) {
    SetFieldBlank(record, f);
  } else if (IsStringField(f)) {
    SetFieldText(number, record, static_cast<const char*>(value));
  } else if (f.DataType == dtBlob) {
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    SetFieldBlobRef(record, f, LoadI32(bytes), LoadU32(bytes + 4));
  } else if (f.DataType == dtBoolean) {
    SetFieldBoolean(record, f, LoadU16(static_cast<const std::uint8_t*>(value)));
  } else {
    SetFieldStored(record, f, static_cast<const std::uint8_t*>(value));
  }
  if (HasComputed_) EvaluateComputedFields(record);
}

bool TDataCursor::SetFieldText(int number, std::uint8_t* record, std::string_view text) {
  const TFieldDesc& f = GetFieldDef(number);
  if (f.IsHidden() || f.Computed) return true;
  bool ok;
  if (IsStringField(f)) {
    // A zero byte ends the text, as it ends the stored value.
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
      text = text.substr(0, zero);
    }
    if (f.CharCase == ccUpper || f.CharCase == ccLower) {
      const std::string mapped = f.CharCase == ccUpper ? DataEngine().LocaleUpper(LocaleId_, text)
                                                       : DataEngine().LocaleLower(LocaleId_, text);
      ok = SetFieldString(record, f, mapped);
    } else {
      ok = SetFieldString(record, f, text);
    }
  } else {
    ok = SetFieldFromText(record, f, text);
  }
  if (HasComputed_) EvaluateComputedFields(record);
  return ok;
}

void TDataCursor::InitRecord(std::uint8_t* record) {
  RequireOpen();
  std::memset(record, 0, RecordSize_);
  if (!HasDefaults_) return;
  for (const TFieldDesc& f : Fields_) {
    if (f.DefaultValue.empty() || f.DataType == dtBlob || f.Computed) continue;
    if (IsStringField(f) && SameAsciiNoCase(f.DefaultValue, CurrentGuidWord)) {
      char guid[GuidFieldSize + 1];
      NewGuidText(guid);
      SetFieldText(f.FieldNumber, record, std::string_view(guid, GuidFieldSize));
    } else if (IsStringField(f)) {
      SetFieldText(f.FieldNumber, record, f.DefaultValue);
    } else {
      // Defaults were checked when the table was made; one that no longer parses stays blank.
      SetFieldFromText(record, f, f.DefaultValue, true);
    }
  }
  if (HasComputed_) EvaluateComputedFields(record);
}

void TDataCursor::ComputeDigest(const std::uint8_t* record, std::uint8_t* digest) {
  const std::uint8_t* source = record;
  if (HasBlobs_ || HasComputed_) {
    // BLOB references stay out of the digest: a value written again takes other blocks
    // without the record changing.
    std::memcpy(HashWork_.data(), record, RecordSize_);
    for (const TFieldDesc& f : Fields_) {
      if (f.DataType == dtBlob) {
        std::memset(HashWork_.data() + f.Offset, 0, f.EndOffset() - f.Offset);
      }
    }
    source = HashWork_.data();
  }
  const TMD5Digest md5 = MD5Digest(source + RecordPrefixSize, RecordSize_ - RecordPrefixSize);
  std::memcpy(digest, md5.data(), md5.size());
}

void TDataCursor::EvaluateComputedFields(std::uint8_t* /*record*/) {
  // Computed fields come from SQL expressions; tables on disk never carry them, and the
  // statement layer that defines them fills their values itself.
}

}  // namespace tarnix
