// Shared by the cursor tests: a database in a fresh directory with one session, the small
// table "Items" (ID, Name, Grade, Code) with a primary index on ID and secondary indexes,
// and helpers that append, read and scan records through cursors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/little_endian.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {

inline constexpr int fID = 1, fName = 2, fGrade = 3, fCode = 4;

inline TFieldDesc MakeField(std::string name, TDataType type, std::uint16_t size = 0,
                            TSubType sub = stNone) {
  TFieldDesc f;
  f.FieldName = std::move(name);
  f.DataType = type;
  f.SubType = sub;
  f.Size = size;
  return f;
}

inline TIndexDefinition MakeIndex(std::string name, std::vector<std::int16_t> fields,
                                  bool unique = false, bool caseInsensitive = false) {
  TIndexDefinition def;
  def.Name = std::move(name);
  for (std::int16_t f : fields) def.Fields.push_back({f, false});
  def.Unique = unique;
  def.CaseInsensitive = caseInsensitive;
  return def;
}

// Items: ID Integer, Name String(20), Grade Integer, Code String(8). Primary on ID;
// "ByName" on Name, "ByGrade" on Grade then Name, "ByCode" unique on Code.
inline TTableCreateParams ItemsTable() {
  TTableCreateParams p;
  p.Fields = {MakeField("ID", dtInteger), MakeField("Name", dtString, 20),
              MakeField("Grade", dtInteger), MakeField("Code", dtString, 8)};
  p.Indexes = {MakeIndex("", {fID}, true), MakeIndex("ByName", {fName}),
               MakeIndex("ByGrade", {fGrade, fName}), MakeIndex("ByCode", {fCode}, true)};
  return p;
}

struct TItem {
  std::int32_t ID = 0;
  std::string Name;
  std::int32_t Grade = 0;
  std::string Code;  // empty: "c" and the ID (blank keys of a unique index collide)
};

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override { Db_ = &Session_.OpenDirectory("Db", Dir_.Path()); }

  void CreateTable(const TTableCreateParams& params, const std::string& name = "Items") {
    TDataCursor c(*Db_);
    c.SetTableName(name);
    c.SetExclusive(true);
    c.CreateTable(params);
    c.CloseCursor();
  }

  std::unique_ptr<TDataCursor> Open(const std::string& name = "Items", bool exclusive = false,
                                    bool readOnly = false, TDataDirectory* db = nullptr) {
    auto c = std::make_unique<TDataCursor>(db != nullptr ? *db : *Db_);
    c->SetTableName(name);
    c->SetExclusive(exclusive);
    c->SetReadOnly(readOnly);
    c->OpenCursor();
    return c;
  }

  static std::vector<std::uint8_t> Record(TDataCursor& c) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.InitRecord(r.data());
    return r;
  }

  static void Fill(TDataCursor& c, std::vector<std::uint8_t>& r, const TItem& item) {
    c.SetField(fID, r.data(), &item.ID);
    c.SetField(fName, r.data(), item.Name.c_str());
    c.SetField(fGrade, r.data(), &item.Grade);
    const std::string code = item.Code.empty() ? "c" + std::to_string(item.ID) : item.Code;
    c.SetField(fCode, r.data(), code.c_str());
  }

  static void Append(TDataCursor& c, const TItem& item) {
    std::vector<std::uint8_t> r = Record(c);
    Fill(c, r, item);
    c.AppendRecord(r.data());
  }

  static std::int32_t IntField(TDataCursor& c, const std::vector<std::uint8_t>& r, int field) {
    bool blank = true;
    std::int32_t v = 0;
    c.GetField(field, r.data(), blank, &v);
    return blank ? -1 : v;
  }

  static std::string TextField(TDataCursor& c, const std::vector<std::uint8_t>& r, int field) {
    const TFieldDesc& f = c.GetFieldDef(field);
    std::vector<char> v(f.PhysicalSize + 1, 0);
    bool blank = true;
    c.GetField(field, r.data(), blank, v.data());
    return blank ? std::string("<blank>") : std::string(v.data());
  }

  // The IDs of the view from the beginning (forward) or the end (backward).
  static std::vector<std::int32_t> Scan(TDataCursor& c, bool forward = true) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    if (forward) {
      c.SetToBegin();
      while (c.GetNextRecord(r.data()) == TARNIX_NONE) ids.push_back(IntField(c, r, fID));
    } else {
      c.SetToEnd();
      while (c.GetPriorRecord(r.data()) == TARNIX_NONE)
        ids.insert(ids.begin(), IntField(c, r, fID));
    }
    return ids;
  }

  // The ID of the current record, -1 without one.
  static std::int32_t CurrentID(TDataCursor& c) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    if (c.GetCurRecord(r.data()) != TARNIX_NONE) return -1;
    return IntField(c, r, fID);
  }

  TTempDir Dir_;
  TDataSession Session_;
  TDataDirectory* Db_ = nullptr;
};

}  // namespace tarnix::test
