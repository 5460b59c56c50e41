// Repair of a damaged table, shared by the repair fuzz target and the test that replays the
// file fuzz targets' corpora: a small sound table in the memory database (Key Integer
// primary, Label String(16) "ByLabel", Notes Memo; records with values, some deleted), its
// three files replaced by damaged ones, then REPAIR. What must hold: no crash and only engine
// errors; a repair that returns leaves VERIFY clean, also in a fresh session; a refused
// repair leaves the three files as they were; damage only outside the data file loses no
// record.
//
// Not thread-safe: one caller at a time (the memory database is process-wide).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/files/engine_file.h"
#include "engine/files/file_registry.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"
#include "engine/table/table_verifier.h"

namespace tarnix::testing {

enum TTableFile : unsigned { tfData = 0, tfIndex = 1, tfBlob = 2 };
using TTableFiles = std::array<std::vector<std::uint8_t>, 3>;

class TRepairDamage {
 public:
  static constexpr std::int32_t Records = 12;
  static constexpr std::int32_t Deleted[] = {4, 9};
  static constexpr std::uint32_t BlockSize = 512;
  inline static const char* const Table = "T";

  // The files of the sound table with index pages of pageSize bytes, built once.
  static const TTableFiles& Sound(unsigned pageSize = 1024) {
    static std::map<unsigned, TTableFiles> built;
    auto it = built.find(pageSize);
    if (it == built.end()) it = built.emplace(pageSize, Build(pageSize)).first;
    return it->second;
  }

  // The memory file names of the table's three files.
  static const std::array<std::string, 3>& Names() {
    static const std::array<std::string, 3> names = [] {
      TDataSession session;
      TDataDirectory& db = session.OpenDirectory("Memory", "");
      TDataCursor c(db);
      c.SetTableName(Table);
      std::array<std::string, 3> n;
      const TTableExtensions ext = TTableExtensions::ForTable(false);
      const std::string path = db.Path();
      n[tfData] = TableFileName(path, Table, ext.Data, ext.Data);
      n[tfIndex] = TableFileName(path, Table, ext.Index, ext.Data);
      n[tfBlob] = TableFileName(path, Table, ext.Blob, ext.Data);
      return n;
    }();
    return names;
  }

  // Repairs the table made of files; "" when everything held, else what did not. whole: the
  // files that may have been damaged (a record may be lost only with tfData among them).
  static std::string Check(const TTableFiles& files, bool force, const std::set<unsigned>& hit) {
    Clear();
    for (unsigned f = 0; f < 3; ++f) Put(Names()[f], files[f]);
    std::string failure, log;
    bool repaired = false;
    {
      TDataSession session;
      TDataDirectory& db = session.OpenDirectory("Memory", "");
      auto c = std::make_unique<TDataCursor>(db);
      c->SetTableName(Table);
      c->SetExclusive(true);
      c->SetStartInNaturalOrder(true);
      bool opened = false;
      try {
        c->OpenCursor();
        opened = true;
      } catch (const ETARNIXEngineError&) {
        // A header the open cannot trust: there is no table to repair.
      }
      if (opened) {
        try {
          TMaintenanceHooks hooks;
          hooks.OnLog = [&log](std::string_view line) { log += "\n  " + std::string(line); };
          const TMaintenanceReport report = c->RepairTable(force, hooks);
          repaired = true;
          if (!report.Remaining.empty()) failure = "remaining: " + report.Remaining.front();
          const std::vector<std::string> problems = VerifyTable(*c->Table());
          if (failure.empty() && !problems.empty()) failure = "verify: " + problems.front();
          if (failure.empty() && !hit.contains(tfData)) failure = CheckRecords(*c);
        } catch (const ETARNIXEngineError& e) {
          if (repaired) failure = std::string("after the repair: ") + e.what();
        }
        try {
          c->CloseCursor();
        } catch (const ETARNIXEngineError& e) {
          if (repaired && failure.empty()) failure = std::string("close: ") + e.what();
        }
      }
    }
    if (!repaired && failure.empty()) {
      // Refused (or not opened): the files are as they were.
      for (unsigned f = 0; f < 3 && failure.empty(); ++f) {
        if (Get(Names()[f]) != files[f]) failure = "a refused repair changed " + Names()[f];
      }
    }
    if (repaired && failure.empty()) failure = VerifyFresh();
    if (!failure.empty()) failure += log;
    Clear();
    return failure;
  }

 private:
  static void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    TEngineFile file(name, true);
    file.CreateFile();
    if (!bytes.empty()) file.WriteBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.CloseFile();
  }

  static std::vector<std::uint8_t> Get(const std::string& name) {
    TEngineFile file(name, true);
    file.OpenFile();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetFileSize()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.CloseFile();
    return bytes;
  }

  // Every memory file goes: the table, its backups and upgrade copies.
  static void Clear() {
    TFileRegistry& registry = DataEngine().FileRegistry();
    for (const std::string& name : registry.FileNames(true)) registry.DeleteSharedFile(name, true);
  }

  static TTableFiles Build(unsigned pageSize) {
    Clear();
    {
      TDataSession session;
      TDataDirectory& db = session.OpenDirectory("Memory", "");
      TDataCursor c(db);
      c.SetTableName(Table);
      c.SetExclusive(true);
      TTableCreateParams p;
      p.Fields = {Field("Key", dtInteger), Field("Label", dtString, 16),
                  Field("Notes", dtBlob, 0, stMemo)};
      for (std::size_t i = 0; i < p.Fields.size(); ++i)
        p.Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
      p.Indexes = {Index("", 1, true), Index("ByLabel", 2, false)};
      p.BlobBlockSize = BlockSize;
      p.IndexPageSize = pageSize;
      c.CreateTable(p);
      c.OpenCursor();
      std::vector<std::uint8_t> r(c.GetRecordSize());
      for (std::int32_t key = 1; key <= Records; ++key) {
        c.InitRecord(r.data());
        c.SetField(1, r.data(), &key);
        const std::string label = "label" + std::to_string(100 - key);
        c.SetField(2, r.data(), label.c_str());
        if (key % 3 != 0) {
          c.OpenBlob(3, r.data());
          // Values of one to three blocks.
          c.WriteBlob(
              3, 0,
              std::vector<std::uint8_t>(200 * (key % 7) + 50, static_cast<std::uint8_t>(key)));
        }
        c.AppendRecord(r.data());
      }
      for (std::int32_t key : Deleted) {
        c.InitRecord(r.data());
        c.SetField(1, r.data(), &key);
        const int fields[] = {1};
        if (!c.Locate(fields, r.data()) || c.GetCurRecord(r.data()) != TARNIX_NONE) std::abort();
        c.DeleteRecord(r.data());
      }
      c.CloseCursor();
    }
    TTableFiles files;
    for (unsigned f = 0; f < 3; ++f) files[f] = Get(Names()[f]);
    Clear();
    return files;
  }

  static TFieldDesc Field(std::string name, TDataType type, std::uint16_t size = 0,
                          TSubType sub = stNone) {
    TFieldDesc f;
    f.FieldName = std::move(name);
    f.DataType = type;
    f.SubType = sub;
    f.Size = size;
    return f;
  }

  static TIndexDefinition Index(std::string name, std::int16_t field, bool unique) {
    TIndexDefinition def;
    def.Name = std::move(name);
    def.Fields.push_back({field, false});
    def.Unique = unique;
    return def;
  }

  // With the data file untouched, every live record is still there. Not necessarily in
  // ascending order: damage to the index descriptors that leaves them valid (an index made
  // descending, say) is taken as the definition, and the index is built to it.
  static std::string CheckRecords(TDataCursor& c) {
    std::vector<std::int32_t> keys;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.SetIndexName("");
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
      bool blank = true;
      std::int32_t key = 0;
      c.GetField(1, r.data(), blank, &key);
      keys.push_back(blank ? -1 : key);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::int32_t> expected;
    for (std::int32_t key = 1; key <= Records; ++key) {
      if (std::find(std::begin(Deleted), std::end(Deleted), key) == std::end(Deleted))
        expected.push_back(key);
    }
    if (keys != expected) {
      std::string found;
      for (std::int32_t key : keys) found += " " + std::to_string(key);
      return "records lost though the data file was not damaged; kept:" + found;
    }
    return {};
  }

  static std::string VerifyFresh() {
    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Memory", "");
    TDataCursor c(db);
    c.SetTableName(Table);
    try {
      c.OpenCursor();
      const std::vector<std::string> problems = VerifyTable(*c.Table());
      if (!problems.empty()) return "verify in a fresh session: " + problems.front();
      c.CloseCursor();
    } catch (const ETARNIXEngineError& e) {
      return std::string("reopen after the repair: ") + e.what();
    }
    return {};
  }
};

// The repair fuzz target's input as damage to the sound table's files (fuzz/table_repair_fuzz.cpp
// describes the format); force and hit are set from it.
inline TTableFiles DamageFromInput(const std::uint8_t* data, std::size_t size, bool& force,
                                   std::set<unsigned>& hit) {
  static const unsigned pageSizes[] = {1024, 2048, 4096, 1024};
  const unsigned control = size > 0 ? data[0] : 0;
  TTableFiles files = TRepairDamage::Sound(pageSizes[(control >> 4) & 3]);
  force = (control & 4) != 0;
  const unsigned picked = control & 3;
  if (control & 8) {
    const unsigned f = picked == 3 ? tfData : picked;
    files[f].assign(data + 1, data + size);
    hit.insert(f);
    return files;
  }
  std::size_t at = 1;
  while (at + 4 <= size) {
    unsigned f = picked;
    if (f == 3) f = data[at++] % 3;
    if (at + 4 > size) break;
    std::vector<std::uint8_t>& file = files[f];
    const std::size_t offset =
        (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % std::max<std::size_t>(file.size(), 1);
    const std::size_t count = data[at + 3] % 16 + 1;
    at += 4;
    for (std::size_t i = 0; i < count && at < size; ++i, ++at) {
      if (offset + i < file.size()) file[offset + i] = data[at];
    }
    hit.insert(f);
  }
  return files;
}

}  // namespace tarnix::testing
