// The work of the kill tests, shared by the writer that gets killed and the test that
// checks what it left: the tables, one unit of each kind of work (what must be all there or
// not at all after a crash), and the check of a table's rows against what the work can leave.
//
// Rows: ID 1, 2, 3 ... and the name "n" or "m" with the ID in six digits; a BLOB row's value
// is a pattern of a length and content derived from its ID.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix::crash {

inline constexpr int fID = 1, fName = 2, fNotes = 3;
inline constexpr int TransactionRows = 25;
inline constexpr int DirectoryRows = 10;
inline constexpr int ModifiedRows = 40;
inline constexpr int KeptNotes = 20;
inline constexpr int RefillRows = 30;
// Rows of a transaction larger than the small caches of that work: it writes units early.
inline constexpr int SpillRows = 1500;

enum class TWork { wkAppend, wkTransaction, wkDirectory, wkModify, wkBlobs, wkEmpty, wkSpill };

struct TWorkName {
  TWork Work;
  const char* Name;
};
inline constexpr TWorkName WorkNames[] = {
    {TWork::wkAppend, "append"},       {TWork::wkTransaction, "transaction"},
    {TWork::wkDirectory, "directory"}, {TWork::wkModify, "modify"},
    {TWork::wkBlobs, "blobs"},         {TWork::wkEmpty, "empty"},
    {TWork::wkSpill, "spill"}};

inline std::vector<std::string> TablesOf(TWork work) {
  if (work == TWork::wkDirectory) return {"Left", "Right"};
  if (work == TWork::wkBlobs) return {"Notes"};
  return {"Plain"};
}

inline TTableCreateParams TableFor(bool withNotes) {
  TTableCreateParams p;
  auto add = [&](std::string name, TDataType type, std::uint16_t size, TSubType sub) {
    TFieldDesc f;
    f.FieldName = std::move(name);
    f.DataType = type;
    f.SubType = sub;
    f.Size = size;
    p.Fields.push_back(f);
  };
  add("ID", dtInteger, 0, stNone);
  add("Name", dtString, 12, stNone);
  if (withNotes) add("Notes", dtBlob, 0, stMemo);
  TIndexDefinition primary;
  primary.Fields = {{fID, false}};
  primary.Unique = true;
  TIndexDefinition byName;
  byName.Name = "ByName";
  byName.Fields = {{fName, false}};
  p.Indexes = {primary, byName};
  return p;
}

inline std::string NameOf(char prefix, std::int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%06d", prefix, static_cast<int>(id));
  return text;
}

inline std::vector<std::uint8_t> NotesOf(std::int32_t id) {
  std::vector<std::uint8_t> v(200 + static_cast<std::size_t>(id) * 37 % 3000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(id * 13 + i);
  return v;
}

class TWorkload {
 public:
  TWorkload(TWork work, const std::string& path)
      : Work_(work), Db_(Session_.OpenDirectory("Db", path)) {
    if (work == TWork::wkSpill) {
      // A record cache of a few records: the transaction outgrows it many times over.
      DataEngine().SetMaxTableDataBufferSize(4096);
      DataEngine().SetMaxTransactionBufferSize(0);
    }
  }
  ~TWorkload() { Cursors_.clear(); }

  // Creates the work's tables, empty (modify: with its rows).
  void CreateTables() {
    for (const std::string& name : TablesOf(Work_)) {
      TDataCursor c(Db_);
      c.SetTableName(name);
      c.SetExclusive(true);
      c.CreateTable(TableFor(Work_ == TWork::wkBlobs));
      c.CloseCursor();
    }
    if (Work_ == TWork::wkModify) {
      for (std::int32_t id = 1; id <= ModifiedRows; ++id) Append(Cursor("Plain"), id, 'n');
    }
  }

  // One unit of the work, all of which or none of which a crash may leave.
  void RunUnit() {
    switch (Work_) {
      case TWork::wkAppend:
        Append(Cursor("Plain"), HighestID(Cursor("Plain")) + 1, 'n');
        break;
      case TWork::wkTransaction:
      case TWork::wkSpill: {
        TDataCursor& c = Cursor("Plain");
        const std::vector<std::string> tables{"Plain"};
        Db_.StartTransaction(&tables);
        const std::int32_t next = HighestID(c) + 1;
        const int rows = Work_ == TWork::wkSpill ? SpillRows : TransactionRows;
        for (int k = 0; k < rows; ++k) Append(c, next + k, 'n');
        Db_.Commit();
        break;
      }
      case TWork::wkDirectory: {
        TDataCursor& left = Cursor("Left");
        TDataCursor& right = Cursor("Right");
        const std::vector<std::string> tables{"Left", "Right"};
        Db_.StartTransaction(&tables);
        const std::int32_t next = HighestID(left) + 1;
        for (int k = 0; k < DirectoryRows; ++k) {
          Append(left, next + k, 'n');
          Append(right, next + k, 'n');
        }
        Db_.Commit();
        break;
      }
      case TWork::wkModify: {
        TDataCursor& c = Cursor("Plain");
        std::vector<std::uint8_t> r(c.GetRecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
          const std::int32_t id = IDOf(c, r);
          const char next = NameAt(c, r) == NameOf('n', id) ? 'm' : 'n';
          const std::string name = NameOf(next, id);
          c.SetField(fName, r.data(), name.c_str());
          c.ModifyRecord(r.data(), true, false, true);
        }
        break;
      }
      case TWork::wkBlobs: {
        TDataCursor& c = Cursor("Notes");
        const std::int32_t id = HighestID(c) + 1;
        std::vector<std::uint8_t> r(c.GetRecordSize());
        c.InitRecord(r.data());
        c.SetField(fID, r.data(), &id);
        const std::string name = NameOf('n', id);
        c.SetField(fName, r.data(), name.c_str());
        c.OpenBlob(fNotes, r.data());
        c.WriteBlob(fNotes, 0, NotesOf(id));
        c.AppendRecord(r.data(), false);
        // A kill between the append and the delete leaves one more: the next unit catches up.
        while (c.GetRecordCount() > KeptNotes) {
          c.SetToBegin();
          if (c.GetNextRecord(r.data()) != TARNIX_NONE) break;
          c.DeleteRecord(r.data(), false);
        }
        break;
      }
      case TWork::wkEmpty: {
        // What the lookup program does at each Run: empty exclusively, refill shared.
        Cursors_.clear();
        {
          TDataCursor c(Db_);
          c.SetTableName("Plain");
          c.SetExclusive(true);
          c.OpenCursor();
          c.EmptyTable();
          c.CloseCursor();
        }
        TDataCursor& c = Cursor("Plain");
        for (std::int32_t id = 1; id <= RefillRows; ++id) Append(c, id, 'n');
        Cursors_.clear();
        break;
      }
    }
  }

  // What is wrong with the rows of the work's tables, or "" when they are what some number
  // of whole units leaves.
  std::string Check() {
    std::vector<std::int32_t> counts;
    for (const std::string& table : TablesOf(Work_)) {
      TDataCursor& c = Cursor(table);
      c.Refresh();
      std::vector<std::uint8_t> r(c.GetRecordSize());
      std::int32_t expected = 0;
      std::int32_t count = 0;
      c.SetToBegin();
      while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
        const std::int32_t id = IDOf(c, r);
        if (expected == 0) expected = id;
        if (id != expected) return table + ": ID " + std::to_string(id) + " after a gap";
        const std::string name = NameAt(c, r);
        const bool modified = Work_ == TWork::wkModify && name == NameOf('m', id);
        if (name != NameOf('n', id) && !modified) return table + ": name " + name;
        if (Work_ == TWork::wkBlobs) {
          if (!c.OpenBlob(fNotes, r.data())) return table + ": value unreadable";
          std::vector<std::uint8_t> value(c.GetBlobSize(fNotes));
          c.ReadBlob(fNotes, 0, value);
          c.CloseBlob(fNotes);
          if (value != NotesOf(id)) return table + ": wrong value of " + std::to_string(id);
        }
        ++expected;
        ++count;
      }
      if (static_cast<std::uint32_t>(count) != c.GetTableRecordCount()) {
        return table + ": " + std::to_string(count) + " rows, header counts " +
               std::to_string(c.GetTableRecordCount());
      }
      counts.push_back(count);
    }
    const std::int32_t n = counts.front();
    switch (Work_) {
      case TWork::wkTransaction:
        if (n % TransactionRows != 0) return "a partial transaction: " + std::to_string(n);
        break;
      case TWork::wkSpill:
        if (n % SpillRows != 0) return "a partial transaction: " + std::to_string(n);
        break;
      case TWork::wkDirectory:
        if (counts[0] != counts[1] || n % DirectoryRows != 0) {
          return "a partial directory transaction: " + std::to_string(counts[0]) + " and " +
                 std::to_string(counts[1]);
        }
        break;
      case TWork::wkModify:
        if (n != ModifiedRows) return "rows lost or added: " + std::to_string(n);
        break;
      case TWork::wkBlobs:
        if (n > KeptNotes + 1) return "deleted rows back: " + std::to_string(n);
        break;
      case TWork::wkEmpty:
        if (n > RefillRows) return "rows of two runs: " + std::to_string(n);
        break;
      case TWork::wkAppend:
        break;
    }
    return "";
  }

  void Close() { Cursors_.clear(); }

 private:
  TDataCursor& Cursor(const std::string& table) {
    for (auto& [name, cursor] : Cursors_) {
      if (name == table) return *cursor;
    }
    auto cursor = std::make_unique<TDataCursor>(Db_);
    cursor->SetTableName(table);
    cursor->OpenCursor();
    Cursors_.emplace_back(table, std::move(cursor));
    return *Cursors_.back().second;
  }

  static std::int32_t IDOf(TDataCursor& c, const std::vector<std::uint8_t>& r) {
    bool blank = true;
    std::int32_t id = 0;
    c.GetField(fID, r.data(), blank, &id);
    return blank ? 0 : id;
  }

  static std::string NameAt(TDataCursor& c, const std::vector<std::uint8_t>& r) {
    bool blank = true;
    char name[32] = {};
    c.GetField(fName, r.data(), blank, name);
    return blank ? std::string() : std::string(name);
  }

  static std::int32_t HighestID(TDataCursor& c) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.SetToEnd();
    return c.GetPriorRecord(r.data()) == TARNIX_NONE ? IDOf(c, r) : 0;
  }

  static void Append(TDataCursor& c, std::int32_t id, char prefix) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.InitRecord(r.data());
    c.SetField(fID, r.data(), &id);
    const std::string name = NameOf(prefix, id);
    c.SetField(fName, r.data(), name.c_str());
    c.AppendRecord(r.data(), false);
  }

  TWork Work_;
  TDataSession Session_;
  TDataDirectory& Db_;
  std::vector<std::pair<std::string, std::unique_ptr<TDataCursor>>> Cursors_;
};

}  // namespace tarnix::crash
