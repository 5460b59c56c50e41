// Small tables, a stand-in table object and in-memory index files for the index tests,
// the fuzzer and the benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/files/buffered_file_owner.h"
#include "engine/files/engine_file.h"
#include "engine/files/file_registry.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/field_desc.h"
#include "engine/formats/index_desc.h"
#include "engine/formats/index_file.h"
#include "engine/formats/record_image.h"
#include "tests/engine/field_builder.h"
#include "tests/engine/plain_owner.h"

namespace tarnix::testing {

struct TTestTable {
  std::vector<TFieldDesc> Fields;
  std::uint32_t RecordSize = 0;

  // Adds a field; call Layout() after the last one.
  TTestTable& Add(std::string name, TDataType type, TSubType sub = stNone, std::uint16_t size = 0) {
    TFieldDesc f = test::Field(std::move(name), type, sub, size);
    f.FieldNumber = static_cast<std::int16_t>(Fields.size() + 1);
    Fields.push_back(f);
    return *this;
  }
  TTestTable& Layout() {
    RecordSize = RoundRecordSize(AssignFieldLayout(Fields));
    return *this;
  }
  TFieldLookup Lookup() const {
    return [this](std::int16_t n) -> const TFieldDesc* {
      return n >= 1 && n <= static_cast<int>(Fields.size()) ? &Fields[n - 1] : nullptr;
    };
  }
  const TFieldDesc& Field(int number) const { return Fields[number - 1]; }
  std::vector<std::uint8_t> NewRecord(std::int32_t recordId) const {
    std::vector<std::uint8_t> rec(RecordSize, 0);
    SetRecordID(rec.data(), recordId);
    return rec;
  }
};

// A descriptor over the given fields, with the size they make.
inline TIndexDesc MakeIndexDesc(const TTestTable& table, std::vector<std::int16_t> fields,
                                bool unique, std::vector<bool> descending = {},
                                TKeyCompression compression = TKeyCompression::None,
                                bool caseInsensitive = false) {
  TIndexDesc d;
  unsigned size = 0;
  TFieldLookup lookup = table.Lookup();
  d.SetFieldCount(static_cast<std::uint8_t>(fields.size()));
  for (unsigned i = 0; i < fields.size(); ++i) {
    d.SetIndexField(i, fields[i]);
    d.SetFieldDescending(i, i < descending.size() && descending[i]);
    size += KeyPartWidth(*KeyFieldDesc(fields[i], lookup));
  }
  d.SetUnique(unique);
  d.SetKeySize(static_cast<std::uint16_t>(size + (unique ? 0 : 4)));
  d.SetCompression(compression);
  d.SetCaseInsensitive(caseInsensitive);
  return d;
}

// The table object as far as a buffered file needs it.
class TTestOwner : public TPlainOwner {
 public:
  TTestOwner() : TPlainOwner("IndexTest") {}
};

// An index file in memory over a table of an Integer field N and a String(16) field S, with
// raw access to its bytes.
class TIndexFileHarness {
 public:
  explicit TIndexFileHarness(std::string name, unsigned pageSize = 1024)
      : Name("/mem/" + std::move(name) + ".idx"), PageSize(pageSize) {
    Table.Add("N", dtInteger).Add("S", dtString, stNone, 16).Add("B", dtBlob, stMemo).Layout();
  }
  ~TIndexFileHarness() {
    File.reset();
    DataEngine().FileRegistry().DeleteSharedFile(Name, true);
  }

  TIndexFile& New() {
    File = std::make_unique<TIndexFile>(Owner, Name, true);
    File->SetTableInfo(PageSize, Table.Lookup(), 0);
    return *File;
  }
  // A new file with the default primary index.
  TIndexFile& Create() {
    New().CreateIndexFile();
    File->DropIndex(0, false);
    return *File;
  }
  TIndexFile& Open() {
    New().OpenIndexFile();
    return *File;
  }
  // Writes everything and closes.
  void Close() {
    File->FlushBuffers(true);
    File->WriteHeader(true);
    File->WriteIndexDescs(true);
    File->CloseFile();
    File.reset();
  }

  std::vector<std::uint8_t> ReadAll() {
    TEngineFile raw(Name, true);
    raw.OpenFile();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(raw.GetFileSize()));
    raw.SeekFile(soBeginning, 0);
    if (!bytes.empty()) raw.ReadBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    raw.CloseFile();
    return bytes;
  }
  void WriteAll(const std::vector<std::uint8_t>& bytes) {
    TEngineFile raw(Name, true);
    raw.CreateFile();
    if (!bytes.empty()) raw.WriteBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    raw.CloseFile();
  }
  std::int64_t PageOffset(std::uint32_t page) const {
    return TIndexFile::PagesStart + std::int64_t{page - 1} * PageSize;
  }

  // The key of slot 0 (default primary) for a record id.
  std::vector<std::uint8_t> PrimaryKey(std::int32_t id) {
    std::vector<std::uint8_t> rec = Table.NewRecord(id), key(5);
    File->KeyFormat(0).BuildKey(rec.data(), rec.size(), key.data());
    return key;
  }

  TTestTable Table;
  TTestOwner Owner;
  std::string Name;
  unsigned PageSize;
  std::unique_ptr<TIndexFile> File;
};

}  // namespace tarnix::testing
