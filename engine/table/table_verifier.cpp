/*
 * Copies every readable record slot into memory, then holds the free-record chain, the indexes and
 * the BLOB chains against that copy. ReadRecords must finish first, because it fills Slots_,
 * Images_ and Free_, which the later checks index by slot number. Numbers read from the files may
 * be damaged, so the mark arrays are sized by ReadableUnits and a number is range-checked before
 * it is used as an index. Findings gather in Problems_, where engine errors also end up as text,
 * and Run hands that list to the caller.
 */
#include "engine/table/table_verifier.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/core/engine_error.h"
#include "engine/core/md5.h"
#include "engine/files/unit_retry.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"

namespace tarnix {

namespace {

// The state of one run. Run moves Problems_ out at its end, so an object serves for one call.
class TVerifier {
 public:
  TVerifier(TDataTable& table, const TVerifyProgress& progress)
      : Table_(table), Data_(table.DataFile()), Progress_(progress) {}

  // The read hold lasts until the return, so all parts see the same state of the table. A failed
  // header check is only noted, and the records are still tried.
  std::vector<std::string> Run() {
    TTableReadHold hold(Table_);
    Guard("data file header", [&] { Data_.VerifyHeader(); });
    Guard("index file header", [&] { Table_.IndexFile().VerifyHeader(); });
    if (Table_.HasBlobFields())
      Guard("BLOB file header", [&] { Table_.BlobFile().VerifyHeader(); });
    if (!Step(5)) return std::move(Problems_);
    // Set as the last act of the guarded part: an error halfway through ReadRecords leaves it
    // false, and no later check runs on half-filled arrays.
    bool recordsRead = false;
    Guard("records", [&] {
      ReadRecords();
      recordsRead = true;
    });
    if (recordsRead && Step(40)) {
      Guard("free records", [&] { CheckFreeRecords(); });
      // Not wrapped in Guard, since CheckIndexes catches engine errors index by index and so goes
      // on to the next one after a broken tree.
      if (Step(45)) CheckIndexes();
      if (!Stopped_ && Table_.HasBlobFields()) Guard("BLOB file", [&] { CheckBlobs(); });
    }
    if (!Stopped_) Step(100);
    return std::move(Problems_);
  }

 private:
  // Turns engine errors alone into problems; any other exception, such as std::bad_alloc, leaves
  // Run. Problems noted before the error stay in the list.
  template <class F>
  void Guard(const std::string& part, F&& check) {
    try {
      check();
    } catch (const ETARNIXEngineError& e) {
      EngineProblem(part, e);
    }
  }
  // False once the caller asked to stop.
  bool Step(unsigned percent) {
    // Once Stopped_ is set the callback is not asked again; without a callback the check runs to
    // its end.
    if (!Stopped_ && Progress_ && !Progress_(percent)) Stopped_ = true;
    return !Stopped_;
  }
  void Problem(std::string text) { Problems_.push_back(std::move(text)); }
  // The error's text; what it found wrong, and where, follows on a line of its own.
  void EngineProblem(const std::string& part, const ETARNIXEngineError& e) {
    Problem(part + ": " + e.what());
    if (!e.ErrorMessage.empty()) Problem("  " + e.ErrorMessage);
  }

  // Slots count from 1, so Free_ has slots + 1 entries and entry 0 goes unused. Free slots take no
  // part in the digest, RecordID and count checks.
  void ReadRecords() {
    // A header that failed its check may claim slots far past the end.
    Slots_ = ReadableUnits(Data_);
    const std::uint32_t slots = Slots_;
    const std::size_t size = Data_.RecordSize();
    Images_.assign(std::size_t{slots} * size, 0);
    Free_.assign(slots + 1, false);
    std::unordered_map<std::int32_t, std::uint32_t> ids;
    std::uint32_t live = 0;
    for (std::uint32_t n = 1; n <= slots; ++n) {
      std::uint8_t* image = Image(n);
      // False only once after another process's change dropped the cache; the read lock
      // keeps further changes out.
      RetryUnitChange(Data_, n, [&] { return Data_.ReadRecordSlot(nullptr, n, image); });
      if (RecordStatus(image) == rsFree) {
        Free_[n] = true;
        continue;
      }
      ++live;
      if (!DigestMatches(image)) {
        Problem("record " + std::to_string(n) + ": its digest does not match its image");
      }
      // emplace keeps the first slot seen with an ID. If slots 2, 5 and 9 share one, the lines
      // name 2 and 5, then 2 and 9.
      auto [it, added] = ids.emplace(RecordID(image), n);
      if (!added) {
        Problem("records " + std::to_string(it->second) + " and " + std::to_string(n) +
                " have the same RecordID " + std::to_string(RecordID(image)));
      }
    }
    if (static_cast<std::int64_t>(live) != Data_.RecordCount()) {
      Problem("RecordCount is " + std::to_string(Data_.RecordCount()) + " but " +
              std::to_string(live) + " slots are in use");
    }
  }

  // The digest a change stored: of the image after its prefix, BLOB fields left out (zero).
  bool DigestMatches(const std::uint8_t* image) {
    const std::size_t size = Data_.RecordSize();
    // Clears fields in a copy, because CheckBlobs still needs the BLOB references in Images_.
    HashWork_.assign(image, image + size);
    for (const TFieldDesc& f : Data_.FieldDescs()) {
      if (f.DataType == dtBlob)
        std::memset(HashWork_.data() + f.Offset, 0, f.EndOffset() - f.Offset);
    }
    const TMD5Digest md5 = MD5Digest(HashWork_.data() + RecordPrefixSize, size - RecordPrefixSize);
    return std::memcmp(md5.data(), image + RecordHashOffset, RecordHashSize) == 0;
  }

  // Follows the chain from the header until 0. A bad link ends the check at once, as the slots
  // behind it would otherwise all be reported too. With slots 2 and 4 free and a chain of just 4,
  // slot 2 is reported; with 4, 2, 4 the return to 4 is.
  void CheckFreeRecords() {
    const std::uint32_t slots = Slots_;
    std::vector<bool> seen(slots + 1, false);
    std::int64_t n = Data_.FirstFreeRecord();
    while (n != 0) {
      // Must come before seen, Free_ and Image are indexed with n.
      if (n < 0 || n > slots) {
        Problem("free record chain leads to slot " + std::to_string(n) + " outside the file");
        return;
      }
      if (seen[n]) {
        Problem("free record chain returns to slot " + std::to_string(n));
        return;
      }
      seen[n] = true;
      if (!Free_[n]) {
        Problem("free record chain holds slot " + std::to_string(n) + ", which is in use");
        return;
      }
      n = NextFreeRecord(Image(static_cast<std::uint32_t>(n)));
    }
    for (std::uint32_t i = 1; i <= slots; ++i) {
      if (Free_[i] && !seen[i])
        Problem("free slot " + std::to_string(i) + " is not on the free chain");
    }
  }

  // All trees and the free chain share one set of page marks, so what is still unmarked at the end
  // belongs to none of them. That last pass is skipped when an error or a short file left the
  // marks incomplete.
  void CheckIndexes() {
    TIndexFile& file = Table_.IndexFile();
    const std::uint32_t pages = ReadableUnits(file);
    bool pagesKnown = true;
    if (pages < file.PageCount()) {
      Problem("index file header: " + std::to_string(file.PageCount()) +
              " pages where the file holds " + std::to_string(pages));
      pagesKnown = false;
    }
    std::vector<bool> used(pages + 1, false);
    const unsigned indexes = file.SecondaryIndexCount() + 1u;
    for (unsigned slot = 0; slot < indexes; ++slot) {
      // Slot 0 needs no step, as Run has just reported 45. With three indexes the next reports are
      // 60 and 75.
      if (slot > 0 && !Step(45 + 45 * slot / indexes)) return;
      std::string name(file.GetIndexDesc(slot).Name());
      const std::string part = "index '" + (name.empty() ? std::string("Primary") : name) + "'";
      try {
        CheckIndex(file, slot, used, part);
      } catch (const ETARNIXEngineError& e) {
        EngineProblem(part, e);
        pagesKnown = false;
      }
    }
    try {
      file.CheckFreeChain(nullptr, used);
    } catch (const ETARNIXEngineError& e) {
      EngineProblem("free index pages", e);
      pagesKnown = false;
    }
    if (!pagesKnown) return;  // a broken tree leaves its pages unmarked
    for (std::uint32_t page = 1; page <= pages; ++page) {
      if (!used[page]) {
        Problem("index page " + std::to_string(page) + " is neither in an index nor free");
      }
    }
  }

  // Works in two passes: the tree walk collects the leaf entries, then each key is built anew from
  // its record's image and compared. An error in the walk leaves before the second pass.
  void CheckIndex(TIndexFile& file, unsigned slot, std::vector<bool>& used,
                  const std::string& part) {
    const TKeyFormat& format = file.KeyFormat(slot);
    const unsigned k = format.KeySize();
    std::vector<std::uint8_t> leafKeys;
    std::vector<std::uint32_t> leafRecords;
    TBTree tree(file, slot);
    tree.CheckTree(used, [&](const std::uint8_t* key, std::uint32_t record) {
      leafKeys.insert(leafKeys.end(), key, key + k);
      leafRecords.push_back(record);
    });
    const std::uint32_t slots = Slots_;
    std::vector<std::uint8_t> key(k);
    std::vector<bool> indexed(slots + 1, false);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < leafRecords.size(); ++i) {
      const std::uint32_t record = leafRecords[i];
      // The keys lie end to end, k bytes each: with 12-byte keys, entry 3 starts at byte 36.
      const std::uint8_t* leafKey = &leafKeys[i * k];
      std::string problem;
      if (record == 0 || record > slots || Free_[record]) {
        problem = "key for record " + std::to_string(record) + ", which is not a live record";
      } else if (indexed[record]) {
        problem = "record " + std::to_string(record) + " has more than one key";
      } else {
        // Set before the comparison, so a record with a wrong key is not reported a second time as
        // having none.
        indexed[record] = true;
        format.BuildKey(Image(record), Data_.RecordSize(), key.data());
        if (std::memcmp(key.data(), leafKey, k) != 0) {
          problem = "the key of record " + std::to_string(record) + " does not match the record";
        }
      }
      // wrong counts on past the limit, here and in the loop for missing keys: 23 problems give 20
      // lines and "3 more key problems".
      if (!problem.empty() && ++wrong <= MaxListed) Problem(part + ": " + problem);
    }
    for (std::uint32_t n = 1; n <= slots; ++n) {
      if (!Free_[n] && !indexed[n] && ++wrong <= MaxListed) {
        Problem(part + ": record " + std::to_string(n) + " has no key");
      }
    }
    if (wrong > MaxListed) {
      Problem(part + ": " + std::to_string(wrong - MaxListed) + " more key problems");
    }
  }

  // Walks each live record's BLOB chains, then the free chain, noting in owner who holds each
  // block. Blocks with no owner at the end are lost.
  void CheckBlobs() {
    TBlobFile& blob = Table_.BlobFile();
    const std::uint32_t blocks = ReadableUnits(blob);
    if (blocks < blob.PageCount()) {
      Problem("BLOB file header: " + std::to_string(blob.PageCount()) +
              " blocks where the file holds " + std::to_string(blocks));
    }
    std::vector<std::uint32_t> owner(blocks + 1, 0);  // the slot whose chain holds the block
    const std::uint32_t FreeOwner = UINT32_MAX;
    std::vector<const TFieldDesc*> blobFields;
    for (const TFieldDesc& field : Data_.FieldDescs()) {
      if (IsBlobType(field.DataType)) blobFields.push_back(&field);
    }
    const std::uint32_t slots = Slots_;
    const std::uint32_t dataSize = blob.BufferDataSize();
    for (std::uint32_t n = 1; n <= slots; ++n) {
      if (Free_[n]) continue;
      for (const TFieldDesc* field : blobFields) {
        std::int32_t first = 0;
        std::uint32_t version = 0;
        // A value without a reference or with first block 0 has no chain to follow.
        if (!GetFieldBlobRef(Image(n), *field, first, version) || first == 0) continue;
        const std::string what =
            "BLOB of field '" + field->FieldName + "' in record " + std::to_string(n);
        // A negative reference turns into a huge block number, which the range test below reports.
        std::uint32_t block = static_cast<std::uint32_t>(first);
        std::uint32_t previous = 0;
        std::uint64_t length = 0, stored = 0;
        for (;;) {
          if (block == 0 || block > blocks) {
            Problem(what + ": chain leads to block " + std::to_string(block) + " outside the file");
            break;
          }
          // Also ends a chain that loops back on itself, since its earlier blocks already carry an
          // owner.
          if (owner[block] != 0) {
            Problem(what + ": block " + std::to_string(block) + " is used twice");
            break;
          }
          // Marked before the version is checked, so a block of another version is not listed as
          // lost as well. If its rightful value is visited later, that one reports it as used
          // twice.
          owner[block] = n;
          TBufferPin pin = PinRetrying(blob, nullptr, block);
          const TBlockHeader header = GetBlockHeader(*pin.As<TBlock>());
          if (header.BlobVersion != version) {
            Problem(what + ": block " + std::to_string(block) + " belongs to another version");
            break;
          }
          if (header.PrevBlock != previous) {
            Problem(what + ": block " + std::to_string(block) + " links back to the wrong block");
          }
          if (header.UsedBytes > dataSize) {
            Problem(what + ": block " + std::to_string(block) + " uses more bytes than it has");
          }
          // Only the first block carries the value's length. A value of 1000 bytes in blocks of
          // 400 stores 400, 400 and 200, and the sum must match at the chain's end; a chain broken
          // off earlier is not summed up.
          if (previous == 0) {
            length = header.BlobLength;
          } else if (header.BlobLength != 0) {
            Problem(what + ": block " + std::to_string(block) + " carries a length");
          }
          stored += header.UsedBytes;
          previous = block;
          block = header.NextBlock;
          if (block == 0) {
            if (stored != length) {
              Problem(what + ": chain holds " + std::to_string(stored) + " bytes of " +
                      std::to_string(length));
            }
            break;
          }
        }
      }
    }
    // Where this walk breaks off, the free blocks behind the break stay without an owner and are
    // counted as lost below.
    std::uint32_t block = blob.GetFirstFreeBlock();
    while (block != 0) {
      if (block > blocks) {
        Problem("free BLOB chain leads to block " + std::to_string(block) + " outside the file");
        break;
      }
      if (owner[block] != 0) {
        Problem("free BLOB chain holds block " + std::to_string(block) +
                (owner[block] == FreeOwner ? " twice" : ", which is in use"));
        break;
      }
      owner[block] = FreeOwner;
      TBufferPin pin = PinRetrying(blob, nullptr, block);
      block = GetBlockHeader(*pin.As<TBlock>()).NextBlock;
    }
    std::size_t lost = 0;
    for (std::uint32_t b = 1; b <= blocks; ++b) {
      if (owner[b] == 0 && ++lost <= MaxListed) {
        Problem("BLOB block " + std::to_string(b) + " is neither in a value nor free");
      }
    }
    if (lost > MaxListed) Problem(std::to_string(lost - MaxListed) + " more lost BLOB blocks");
  }

  // n must be from 1 to Slots_. With 100-byte records, slot 3 starts at byte 200.
  std::uint8_t* Image(std::uint32_t n) {
    return Images_.data() + std::size_t{n - 1} * Data_.RecordSize();
  }

  // Applies to each index separately and to the lost BLOB blocks.
  static constexpr std::size_t MaxListed = 20;
  TDataTable& Table_;
  TDataFile& Data_;
  const TVerifyProgress& Progress_;
  bool Stopped_ = false;
  std::uint32_t Slots_ = 0;  // the slots read, those of the header or fewer
  // Holds the whole table: 100000 slots of 200 bytes take 20 MB.
  std::vector<std::uint8_t> Images_;
  std::vector<std::uint8_t> HashWork_;
  std::vector<bool> Free_;
  std::vector<std::string> Problems_;
};

}  // namespace

// Counts whole units only. With data starting at 512, 4096-byte pages and a file of 20000 bytes,
// 19488 / 4096 gives 4; a dirty unit 6 raises that to 6, and a header count of 5 would cap it at
// 5. A file no longer than its header gives 0 before the dirty units are added.
std::uint32_t ReadableUnits(TBufferedFile& file) {
  const std::int64_t bytes = file.GetFileSize() - file.DataStart();
  std::uint64_t units = bytes > 0 ? static_cast<std::uint64_t>(bytes) / file.PageSize() : 0;
  std::vector<std::uint32_t> dirty;
  file.DirtyUnits(dirty);
  for (std::uint32_t n : dirty) units = std::max<std::uint64_t>(units, n);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(units, file.PageCount()));
}

std::vector<std::string> VerifyTable(TDataTable& table, const TVerifyProgress& progress) {
  return TVerifier(table, progress).Run();
}

}  // namespace tarnix
