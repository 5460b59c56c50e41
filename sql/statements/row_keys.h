// Row values as keys, for merging the members of a UNION, INTERSECT or EXCEPT chain.
//
// A row's key is the bytes of its visible columns (each has-value byte and value; a BLOB
// column's contents read through its cursor), so rows with equal values have equal keys
// whatever their RecordID, digest or auxiliary fields hold. TRowKeyCounts is a multiset of
// such keys: it holds the keys themselves until MaxHeldBytes, then their 16-byte digests, so
// a huge member costs little memory per row.
// Plain objects of one merge; the session's thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/core/digest_hash.h"
#include "engine/core/md5.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

class TDataCursor;

// Appends the field's key bytes of record to key; a BLOB is read through cursor.
void AppendFieldKey(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                    std::string& key);

class TRowKeyCounts {
 public:
  static constexpr std::size_t MaxHeldBytes = std::size_t{64} << 20;

  void Clear();
  bool Empty() const { return Keys_.empty() && Digests_.empty(); }
  // Counts one more row of the key; returns the count before.
  std::uint32_t Add(const std::string& key);
  bool Contains(const std::string& key) const;
  // Takes one row of the key away; false when there was none left.
  bool Take(const std::string& key);

 private:
  std::uint32_t* Find(const std::string& key);

  std::unordered_map<std::string, std::uint32_t> Keys_;
  std::unordered_map<TMD5Digest, std::uint32_t, TDigestHash> Digests_;
  std::size_t HeldBytes_ = 0;
  bool ByDigest_ = false;
};

}  // namespace tarnix
