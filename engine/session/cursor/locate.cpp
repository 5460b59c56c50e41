// Finding records by field values (through an index whose leading fields fit, else by
// reading the view) and by a key of the active index.
#include <array>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

namespace {

bool SameFieldValue(const TFieldDesc& f, const std::uint8_t* record, const std::uint8_t* values,
                    bool prefix, bool caseInsensitive, std::uint32_t localeId) {
  const bool a = FieldHasValue(record, f), b = FieldHasValue(values, f);
  if (!a || !b) return a == b;
  if (f.DataType == dtString && f.SubType != stWideString) {
    std::string_view s, t;
    GetFieldString(record, f, s);
    GetFieldString(values, f, t);
    std::string su, tu;
    if (caseInsensitive) {
      su = DataEngine().LocaleUpper(localeId, s);
      tu = DataEngine().LocaleUpper(localeId, t);
      s = su;
      t = tu;
    }
    if (prefix) return s.substr(0, t.size()) == t;
    return DataEngine().LocaleCompare(localeId, s, t, false) == 0;
  }
  return std::memcmp(FieldValue(record, f), FieldValue(values, f), f.PhysicalSize) == 0;
}

// A text prefix as the last given key part: low and high take the lowest and the highest
// text after it, so that every value starting with it lies between them (a descending part
// swaps the two). A blank or non-text part is left as built.
void WidenPrefix(const TKeyPart& part, std::uint8_t highText, std::uint8_t* low,
                 std::uint8_t* high) {
  if (part.Kind != TKeyPartKind::Text || low[part.KeyOffset] == 0) return;
  const unsigned end = part.KeyOffset + part.Width;
  unsigned text = part.KeyOffset + 1u;
  while (text < end && low[text] != 0) ++text;
  std::uint8_t* top = part.Descending ? low : high;
  std::uint8_t* bottom = part.Descending ? high : low;
  std::memset(top + text, highText, end - text);
  std::memset(bottom + text, 0, end - text);
}

}  // namespace

bool TDataCursor::Locate(std::span<const int> fields, const std::uint8_t* values, bool partial,
                         bool caseInsensitive) {
  TNavigationBracket bracket(*this);
  if (fields.empty()) return false;
  for (int number : fields) GetFieldDef(number);  // unknown numbers raise
  auto matches = [&](const std::uint8_t* record) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const bool last = i + 1 == fields.size();
      if (!SameFieldValue(GetFieldDef(fields[i]), record, values, partial && last, caseInsensitive,
                          LocaleId_)) {
        return false;
      }
    }
    return true;
  };

  // An index whose leading fields are the given ones, compared the way the caller asks.
  int slot = -1;
  const unsigned count = GetIndexCount();
  for (unsigned s = 0; s < count && slot < 0; ++s) {
    const TIndexDesc& desc = Table_->GetIndexDesc(s);
    if (desc.FieldCount() < fields.size() || desc.CaseInsensitive() != caseInsensitive) continue;
    if (RangeActive_ && s != ActiveIndex_) continue;
    bool leading = true;
    for (std::size_t i = 0; i < fields.size() && leading; ++i) {
      leading = desc.IndexField(static_cast<unsigned>(i)) == fields[i];
    }
    if (leading) slot = static_cast<int>(s);
  }

  if (slot >= 0) {
    const std::uint8_t saved = ActiveIndex_;
    const unsigned savedKeySize = KeySize_;
    const bool switching = static_cast<unsigned>(slot) != ActiveIndex_;
    std::uint32_t found = 0;
    {
      ActiveIndex_ = static_cast<std::uint8_t>(slot);
      KeySize_ = KeyFormat().KeySize();
      struct TRestore {
        TDataCursor& C;
        std::uint8_t Index;
        unsigned Size;
        ~TRestore() {
          C.ActiveIndex_ = Index;
          C.KeySize_ = Size;
        }
      } restore{*this, saved, savedKeySize};
      const TKeyFormat& format = KeyFormat();
      const auto given = static_cast<unsigned>(fields.size());
      std::uint8_t* low = KeyWork2_.data();
      std::array<std::uint8_t, MaxKeySize> high;
      format.BuildKey(values, RecordSize_, low);
      std::memcpy(high.data(), low, KeySize_);
      FillKeyTail(low, given, false);
      FillKeyTail(high.data(), given, true);
      if (partial) WidenPrefix(format.Parts()[given - 1], (*OrderTable_)[255], low, high.data());
      // A range only admits this index (the active one); matches below its start are outside.
      const bool ranged = RangeActive_ && static_cast<unsigned>(slot) == saved;
      if (ranged && format.Compare(low, StartKey_.data(), KeySize_) < 0) {
        std::memcpy(low, StartKey_.data(), KeySize_);
      }
      const bool filtered = HasActiveFilter();
      TLeafPos pos;
      bool more = SeekFirstNotLess(low, pos);
      // Every match lies between the two bounds, but in a locale's order (or a prefix's) not
      // every key between them matches: each is confirmed, the first inside the view wins.
      while (more) {
        CopyEntryKey(pos, KeyWork_.data());
        if (format.Compare(KeyWork_.data(), high.data(), KeySize_) > 0) break;
        if (ranged && format.Compare(KeyWork_.data(), EndKey_.data(), KeySize_) > 0) break;
        if (ReadSlot(pos.Record, Work_.data()) && RecordStatus(Work_.data()) != rsFree &&
            matches(Work_.data()) && (!filtered || View_.Test(pos.Record))) {
          found = pos.Record;
          break;
        }
        more = Step(pos, 1);
      }
    }
    if (found == 0) return false;
    if (switching) Leaf_ = {};
    PositionAtRecord(found);
    return CurRecNo_ == found && !Eof_ && !Bof_;
  }

  // No index helps: read the view in order. Nothing found, the cursor goes back to where it
  // was, as after a search through an index.
  const std::uint32_t before = CurRecNo_;
  const bool bof = Bof_, eof = Eof_;
  GoFirst();
  Load(1);
  if (CurRecNo_ != 0) SkipForward();
  while (CurRecNo_ != 0 && !(Bof_ && Eof_) && !Eof_) {
    if (matches(Current_.data())) return true;
    if (!MoveBy(1)) {
      Eof_ = true;
      break;
    }
    Load(1);
    SkipForward();
  }
  if (before != 0 && !(bof && eof)) {
    PositionAtRecord(before);
    Bof_ = bof;
    Eof_ = eof;
  }
  return false;
}

bool TDataCursor::Find(const std::uint8_t* key, bool nearest) {
  TNavigationBracket bracket(*this);
  if (ActiveIndex_ == NaturalOrder) Raise(TARNIX_INVALIDINDEXNAME);
  const std::uint32_t before = CurRecNo_;
  const bool bof = Bof_, eof = Eof_;
  std::memcpy(KeyWork2_.data(), key, KeySize_);
  PositionAtKey(KeyWork2_.data());
  const bool found = CurRecNo_ != 0 && !(Bof_ && Eof_) && !Eof_ &&
                     KeyFormat().Compare(CurrentKey_.data(), key, KeySize_) == 0;
  if (found || nearest) return found;
  if (before != 0 && !(bof && eof)) {
    PositionAtRecord(before);
    Bof_ = bof;
    Eof_ = eof;
  }
  return false;
}

}  // namespace tarnix
