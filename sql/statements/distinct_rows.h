// TDistinctRows: the duplicate check of SELECT DISTINCT.
//
// Admit says whether no earlier admitted record image had the same field bytes (the fields
// and their has-value bytes; BLOB columns are refused before), and gives an admitted record
// its digest (the MD5 of those bytes, stored as the record's RecordHash, which the result's
// "Distinct" index keys on). The rows seen are held in memory by their field bytes, which
// hash far faster than a digest is made; past MaxHeldBytes the check goes over to the
// 16-byte digests, so a huge result costs little memory per row.
// One object per query; the session's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/core/digest_hash.h"
#include "engine/core/md5.h"

namespace tarnix {

class TDataCursor;

inline constexpr std::size_t MaxDistinctColumns = 1024;

class TDistinctRows {
 public:
  static constexpr std::size_t MaxHeldBytes = std::size_t{64} << 20;

  // Forgets the rows of an earlier fill.
  void Clear();
  // True when the record is the first of its values; then its RecordHash is set.
  bool Admit(TDataCursor& result, std::uint8_t* record);

 private:
  std::unordered_set<std::string> Rows_;
  std::size_t HeldBytes_ = 0;
  bool ByDigest_ = false;
  std::unordered_set<TMD5Digest, TDigestHash> Digests_;
  std::string Key_;
};

}  // namespace tarnix
