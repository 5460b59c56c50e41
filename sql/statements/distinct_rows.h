// TDistinctRows: the duplicate check of SELECT DISTINCT.
//
// Admit gives a result record image its digest (the MD5 of the fields and their has-value
// bytes, stored as the record's RecordHash, which the result's "Distinct" index keys on) and
// says whether no earlier admitted record had the same digest. The digests seen in one fill
// are kept in memory, 16 bytes each, so the check never reads the result table back.
// One object per query; the session's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "engine/core/md5.h"

namespace tarnix {

class TDataCursor;

inline constexpr std::size_t MaxDistinctColumns = 1024;

class TDistinctRows {
 public:
  // Forgets the digests of an earlier fill.
  void Clear() { Seen_.clear(); }
  // True when the record is the first of its values; the record's RecordHash is set.
  bool Admit(TDataCursor& result, std::uint8_t* record);

 private:
  struct THash {
    std::size_t operator()(const TMD5Digest& d) const noexcept {
      std::size_t h;
      std::memcpy(&h, d.data(), sizeof h);
      return h;
    }
  };
  std::unordered_set<TMD5Digest, THash> Seen_;
};

}  // namespace tarnix
