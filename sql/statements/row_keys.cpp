/*
 * Turns field values into byte strings and counts how often each string occurs. A caller builds a
 * row's key by calling AppendFieldKey for one field after another, in the same order for every
 * row, starting from an empty string. TRowKeyCounts then works on whole keys until they grow too
 * large, and on digests from there until Clear.
 */
#include "sql/statements/row_keys.h"

#include <vector>

#include "engine/formats/field_types.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

void AppendFieldKey(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                    std::string& key) {
  const bool has = FieldHasValue(record, field);
  key.push_back(has ? '\1' : '\0');
  if (!has) return;
  if (!IsBlobType(field.DataType)) {
    key.append(reinterpret_cast<const char*>(FieldValue(record, field)), field.PhysicalSize);
    return;
  }
  // The reference says nothing about the value: two equal values live in different blocks.
  std::vector<std::uint8_t> value;
  if (cursor.OpenBlob(field.FieldNumber, record)) {
    value.resize(cursor.GetBlobSize(field.FieldNumber));
    cursor.ReadBlob(field.FieldNumber, 0, value);
  }
  cursor.CloseBlob(field.FieldNumber);
  // The length keeps neighbouring BLOBs apart: without it, ab followed by c could give the same
  // bytes as a followed by bc.
  const auto size = static_cast<std::uint32_t>(value.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(value.begin(), value.end());
}

void TRowKeyCounts::Clear() {
  Keys_.clear();
  Digests_.clear();
  HeldBytes_ = 0;
  ByDigest_ = false;
}

std::uint32_t* TRowKeyCounts::Find(const std::string& key) {
  if (!ByDigest_) {
    const auto found = Keys_.find(key);
    return found == Keys_.end() ? nullptr : &found->second;
  }
  const auto found = Digests_.find(MD5Digest(key));
  return found == Digests_.end() ? nullptr : &found->second;
}

std::uint32_t TRowKeyCounts::Add(const std::string& key) {
  if (!ByDigest_) {
    auto [it, added] = Keys_.try_emplace(key, 0);
    if (added) HeldBytes_ += key.size() + 48;
    // Read before the switch below, because clearing Keys_ invalidates the iterator.
    const std::uint32_t before = it->second++;
    if (HeldBytes_ > MaxHeldBytes) {
      // Carries the counts over, so rows added earlier are still found by digest.
      for (const auto& [k, count] : Keys_) Digests_[MD5Digest(k)] += count;
      Keys_.clear();
      ByDigest_ = true;
    }
    return before;
  }
  return Digests_[MD5Digest(key)]++;
}

bool TRowKeyCounts::Contains(const std::string& key) const {
  if (!ByDigest_) {
    const auto found = Keys_.find(key);
    return found != Keys_.end() && found->second > 0;
  }
  const auto found = Digests_.find(MD5Digest(key));
  return found != Digests_.end() && found->second > 0;
}

bool TRowKeyCounts::Take(const std::string& key) {
  std::uint32_t* count = Find(key);
  if (count == nullptr || *count == 0) return false;
  // The entry stays at zero, so Empty can be false when no row is left.
  --*count;
  return true;
}

}  // namespace tarnix
