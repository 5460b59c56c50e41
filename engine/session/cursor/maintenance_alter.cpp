/*
 * Converts records one at a time from an old field layout to a new one. Resolve works out which
 * old field feeds each new one, and its result is what the constructor takes as sources. Convert
 * then fills each field by copying bytes, by passing the value through text or by a default, and
 * MissingRequired inspects the finished record. The AutoInc counter lives in the object and
 * advances from call to call, so one object has to serve the whole run of records, in the order
 * their new numbers should follow.
 */
#include "engine/session/cursor/maintenance_alter.h"

#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/formats/field_convert.h"
#include "engine/formats/field_types.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/maintenance.h"

namespace tarnix {

namespace {

// Stored bytes mean the same in both fields.
bool Alike(const TFieldDesc& a, const TFieldDesc& b) {
  // Scale and Size count as well as the physical width: a difference in any of them sends the
  // value through its text form instead of a byte copy.
  return a.DataType == b.DataType && a.SubType == b.SubType && a.PhysicalSize == b.PhysicalSize &&
         a.Scale == b.Scale && a.Size == b.Size;
}

// Convert reads values of these types back after storing them, to catch any that did not fit
// whole.
bool IsText(const TFieldDesc& f) {
  return f.DataType == dtString || f.DataType == dtBytes || f.DataType == dtVarBytes;
}

std::string Quoted(std::string_view text) {
  // Caps the loss message: a text of 41 bytes shows its first 40 and three dots.
  constexpr std::size_t Shown = 40;
  std::string q = "'" + std::string(text.substr(0, Shown));
  if (text.size() > Shown) q += "...";
  return q + "'";
}

}  // namespace

// Both definitions are held as spans, not copied, so the caller must keep them alive as long as
// this object.
TRecordConversion::TRecordConversion(std::span<const TFieldDesc> oldFields,
                                     std::span<const TFieldDesc> newFields,
                                     std::vector<std::int16_t> sources, std::int32_t lastAutoInc)
    : Old_(oldFields), New_(newFields), Sources_(std::move(sources)), LastAutoInc_(lastAutoInc) {}

std::vector<std::int16_t> TRecordConversion::Resolve(std::span<const TFieldDesc> oldFields,
                                                     std::span<const TFieldDesc> newFields,
                                                     std::span<const std::int16_t> sourceFields,
                                                     std::string_view tableName) {
  // Field numbers start at 1, which leaves 0 to mean no source; a name without a match keeps it.
  std::vector<std::int16_t> sources(newFields.size(), 0);
  for (std::size_t i = 0; i < newFields.size(); ++i) {
    const std::int16_t given = i < sourceFields.size() ? sourceFields[i] : AlterSameName;
    if (given == AlterSameName) {
      for (const TFieldDesc& old : oldFields) {
        if (SameFieldName(old.FieldName, newFields[i].FieldName)) sources[i] = old.FieldNumber;
      }
      continue;
    }
    // With 5 old fields, 0 to 5 pass, while 6 or -2 raises; -1 was resolved by name above.
    if (given < 0 || given > static_cast<std::int16_t>(oldFields.size())) {
      DataEngine().RaiseError(TARNIX_OUTOFRANGE, {.TableName = std::string(tableName),
                                                  .FieldName = std::to_string(given)});
    }
    sources[i] = given;
  }
  return sources;
}

const TFieldDesc* TRecordConversion::MissingRequired(const std::uint8_t* out) const {
  for (const TFieldDesc& f : New_) {
    if (f.Required && !FieldHasValue(out, f)) return &f;
  }
  return nullptr;
}

void TRecordConversion::Default(std::uint8_t* out, const TFieldDesc& f) {
  if (f.DataType == dtInteger && f.SubType == stAutoInc) {
    // Incremented before use: after a last value of 7 this record gets 8.
    SetFieldInteger(out, f, ++LastAutoInc_);
    return;
  }
  // The default was checked with the definition; a word gives today or a new GUID.
  if (!f.DefaultValue.empty()) SetFieldFromText(out, f, f.DefaultValue, true);
}

void TRecordConversion::Convert(std::uint32_t recordNumber, const std::uint8_t* old,
                                std::vector<std::vector<std::uint8_t>>& oldBlobs, std::uint8_t* out,
                                std::vector<std::vector<std::uint8_t>>& newBlobs,
                                std::vector<TConversionLoss>& lost) {
  std::memcpy(out, old, RecordPrefixSize);
  newBlobs.assign(New_.size(), {});
  char text[FieldTextMax];
  for (std::size_t i = 0; i < New_.size(); ++i) {
    const TFieldDesc& f = New_[i];
    // Blanking first lets the branches below just move on when the old value is blank. Such a
    // field stays blank and does not take its default, which is for fields without a source.
    SetFieldBlank(out, f);
    if (Sources_[i] == 0) {
      Default(out, f);
      continue;
    }
    const TFieldDesc& o = Old_[static_cast<std::size_t>(Sources_[i] - 1)];
    const auto lose = [&](std::string_view value) {
      SetFieldBlank(out, f);
      lost.push_back({"record " + std::to_string(recordNumber) + ": the value " + Quoted(value) +
                          " of field '" + o.FieldName + "' has no form as " +
                          std::string(FieldTypeName(f.DataType, f.SubType)) + " in field '" +
                          f.FieldName + "' and is lost",
                      f.FieldName});
    };
    if (IsBlobType(o.DataType)) {
      std::vector<std::uint8_t>& value = oldBlobs[static_cast<std::size_t>(o.FieldNumber - 1)];
      if (!FieldHasValue(old, o)) continue;
      if (IsBlobType(f.DataType)) {
        SetFieldBlobRef(out, f, -1, 0, true);
        // Copied, not moved, because another new field may name the same source. The reference
        // above carries only block -1 and size 0; the bytes travel in newBlobs.
        newBlobs[i] = value;
        continue;
      }
      const std::string_view body(reinterpret_cast<const char*>(value.data()), value.size());
      if (body.size() >= FieldTextMax || !SetFieldFromText(out, f, body)) {
        lose(body);
        continue;
      }
      std::size_t length = 0;
      if (IsText(f) &&
          (!GetFieldText(out, f, text, length) || std::string_view(text, length) != body))
        lose(body);
      continue;
    }
    if (!FieldHasValue(old, o)) continue;
    if (Alike(o, f)) {
      SetFieldStored(out, f, FieldValue(old, o));
      continue;
    }
    std::size_t length = 0;
    if (!GetFieldText(old, o, text, length)) {
      lose("");
      continue;
    }
    std::string_view value(text, length);
    if (IsBlobType(f.DataType)) {
      newBlobs[i].assign(value.begin(), value.end());
      SetFieldBlobRef(out, f, -1, 0, true);
      continue;
    }
    // A timestamp kept as a date keeps its day.
    if (o.DataType == dtTimestamp && f.DataType == dtDate) value = value.substr(0, value.find(' '));
    const std::string given(value);
    if (!SetFieldFromText(out, f, given)) {
      lose(given);
      continue;
    }
    // If a text field gives back "Hambu" for "Hamburg", the value counts as lost rather than kept
    // shortened. Other types are not compared, since their text may differ in form only, as "007"
    // and "7" do.
    if (IsText(f)) {
      char back[FieldTextMax];
      std::size_t backLength = 0;
      if (!GetFieldText(out, f, back, backLength) || std::string_view(back, backLength) != given)
        lose(given);
    }
  }
}

}  // namespace tarnix
