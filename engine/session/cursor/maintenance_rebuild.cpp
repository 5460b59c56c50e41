// Repair, optimize and alter of a cursor's table. Each reads everything sound into memory
// first, then writes the data and BLOB files anew as the upgrade copies and builds the
// indexes from sorted keys; the copies replace the old files in one swap, the old ones kept
// as the backups. Nothing the table holds changes before the data-lost hook has heard what
// is given up (alter: and consented). Repair keeps every record in its slot, so the sound
// indexes stay as they were (the index file is copied and only damaged trees are built
// again); optimize closes the gaps, in the order of an index when asked; alter converts
// each record to the new definition (maintenance_alter.h).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/md5.h"
#include "engine/core/text_utils.h"
#include "engine/files/unit_retry.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/btree/bulk_build.h"
#include "engine/formats/field_rules.h"
#include "engine/formats/index_desc.h"
#include "engine/formats/index_header.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/cursor/maintenance_alter.h"
#include "engine/session/cursor/maintenance_steps.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/new_table_checks.h"
#include "engine/table/table_names.h"
#include "engine/table/table_verifier.h"

namespace tarnix {

class TTableRebuild {
 public:
  enum class TMode { Repair, Optimize, Alter };

  TTableRebuild(TDataCursor& cursor, TMode mode, bool forceIndexes, const TMaintenanceHooks& hooks,
                const TMaintenanceOptions& options = {})
      : C_(cursor),
        Mode_(mode),
        Options_(options),
        ForceIndexes_(forceIndexes || mode == TMode::Optimize),
        Steps_(hooks, cursor.Session() != nullptr ? cursor.Session()->GetProgressStep() : 5),
        Hooks_(hooks) {}

  TMaintenanceReport Run() {
    C_.RequireOpen();
    C_.CommitTransaction();
    if (!C_.Exclusive_) C_.Raise(TARNIX_NEEDEXCLACCESS);
    if (C_.ReadOnly_) C_.RaiseReadOnly();
    if (!Steps_.Report(0)) return Aborted();
    TNavigationBracket release(C_, false);
    C_.DropBlobBuffers();
    TDataTable& table = *C_.Table_;
    // The header is checked against the file's size: what the cache holds goes out first.
    table.FlushTable();
    // Without a sound data header nothing below can be trusted: the error leaves the files
    // as they were.
    table.DataFile().VerifyHeader();
    if (Mode_ != TMode::Alter) {
      CheckIndexDescriptors();
      Report_.Problems = VerifyTable(table);
      for (const std::string& line : Report_.Problems) Steps_.Log("found: " + line);
    }
    RebuildIndexes_ = ForceIndexes_ || IndexProblems();
    if (!Steps_.Report(10)) return Aborted();
    ReadRecords();
    if (Mode_ != TMode::Alter) DropDuplicateKeys();
    if (Blobs_ > 0) ReadBlobs();
    if (!Steps_.Report(40)) return Aborted();
    if (Mode_ != TMode::Alter) {
      for (const std::string& what : Report_.Lost) {
        Steps_.Log(what);
        bool proceed = true;
        if (Hooks_.OnDataLost) Hooks_.OnDataLost(what, proceed);
        if (!proceed) return Aborted();
      }
    }
    // Without FORCEINDEXREBUILD only the damaged indexes are built again, while every
    // record keeps its slot (so the keys of the sound ones stay right).
    const bool partial =
        Mode_ == TMode::Repair && !ForceIndexes_ && RebuildIndexes_ && Report_.Lost.empty();
    if (!Report_.Lost.empty()) RebuildIndexes_ = true;
    if (Mode_ == TMode::Optimize && !Options_.IndexName.empty()) OrderBy(Options_.IndexName);
    LastId_ = table.DataFile().LastRecordID();
    LastAutoInc_ = table.DataFile().LastAutoIncValue();
    table.BeginRewrite(Mode_ == TMode::Alter ? &AlterParams_ : nullptr,
                       RebuildIndexes_ && !partial);
    try {
      if (Mode_ == TMode::Alter) {
        ConvertRecords();
        DropDuplicateKeys();
        ConsentToLosses();
      }
      WriteRecords();
      if (!Steps_.Report(70)) Steps_.Log("stopping is not possible once the table is rewritten");
      if (partial) {
        if (!RebuildDamaged()) {
          Steps_.Log(
              "the sound indexes cannot be kept apart from the damaged ones: all are "
              "built again");
          table.IndexFile().EmptyFile();
          BuildIndexes();
        }
      } else if (RebuildIndexes_) {
        BuildIndexes();
      }
    } catch (...) {
      table.AbandonRewrite();
      ResetCursor();
      throw;
    }
    table.CommitRewrite(!Options_.NoBackup);
    // The cursor's fields and indexes are those of the new files now.
    if (Mode_ == TMode::Alter) Reattach();
    if (!Options_.NoBackup) {
      const TTableJournal::TSwapNames names = table.RewriteNames();
      for (const std::string& backup : names.Backups) {
        if (!backup.empty() && std::filesystem::exists(backup)) Steps_.Log("backup " + backup);
      }
    }
    ResetCursor();
    Report_.IndexesRebuilt = RebuildIndexes_;
    Report_.RecordsKept = static_cast<std::uint32_t>(Kept_);
    Report_.Remaining = VerifyTable(table);
    for (const std::string& line : Report_.Remaining) Steps_.Log("still: " + line);
    Steps_.Log(std::to_string(Kept_) + " records kept, " + std::to_string(Report_.Lost.size()) +
               " losses" + (RebuildIndexes_ ? ", indexes rebuilt" : ""));
    Steps_.Report(100);
    return std::move(Report_);
  }

 public:
  void SetAlter(TTableCreateParams params, std::vector<std::int16_t> sources) {
    AlterParams_ = std::move(params);
    Sources_ = std::move(sources);
  }

 private:
  TMaintenanceReport Aborted() {
    Report_.Aborted = true;
    Steps_.Log("stopped before anything was changed");
    return std::move(Report_);
  }

  // The rebuild keeps the index descriptors and resets the rest of the index header, so
  // only the descriptors must be sound; damaged ones cannot be rebuilt from anything.
  void CheckIndexDescriptors() {
    TDataFile& data = C_.Table_->DataFile();
    TIndexFile& index = C_.Table_->IndexFile();
    TIndexHeader header = index.Header();
    header.SetFirstFreePage(0);
    TIndexDescs descs;
    for (unsigned slot = 0; slot < IndexSlotCount; ++slot) {
      header.SetRootPage(slot, 0);
      header.SetAuxRootPage(slot, 0);
      descs.Slots[slot] = index.GetIndexDesc(slot);
    }
    std::string problem;
    const TFieldLookup lookup = [&data](std::int16_t n) { return data.FindFieldDesc(n); };
    if (!VerifyIndexDescs(header, descs, 0, index.BufferDataSize(), lookup, &problem)) {
      DataEngine().RaiseError(TARNIX_HEADERCORRUPT, {.DatabaseName = C_.Directory_.DatabaseName(),
                                                     .TableName = C_.ErrorName(),
                                                     .ErrorMessage = problem});
    }
  }

  // Problems that leave the index file alone: free slots, counts and BLOB chains, which the
  // rewrite of the data and BLOB files mends anyway.
  bool IndexProblems() const {
    static constexpr std::string_view Harmless[] = {
        "  ",        "BLOB ",       "free BLOB",       "free record chain",
        "free slot", "RecordCount", "data file header"};
    for (const std::string& line : Report_.Problems) {
      bool harmless = false;
      for (std::string_view prefix : Harmless) harmless |= line.starts_with(prefix);
      if (!harmless) return true;
    }
    return false;
  }

  std::uint8_t* Image(std::size_t i) { return Images_.data() + i * Size_; }

  void ReadRecords() {
    TDataFile& data = C_.Table_->DataFile();
    Size_ = data.RecordSize();
    const std::uint32_t slots = data.PageCount();
    std::vector<std::uint8_t> image(Size_), digest(RecordHashSize);
    std::unordered_map<std::int32_t, std::uint32_t> ids;
    for (std::uint32_t n = 1; n <= slots; ++n) {
      if (n % 4096 == 0) Steps_.Report(10 + 20ull * n / slots);
      try {
        RetryUnitChange(data, n, [&] { return data.ReadRecordSlot(nullptr, n, image.data()); });
      } catch (const ETARNIXEngineError& e) {
        Lose("record " + std::to_string(n) + ": its slot cannot be read (" + e.what() + ")");
        continue;
      }
      if (RecordStatus(image.data()) == rsFree) continue;
      C_.ComputeDigest(image.data(), digest.data());
      if (std::memcmp(digest.data(), image.data() + RecordHashOffset, RecordHashSize) != 0) {
        Lose("record " + std::to_string(n) + ": its contents do not match its digest");
        continue;
      }
      auto [it, added] = ids.emplace(RecordID(image.data()), n);
      if (!added) {
        Lose("record " + std::to_string(n) + ": it has the RecordID of record " +
             std::to_string(it->second));
        continue;
      }
      Images_.insert(Images_.end(), image.begin(), image.end());
      Slots_.push_back(n);
    }
    Kept_ = Slots_.size();
    Alive_.assign(Kept_, true);
  }

  // Two sound records with one key of a unique index cannot both stay: the later goes.
  void DropDuplicateKeys() {
    TIndexFile& index = C_.Table_->IndexFile();
    for (unsigned s = 0; s < C_.GetIndexCount(); ++s) {
      const TKeyFormat& format = index.KeyFormat(s);
      if (!format.Unique()) continue;
      const std::string indexName(C_.GetIndexDef(s).Name());
      const unsigned k = format.KeySize();
      std::vector<std::uint8_t> keys;
      std::vector<std::size_t> order = SortedByKey(format, keys);
      for (std::size_t j = 1; j < order.size(); ++j) {
        if (format.Compare(&keys[order[j - 1] * k], &keys[order[j] * k], k) != 0) continue;
        const std::string name(C_.GetIndexDef(s).Name());
        Lose("record " + std::to_string(Slots_[order[j]]) + ": its key in index '" +
                 (name.empty() ? std::string("Primary") : name) + "' is that of record " +
                 std::to_string(Slots_[order[j - 1]]),
             TARNIX_KEYVIOL, {}, indexName);
        Alive_[order[j]] = false;
        --Kept_;
        order[j] = order[j - 1];  // the one kept stays the one compared with
      }
    }
  }

  // A chain is kept when its links, versions and lengths hold and no other value uses its
  // blocks; the value is read into memory, and the record's reference cut otherwise.
  void ReadBlobs() {
    TBlobFile& blob = C_.Table_->BlobFile();
    // A damaged header may claim more blocks than there are: chains into those are cut.
    const std::uint32_t blocks = ReadableUnits(blob);
    const std::uint32_t dataSize = blob.BufferDataSize();
    std::vector<bool> claimed(blocks + 1, false);
    Values_.resize(Slots_.size() * Blobs_);
    for (std::size_t i = 0; i < Slots_.size(); ++i) {
      if (!Alive_[i]) continue;
      for (std::size_t j = 0; j < Blobs_; ++j) {
        const TFieldDesc& f = *BlobFields_[j];
        std::int32_t first = 0;
        std::uint32_t version = 0;
        if (!GetFieldBlobRef(Image(i), f, first, version) || first == 0) continue;
        std::string problem;
        try {
          problem = CheckChain(blob, static_cast<std::uint32_t>(first), version, blocks, dataSize,
                               claimed);
          if (problem.empty()) {
            TBlobBuffer buffer;
            buffer.Cursor = &C_;
            buffer.Field = &f;
            buffer.FirstBlock = static_cast<std::uint32_t>(first);
            buffer.BlobVersion = version;
            if (blob.ReadBlob(buffer)) {
              problem = "its chain belongs to another version";
            } else {
              Values_[i * Blobs_ + j] = {std::move(buffer.Data), version, true};
            }
          }
        } catch (const ETARNIXEngineError& e) {
          problem = e.what();
        }
        if (!problem.empty()) {
          Lose("record " + std::to_string(Slots_[i]) + ": the BLOB of field '" + f.FieldName +
               "' is damaged and was cut (" + problem + ")");
          SetFieldBlobRef(Image(i), f, 0, 0);
        }
      }
    }
  }

  static std::string CheckChain(TBlobFile& blob, std::uint32_t block, std::uint32_t version,
                                std::uint32_t blocks, std::uint32_t dataSize,
                                std::vector<bool>& claimed) {
    std::vector<std::uint32_t> mine;
    std::uint32_t previous = 0;
    std::uint64_t length = 0, stored = 0;
    std::string problem;
    for (;;) {
      if (block == 0 || block > blocks) {
        problem = "the chain leads to block " + std::to_string(block) + " outside the file";
        break;
      }
      if (claimed[block]) {
        problem = "block " + std::to_string(block) + " is used twice";
        break;
      }
      claimed[block] = true;
      mine.push_back(block);
      TBufferPin pin = PinRetrying(blob, nullptr, block);
      const TBlockHeader header = GetBlockHeader(*pin.As<TBlock>());
      if (header.BlobVersion != version || header.PrevBlock != previous ||
          header.UsedBytes > dataSize || (previous != 0 && header.BlobLength != 0)) {
        problem = "block " + std::to_string(block) + " does not belong to the chain";
        break;
      }
      if (previous == 0) length = header.BlobLength;
      stored += header.UsedBytes;
      previous = block;
      block = header.NextBlock;
      if (block == 0) {
        if (stored != length) problem = "the chain holds fewer bytes than its length";
        break;
      }
    }
    // A broken chain's blocks stay free for the chains checked after it.
    if (!problem.empty()) {
      for (std::uint32_t b : mine) claimed[b] = false;
    }
    return problem;
  }

  // code, field and index: the error an alter raises when the loss is refused.
  void Lose(std::string what, TErrorCode code = TARNIX_FILECORRUPT, std::string field = {},
            std::string index = {}) {
    Report_.Lost.push_back(std::move(what));
    Causes_.push_back({code, std::move(field), std::move(index)});
  }

  // An alter gives up a value or record only with the data-lost hook's consent; without a
  // hook, or refused, it fails with the table as it was.
  void ConsentToLosses() {
    for (std::size_t i = 0; i < Report_.Lost.size(); ++i) {
      const std::string& what = Report_.Lost[i];
      Steps_.Log(what);
      bool proceed = static_cast<bool>(Hooks_.OnDataLost);
      if (Hooks_.OnDataLost) Hooks_.OnDataLost(what, proceed);
      if (proceed) continue;
      DataEngine().RaiseError(Causes_[i].Code, {.DatabaseName = C_.Directory_.DatabaseName(),
                                                .TableName = std::string(C_.ErrorName()),
                                                .FieldName = Causes_[i].Field,
                                                .IndexName = Causes_[i].Index,
                                                .ErrorMessage = what});
    }
  }

  // The records read from the old files, converted to the new definition (the new data file
  // is open by now): images, BLOB values and their fields.
  void ConvertRecords() {
    TDataFile& data = C_.Table_->DataFile();
    const std::vector<TFieldDesc> fields(data.FieldDescs().begin(), data.FieldDescs().end());
    const std::size_t size = data.RecordSize();
    TRecordConversion convert(C_.Fields_, fields, Sources_, LastAutoInc_);
    std::vector<const TFieldDesc*> blobFields;
    for (const TFieldDesc& f : data.FieldDescs()) {
      if (IsBlobType(f.DataType)) blobFields.push_back(&f);
    }
    std::vector<std::uint8_t> images(Slots_.size() * size, 0);
    std::vector<TValue> values(Slots_.size() * blobFields.size());
    std::vector<std::vector<std::uint8_t>> oldBlobs(C_.Fields_.size()), newBlobs;
    std::vector<TConversionLoss> lost;
    std::vector<std::uint8_t> hashed(size);
    for (std::size_t i = 0; i < Slots_.size(); ++i) {
      if (!Alive_[i]) continue;
      for (std::size_t j = 0; j < Blobs_; ++j) {
        oldBlobs[static_cast<std::size_t>(BlobFields_[j]->FieldNumber - 1)] =
            std::move(Values_[i * Blobs_ + j].Data);
      }
      std::uint8_t* image = &images[i * size];
      lost.clear();
      convert.Convert(Slots_[i], Image(i), oldBlobs, image, newBlobs, lost);
      for (TConversionLoss& loss : lost)
        Lose(std::move(loss.What), TARNIX_INVALIDFLDTYPE, std::move(loss.FieldName));
      // A record cannot stay without a value the new definition requires.
      if (const TFieldDesc* missing = convert.MissingRequired(image)) {
        DataEngine().RaiseError(TARNIX_REQDERR,
                                {.DatabaseName = C_.Directory_.DatabaseName(),
                                 .TableName = std::string(C_.ErrorName()),
                                 .FieldName = missing->FieldName,
                                 .ErrorMessage = "record " + std::to_string(Slots_[i])});
      }
      for (std::size_t j = 0; j < blobFields.size(); ++j) {
        const TFieldDesc& f = *blobFields[j];
        if (!FieldHasValue(image, f)) continue;
        values[i * blobFields.size() + j] = {
            std::move(newBlobs[static_cast<std::size_t>(f.FieldNumber - 1)]), 0, true};
      }
      // BLOB references stay out of the digest, as the cursor computes it.
      hashed.assign(image, image + size);
      for (const TFieldDesc* f : blobFields)
        std::memset(hashed.data() + f->Offset, 0, f->EndOffset() - f->Offset);
      const TMD5Digest md5 = MD5Digest(hashed.data() + RecordPrefixSize, size - RecordPrefixSize);
      std::memcpy(image + RecordHashOffset, md5.data(), RecordHashSize);
    }
    Images_ = std::move(images);
    Size_ = size;
    Values_ = std::move(values);
    BlobFields_ = std::move(blobFields);
    Blobs_ = BlobFields_.size();
    LastAutoInc_ = convert.LastAutoInc();
  }

  void Reattach() {
    C_.Filters_.clear();
    C_.ReleaseSortedKeys();
    C_.Filtered_ = false;
    const bool natural = C_.StartNatural_;
    C_.StartNatural_ = false;
    try {
      C_.AttachTable(*C_.Table_);
    } catch (...) {
      C_.StartNatural_ = natural;
      throw;
    }
    C_.StartNatural_ = natural;
  }

  void WriteRecords() {
    TDataTable& table = *C_.Table_;
    TDataFile& data = table.DataFile();
    const std::int32_t lastId = LastId_;
    std::int32_t lastAutoInc = LastAutoInc_;
    std::int32_t highestId = lastId;
    std::vector<std::uint8_t> blank(Size_, 0);
    std::vector<std::uint32_t> placeholders;
    NewSlots_.assign(Slots_.size(), 0);
    std::uint32_t next = 1;
    for (std::size_t i = 0; i < Slots_.size(); ++i) {
      if (!Alive_[i]) continue;
      if (i % 4096 == 0) Steps_.Report(40 + 30ull * i / Slots_.size());
      const std::uint32_t target = Mode_ == TMode::Repair ? Slots_[i] : next;
      // Repair keeps slot numbers: the gaps are taken now and freed at the end, so that
      // nothing is written through a free chain while the slots are filled.
      for (; next < target; ++next) {
        Take(data, blank.data(), next);
        placeholders.push_back(next);
      }
      std::uint8_t* image = Image(i);
      if (Blobs_ > 0) WriteValues(i, image);
      Take(data, image, next);
      NewSlots_[i] = next++;
      highestId = std::max(highestId, RecordID(image));
      for (const TFieldDesc& f : data.FieldDescs()) {
        std::int32_t v = 0;
        if (f.DataType == dtInteger && f.SubType == stAutoInc && GetFieldInteger(image, f, v))
          lastAutoInc = std::max(lastAutoInc, v);
      }
    }
    for (auto it = placeholders.rbegin(); it != placeholders.rend(); ++it) {
      const std::uint32_t n = *it;
      RetryUnitChange(data, n, [&] { return data.FreeRecordSlot(&C_, n); });
    }
    data.SetLastRecordID(highestId);
    data.SetLastAutoIncValue(lastAutoInc);
  }

  void Take(TDataFile& data, const std::uint8_t* image, std::uint32_t slot) {
    const std::uint8_t status = RecordStatus(image) == rsCopied ? rsCopied : rsNew;
    RetryUnitChange(data, slot, [&] { return data.TakeRecordSlot(&C_, image, status, slot); });
  }

  void WriteValues(std::size_t i, std::uint8_t* image) {
    TBlobFile& blob = C_.Table_->BlobFile();
    for (std::size_t j = 0; j < Blobs_; ++j) {
      TValue& value = Values_[i * Blobs_ + j];
      if (!value.Present) continue;
      const TFieldDesc& f = *BlobFields_[j];
      if (value.Data.empty()) {
        SetFieldBlobRef(image, f, 0, 0);
        continue;
      }
      TBlobBuffer buffer;
      buffer.Cursor = &C_;
      buffer.Field = &f;
      buffer.Data = std::move(value.Data);
      blob.WriteBlob(buffer, value.Version);
      SetFieldBlobRef(image, f, static_cast<std::int32_t>(buffer.FirstBlock), buffer.BlobVersion);
      value = {};
    }
  }

  // The index file copied as it was: the sound trees stay, every other page goes to a new
  // free chain and the damaged indexes are built again from the records. False when the
  // copy cannot be read that far (the caller builds every index anew then).
  bool RebuildDamaged() {
    TIndexFile& index = C_.Table_->IndexFile();
    // A header that fails its check holds roots or counts no tree can be kept by.
    for (const std::string& line : Report_.Problems) {
      if (line.starts_with("index file header")) return false;
    }
    const unsigned count = C_.GetIndexCount();
    std::vector<bool> damaged(count, false);
    for (unsigned s = 0; s < count; ++s) {
      const std::string name(C_.GetIndexDef(s).Name());
      const std::string part = "index '" + (name.empty() ? std::string("Primary") : name) + "'";
      for (const std::string& line : Report_.Problems)
        damaged[s] = damaged[s] || line.starts_with(part);
    }
    try {
      const std::uint32_t pages = index.PageCount();
      // A header claiming pages the file does not hold cannot be kept.
      if (ReadableUnits(index) < pages) return false;
      std::vector<bool> used(pages + 1, false);
      for (unsigned s = 0; s < count; ++s) {
        if (!damaged[s]) TBTree(index, s).CheckTree(used);
      }
      index.SetFirstFreePage(0);
      for (unsigned s = 0; s < count; ++s) {
        if (damaged[s]) index.SetRootPage(s, 0);
      }
      for (std::uint32_t p = pages; p >= 1; --p) {
        if (used[p]) continue;
        TBufferPin pin = index.PinBuffer(&C_, p, false, rdNone, 0);
        if (!pin) return false;
        // A page of a damaged tree may hold anything: it is made an empty page first.
        TIndexPage& page = *pin.As<TIndexPage>();
        page.Reset(0, ptLeaf);
        index.FreePage(page);
      }
    } catch (const ETARNIXEngineError&) {
      return false;
    }
    for (unsigned s = 0; s < count; ++s) {
      if (!damaged[s]) continue;
      const std::string name(C_.GetIndexDef(s).Name());
      Steps_.Log("index '" + (name.empty() ? std::string("Primary") : name) + "' rebuilt");
      BuildIndex(index, s);
    }
    return true;
  }

  void BuildIndex(TIndexFile& index, unsigned s) {
    const TKeyFormat& format = index.KeyFormat(s);
    const unsigned k = format.KeySize();
    std::vector<std::uint8_t> keys;
    const std::vector<std::size_t> order = SortedByKey(format, keys);
    BulkBuild(index, s, keys, order, k);
  }

  // The live records in the order of their keys in `format` (equal keys keep their order);
  // `keys` gets each record's key at its own place.
  std::vector<std::size_t> SortedByKey(const TKeyFormat& format, std::vector<std::uint8_t>& keys) {
    const unsigned k = format.KeySize();
    keys.assign(Slots_.size() * k, 0);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < Slots_.size(); ++i) {
      if (!Alive_[i]) continue;
      format.BuildKey(Image(i), Size_, &keys[i * k]);
      order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return format.Compare(&keys[a * k], &keys[b * k], k) < 0;
    });
    return order;
  }

  void BuildIndexes() {
    TIndexFile& index = C_.Table_->IndexFile();
    const unsigned count = C_.GetIndexCount();
    for (unsigned s = 0; s < count; ++s) {
      Steps_.Report(70 + 25 * s / count);
      BuildIndex(index, s);
    }
  }

  void BulkBuild(TIndexFile& index, unsigned slot, const std::vector<std::uint8_t>& keys,
                 const std::vector<std::size_t>& order, unsigned k) {
    std::vector<TSortedKey> sorted(order.size());
    for (std::size_t j = 0; j < order.size(); ++j)
      sorted[j] = {&keys[order[j] * k], NewSlots_[order[j]]};
    BuildTreeFromSorted(index, slot, &C_, sorted);
  }

  void ResetCursor() {
    C_.TakeSnapshot();
    C_.ClearPosition();
    C_.RangeActive_ = false;
    C_.StartKey_.fill(0);
    C_.EndKey_.fill(0);
    C_.RecomputeView();
    C_.SetToBegin();
  }

  struct TValue {
    std::vector<std::uint8_t> Data;
    std::uint32_t Version = 0;
    bool Present = false;
  };

  // Optimize ON index: the records go in that index's order (a stable sort of the kept
  // records by its key), so that reading the table in that order reads the file forward.
  void OrderBy(std::string_view name) {
    unsigned slot = IndexSlotCount;
    for (unsigned s = 0; s < C_.GetIndexCount(); ++s) {
      if (SameText(TrimBlanks(C_.GetIndexDef(s).Name()), TrimBlanks(name))) slot = s;
    }
    if (slot == IndexSlotCount) C_.Raise(TARNIX_INVALIDINDEXNAME, {}, name);
    const TKeyFormat& format = C_.Table_->IndexFile().KeyFormat(slot);
    const unsigned k = format.KeySize();
    std::vector<std::uint8_t> keys(Slots_.size() * k);
    std::vector<std::size_t> order(Slots_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t i = 0; i < Slots_.size(); ++i) format.BuildKey(Image(i), Size_, &keys[i * k]);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return format.Compare(&keys[a * k], &keys[b * k], k) < 0;
    });
    std::vector<std::uint8_t> images(Images_.size());
    std::vector<std::uint32_t> slots(Slots_.size());
    std::vector<bool> alive(Alive_.size());
    std::vector<TValue> values(Values_.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
      const std::size_t i = order[j];
      std::memcpy(&images[j * Size_], Image(i), Size_);
      slots[j] = Slots_[i];
      alive[j] = Alive_[i];
      for (std::size_t b = 0; b < Blobs_; ++b)
        values[j * Blobs_ + b] = std::move(Values_[i * Blobs_ + b]);
    }
    Images_ = std::move(images);
    Slots_ = std::move(slots);
    Alive_ = std::move(alive);
    Values_ = std::move(values);
  }

  TDataCursor& C_;
  TMode Mode_;
  TMaintenanceOptions Options_;
  std::int32_t LastId_ = 0;
  TTableCreateParams AlterParams_;
  std::vector<std::int16_t> Sources_;
  struct TCause {
    TErrorCode Code;
    std::string Field;
    std::string Index;
  };
  std::vector<TCause> Causes_;
  std::int32_t LastAutoInc_ = 0;
  bool ForceIndexes_;
  bool RebuildIndexes_ = false;
  TMaintenanceSteps Steps_;
  const TMaintenanceHooks& Hooks_;
  TMaintenanceReport Report_;
  std::size_t Size_ = 0;
  std::vector<std::uint8_t> Images_;  // the sound records, in slot order
  std::vector<std::uint32_t> Slots_;
  std::vector<std::uint32_t> NewSlots_;
  std::vector<bool> Alive_;
  std::size_t Kept_ = 0;
  std::vector<const TFieldDesc*> BlobFields_;
  std::size_t Blobs_ = 0;
  std::vector<TValue> Values_;  // record-major, one per BLOB field

 public:
  void FindBlobFields() {
    if (!C_.Table_->HasBlobFields()) return;
    for (const TFieldDesc& f : C_.Table_->DataFile().FieldDescs()) {
      if (IsBlobType(f.DataType)) BlobFields_.push_back(&f);
    }
    Blobs_ = BlobFields_.size();
  }
};

TMaintenanceReport TDataCursor::RepairTable(bool forceIndexRebuild,
                                            const TMaintenanceHooks& hooks) {
  RequireOpen();
  TTableRebuild rebuild(*this, TTableRebuild::TMode::Repair, forceIndexRebuild, hooks);
  rebuild.FindBlobFields();
  return rebuild.Run();
}

TMaintenanceReport TDataCursor::AlterTable(const TTableCreateParams& params,
                                           std::span<const std::int16_t> sourceFields,
                                           const TMaintenanceOptions& options,
                                           const TMaintenanceHooks& hooks) {
  RequireOpen();
  CommitTransaction();
  if (!Exclusive_) Raise(TARNIX_NEEDEXCLACCESS);
  if (ReadOnly_) RaiseReadOnly();
  TTableCreateParams checked = params;
  CheckNewTable(checked, ErrorName());
  std::vector<std::int16_t> sources =
      TRecordConversion::Resolve(Fields_, checked.Fields, sourceFields, ErrorName());
  TTableRebuild rebuild(*this, TTableRebuild::TMode::Alter, true, hooks, options);
  rebuild.FindBlobFields();
  rebuild.SetAlter(std::move(checked), std::move(sources));
  return rebuild.Run();
}

TMaintenanceReport TDataCursor::UpgradeTable(const TMaintenanceHooks& hooks) {
  RequireOpen();
  CommitTransaction();
  if (!Exclusive_) Raise(TARNIX_NEEDEXCLACCESS);
  if (ReadOnly_) RaiseReadOnly();
  // A table of an older format does not open (TARNIX_OLDVERSION): this engine writes and
  // reads only the current one, so an open table has nothing to upgrade.
  TMaintenanceSteps steps(hooks, Session() != nullptr ? Session()->GetProgressStep() : 5);
  TMaintenanceReport report;
  steps.Report(0);
  steps.Log("table '" + std::string(ErrorName()) +
            "' is already in the current format 4.00 and was left alone");
  report.RecordsKept = static_cast<std::uint32_t>(std::max(Table_->RecordCount(), 0));
  steps.Report(100);
  return report;
}

TMaintenanceReport TDataCursor::OptimizeTable(const TMaintenanceHooks& hooks) {
  return OptimizeTable(TMaintenanceOptions{}, hooks);
}

TMaintenanceReport TDataCursor::OptimizeTable(const TMaintenanceOptions& options,
                                              const TMaintenanceHooks& hooks) {
  RequireOpen();
  TTableRebuild rebuild(*this, TTableRebuild::TMode::Optimize, true, hooks, options);
  rebuild.FindBlobFields();
  return rebuild.Run();
}

}  // namespace tarnix
