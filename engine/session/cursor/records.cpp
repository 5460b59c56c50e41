// Reading record slots for the cursor (with read-ahead in the direction of travel), writing a
// change through, and the checks of a record before it is written: constraints and unique keys.
#include <climits>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/little_endian.h"
#include "engine/files/unit_retry.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/field_convert.h"
#include "engine/formats/field_values.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

namespace {

template <class T>
int Order(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace

bool TDataCursor::ReadSlot(std::uint32_t record, std::uint8_t* out, int direction) {
  TDataFile& data = Table_->DataFile();
  if (record == 0 || record > data.PageCount()) return false;
  const TReadDirection dir = direction > 0 ? rdForward : direction < 0 ? rdBackward : rdNone;
  const std::uint8_t* image =
      RetryUnitChange(data, record, [&] { return data.ReadData(this, record, dir); });
  std::memcpy(out, image, RecordSize_);
  if (RecordStatus(out) != rsFree) SetNextFreeRecord(out, static_cast<std::int32_t>(record));
  return true;
}

void TDataCursor::NoteCurrentRead(std::uint32_t record) {
  // Computed values are not the slot's: an image holding them is never reused as one.
  const bool covered = !HasComputed_ && Table_->RecordsCovered();
  FreshRecord_ = covered ? record : 0;
  FreshEpoch_ = Table_->CurrencyEpoch();
}

bool TDataCursor::CurrentIsFresh(std::uint32_t record) const {
  return record != 0 && FreshRecord_ == record && FreshEpoch_ == Table_->CurrencyEpoch() &&
         Table_->RecordsCovered();
}

void TDataCursor::WriteThrough() {
  Table_->NoteRecordsChanged();
  if (Table_->InTransaction()) {
    // Nothing reaches the files before the commit; other cursors of the table still notice.
    Table_->MarkChanged();
  } else if (!Table_->Exclusive()) {
    Table_->FlushTable();
    SeenStamp_ = ++*Stamp_;
  }
  TakeSnapshot();
}

// --- constraints ---------------------------------------------------------------------------------

namespace {

// -1, 0 or 1: the field's value in a against its value in b (both images of one table).
int CompareFieldValues(const TFieldDesc& f, const std::uint8_t* a, const std::uint8_t* b,
                       std::uint32_t localeId) {
  const std::uint8_t* x = FieldValue(a, f);
  const std::uint8_t* y = FieldValue(b, f);
  switch (f.DataType) {
    case dtString: {
      std::string_view s, t;
      if (!GetFieldString(a, f, s)) s = {};
      if (!GetFieldString(b, f, t)) t = {};
      return DataEngine().LocaleCompare(localeId, s, t, false);
    }
    case dtBoolean:
    case dtWord:
      return Order(LoadU16(x), LoadU16(y));
    case dtSmallInt:
      return Order(LoadI16(x), LoadI16(y));
    case dtInteger:
    case dtDate:
    case dtTime:
      return Order(LoadI32(x), LoadI32(y));
    case dtLargeInt:
      return Order(LoadI64(x), LoadI64(y));
    case dtFloat:
    case dtTimestamp:
      return Order(LoadDouble(x), LoadDouble(y));
    case dtBCD: {
      std::int64_t c = 0, d = 0;
      if (!BcdToCurrency(x, c)) c = 0;
      if (!BcdToCurrency(y, d)) d = 0;
      return Order(c, d);
    }
    default: {
      const int c = std::memcmp(x, y, f.PhysicalSize);
      return (c > 0) - (c < 0);
    }
  }
}

}  // namespace

void TDataCursor::CheckConstraints(const std::uint8_t* record) {
  for (const TFieldDesc& f : Fields_) {
    if (!f.HasConstraints() || f.Computed) continue;
    const bool blank = !FieldHasValue(record, f);
    if (f.Required && blank) Raise(TARNIX_REQDERR, f.FieldName);
    if (blank && f.DataType != dtString) continue;
    const std::string* bounds[] = {&f.MinValue, &f.MaxValue};
    for (int i = 0; i < 2; ++i) {
      if (bounds[i]->empty()) continue;
      std::uint8_t* bound = HashWork_.data();
      std::memset(bound, 0, RecordSize_);
      // A bound that is no value of the field was refused when the table was made.
      if (!SetFieldFromText(bound, f, *bounds[i])) continue;
      const int c = CompareFieldValues(f, record, bound, LocaleId_);
      if (i == 0 && c < 0) Raise(TARNIX_MINVALERR, f.FieldName);
      if (i == 1 && c > 0) Raise(TARNIX_MAXVALERR, f.FieldName);
    }
  }
}

bool TDataCursor::AssignedRecordIDIsKey(std::int32_t lastRecordID) const {
  // The counter only grows (every RecordID written raises it) until it wraps: the next
  // value is then above every RecordID in the table.
  if (PreserveRecordIDs_ || lastRecordID < 0 || lastRecordID == INT32_MAX) return false;
  const TIndexDesc& primary = Table_->GetIndexDesc(0);
  return primary.FieldCount() == 1 && primary.IndexField(0) == RecordIDFieldNumber;
}

void TDataCursor::CheckUniqueKeys(const std::uint8_t* record, const std::uint8_t* oldRecord,
                                  bool skipPrimary, const std::uint32_t* keptKeys) {
  TIndexFile& index = Table_->IndexFile();
  const unsigned count = GetIndexCount();
  for (unsigned slot = skipPrimary ? 1 : 0; slot < count; ++slot) {
    const TKeyFormat& format = index.KeyFormat(slot);
    if (slot != 0 && !format.Unique()) continue;
    if (oldRecord != nullptr) {
      const bool kept = keptKeys != nullptr ? ((*keptKeys >> slot) & 1u) != 0
                                            : format.SameSource(record, oldRecord, RecordSize_);
      if (kept) continue;
    }
    format.BuildKey(record, RecordSize_, KeyWork_.data());
    if (oldRecord != nullptr) {
      format.BuildKey(oldRecord, RecordSize_, KeyWork2_.data());
      if (format.Compare(KeyWork_.data(), KeyWork2_.data(), format.KeySize()) == 0) continue;
    }
    if (!KeyExists(slot, KeyWork_.data())) continue;
    const std::string_view name = Table_->GetIndexDesc(slot).Name();
    Raise(TARNIX_KEYVIOL, {}, slot == 0 && name.empty() ? std::string_view("Primary") : name);
  }
}

}  // namespace tarnix
