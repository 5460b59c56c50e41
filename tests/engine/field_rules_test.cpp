/*
 * Exercises the rules that a new table definition has to pass. PrepareNewTableFields works in
 * place on the field vector: it trims names, corrects sizes and scales, and assigns numbers and
 * offsets, while CheckNewTableLimits looks at the settings of the table as a whole. The failing
 * cases are compared with the error that Raised hands back, and an ErrorCode of 0 stands for a
 * definition that was accepted.
 */
#include "engine/formats/field_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "tests/engine/field_builder.h"
#include "tests/engine/raised_error.h"

namespace tarnix {
namespace {

using test::Field;
using test::Raised;

TEST(NewTableFields, CompletesAValidDefinition) {
  // The input is untidy on purpose. The blanks around HR are trimmed, the size 9 and scale 3 of an
  // integer come back as 0, and the GUID field gets size 38, the length of its text with braces.
  std::vector<TFieldDesc> f = {Field("  HR ", dtInteger, stNone, 9),
                               Field("Map", dtString, stNone, 16), Field("Id", dtString, stGUID, 0),
                               Field("Price", dtBCD), Field("Note", dtBlob, stMemo)};
  f[0].Scale = 3;
  f[3].Scale = 2;
  f[3].DefaultValue = "1.25";
  f[4].Compression = 9;
  f[2].DefaultValue = "current_guid";
  PrepareNewTableFields(f, "List");
  EXPECT_EQ(f[0].FieldName, "HR");
  EXPECT_EQ(f[0].Size, 0);
  EXPECT_EQ(f[0].Scale, 0);
  EXPECT_EQ(f[2].Size, 38);
  EXPECT_EQ(f[3].Scale, 2);
  EXPECT_EQ(f[3].PhysicalScale, 2);
  const std::int16_t numbers[] = {1, 2, 3, 4, 5};
  // The first field starts at 25, where the hidden record hash ends. An integer takes 5 bytes (25
  // to 30), a string its size plus 2 (30 + 18 = 48, then 48 + 40 = 88 for the GUID) and a BCD 35
  // (88 to 123).
  const std::uint16_t offsets[] = {25, 30, 48, 88, 123};
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].FieldNumber, numbers[i]);
    EXPECT_EQ(f[i].Offset, offsets[i]) << f[i].FieldName;
  }
}

TEST(NewTableFields, FieldErrorsNameTheField) {
  struct Case {
    const char* what;
    // Receives the list HR, Map, Note, so the indexes 0, 1 and 2 in the cases mean the integer,
    // the string and the memo BLOB.
    std::function<void(std::vector<TFieldDesc>&)> change;
    TErrorCode code;
    // The name as the error reports it, after trimming: " hr" is reported as "hr" and a name of
    // blanks as an empty text. For a duplicate it is the later field that is named.
    std::string field;
  } cases[] = {
      {"empty name", [](auto& f) { f[1].FieldName = "   "; }, TARNIX_INVALIDFIELDNAME, ""},
      {"digit first", [](auto& f) { f[1].FieldName = "1st"; }, TARNIX_INVALIDFIELDNAME, "1st"},
      {"hidden name", [](auto& f) { f[1].FieldName = "recordid"; }, TARNIX_INVALIDFIELDNAME,
       "recordid"},
      {"hidden name 2", [](auto& f) { f[1].FieldName = "RecordHash"; }, TARNIX_INVALIDFIELDNAME,
       "RecordHash"},
      {"duplicate name", [](auto& f) { f[1].FieldName = "HR"; }, TARNIX_INVALIDFIELDNAME, "HR"},
      {"duplicate after trim and case", [](auto& f) { f[1].FieldName = " hr"; },
       TARNIX_INVALIDFIELDNAME, "hr"},
      {"duplicate number", [](auto& f) { f[1].FieldNumber = 1; }, TARNIX_INVALIDFLDTYPE, "Map"},
      {"number not its position", [](auto& f) { f[0].FieldNumber = 2; }, TARNIX_INVALIDFLDTYPE,
       "HR"},
      {"type 0", [](auto& f) { f[1].DataType = dtNone; }, TARNIX_INVALIDFLDTYPE, "Map"},
      {"unknown type", [](auto& f) { f[1].DataType = 13; }, TARNIX_INVALIDFLDTYPE, "Map"},
      {"unknown sub-type", [](auto& f) { f[0].SubType = stMemo; }, TARNIX_INVALIDFLDTYPE, "HR"},
      {"string size 0", [](auto& f) { f[1].Size = 0; }, TARNIX_INVALIDFLDTYPE, "Map"},
      {"string size 513", [](auto& f) { f[1].Size = 513; }, TARNIX_INVALIDFLDTYPE, "Map"},
      {"wide size 257",
       [](auto& f) {
         // The sub-type lowers the size limit: 257 is refused for a wide string, while
         // TableSizeLimits accepts plain strings of 512.
         f[1].SubType = stWideString;
         f[1].Size = 257;
       },
       TARNIX_INVALIDFLDTYPE, "Map"},
      {"bytes size 0",
       [](auto& f) {
         f[1].DataType = dtBytes;
         f[1].Size = 0;
       },
       TARNIX_INVALIDFLDTYPE, "Map"},
      {"compression on integer", [](auto& f) { f[0].Compression = 1; }, TARNIX_INVALIDFLDTYPE,
       "HR"},
      {"compression 10", [](auto& f) { f[2].Compression = 10; }, TARNIX_INVALIDFLDTYPE, "Note"},
      {"BCD scale 33",
       [](auto& f) {
         // The type has to change as well, because a scale on an integer is reset to 0 and not
         // refused.
         f[0].DataType = dtBCD;
         f[0].Scale = 33;
       },
       TARNIX_INVALIDFLDTYPE, "HR"},
      {"integer default", [](auto& f) { f[0].DefaultValue = "abc"; }, TARNIX_INVALIDVCHKSTRUCT,
       "HR"},
      {"integer maximum", [](auto& f) { f[0].MaxValue = "2147483648"; }, TARNIX_INVALIDVCHKSTRUCT,
       "HR"},
      {"date word on integer", [](auto& f) { f[0].DefaultValue = "CURRENT_DATE"; },
       TARNIX_INVALIDVCHKSTRUCT, "HR"},
      {"date word as minimum",
       [](auto& f) {
         // CURRENT_DATE is a valid default for a date, so the error here comes from using the word
         // as a limit.
         f[0].DataType = dtDate;
         f[0].MinValue = "CURRENT_DATE";
       },
       TARNIX_INVALIDVCHKSTRUCT, "HR"},
      {"BLOB default", [](auto& f) { f[2].DefaultValue = "x"; }, TARNIX_INVALIDVCHKSTRUCT, "Note"},
      {"default over 100 bytes", [](auto& f) { f[1].DefaultValue = std::string(101, 'a'); },
       TARNIX_INVALIDVCHKSTRUCT, "Map"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, since both the change and PrepareNewTableFields modify the list.
    std::vector<TFieldDesc> f = {Field("HR", dtInteger), Field("Map", dtString, stNone, 16),
                                 Field("Note", dtBlob, stMemo)};
    c.change(f);
    auto e = Raised([&] { PrepareNewTableFields(f, "List"); });
    EXPECT_EQ(e.ErrorCode, c.code) << c.what;
    EXPECT_EQ(e.FieldName, c.field) << c.what;
    EXPECT_EQ(e.TableName, "List") << c.what;
  }
}

TEST(NewTableFields, DefaultWordsByType) {
  struct Case {
    TDataType type;
    TSubType sub;
    const char* text;
    bool ok;
  } cases[] = {
      {dtDate, stNone, "current_date", true},      {dtDate, stNone, "CURRENT_TIME", false},
      {dtTime, stNone, "CURRENT_TIME", true},      {dtTimestamp, stNone, "CURRENT_TIMESTAMP", true},
      {dtTimestamp, stNone, "CURRENT_DATE", true}, {dtTimestamp, stNone, "Current_Time", true},
      {dtString, stGUID, "CURRENT_GUID", true},    {dtString, stGUID, "abc", false},
      {dtString, stNone, "CURRENT_GUID", true},  // an ordinary text for a plain string
      {dtDate, stNone, "2010-01-01", true},        {dtDate, stNone, "2010-02-30", false},
  };
  for (const auto& c : cases) {
    // A string needs a size above 0 to get as far as the default check, and 38 also suits the GUID
    // sub-type. The other types take no size.
    std::vector<TFieldDesc> f = {Field("A", c.type, c.sub, c.type == dtString ? 38 : 0)};
    f[0].DefaultValue = c.text;
    auto e = Raised([&] { PrepareNewTableFields(f, "T"); });
    EXPECT_EQ(e.ErrorCode, c.ok ? 0 : TARNIX_INVALIDVCHKSTRUCT) << int(c.type) << " " << c.text;
  }
}

TEST(NewTableFields, TableSizeLimits) {
  // The running number keeps the names distinct; otherwise the duplicate name error could hide the
  // limit under test.
  auto many = [](std::size_t n, TDataType type, TSubType sub, std::uint16_t size) {
    std::vector<TFieldDesc> f;
    for (std::size_t i = 0; i < n; ++i)
      f.push_back(Field("F" + std::to_string(i), type, sub, size));
    return f;
  };
  // Pairs such as 1024 and 1025 fields, or 128 and 129 BLOBs, sit on both sides of a limit. With
  // 127 strings the record ends at 25 + 127 * 514 = 65303, which still fits.
  struct Case {
    std::vector<TFieldDesc> fields;
    TErrorCode code;
  } cases[] = {
      {{}, TARNIX_FLDLIMIT},
      {many(1025, dtInteger, stNone, 0), TARNIX_FLDLIMIT},
      {many(1024, dtInteger, stNone, 0), 0},
      {many(129, dtBlob, stNone, 0), TARNIX_BLOBLIMIT},
      {many(128, dtBlob, stNone, 0), 0},
      {many(128, dtString, stNone, 512), TARNIX_RECTOOBIG},  // 25 + 128 * 514 > 65534
      {many(127, dtString, stNone, 512), 0},
  };
  // Not const, because PrepareNewTableFields writes numbers and offsets into the fields of the
  // case.
  for (auto& c : cases) {
    auto e = Raised([&] { PrepareNewTableFields(c.fields, "T"); });
    EXPECT_EQ(e.ErrorCode, c.code) << c.fields.size();
  }
}

TEST(NewTableLimits, PagesBlobsPasswordsLocales) {
  auto limits = [](std::uint32_t page, std::uint32_t secondary, std::uint32_t block, bool encrypted,
                   std::string_view password, std::uint32_t locale) {
    TNewTableLimits l;
    l.IndexPageSize = page;
    l.SecondaryIndexCount = secondary;
    l.BlobBlockSize = block;
    l.Encrypted = encrypted;
    l.Password = password;
    l.LocaleID = locale;
    return l;
  };
  // The named string keeps the text alive for the whole test, whether Password copies it or just
  // refers to it.
  const std::string longPassword(129, 'p');
  // The second case passes with page size 1024, 30 secondary indexes and block size 64; 1023, 31
  // and 63 are each refused. Block size 65536 comes with a missing password and has to give the
  // password error, whereas 65537 gives the BLOB one.
  struct Case {
    TNewTableLimits limits;
    TErrorCode code;
  } cases[] = {
      {limits(4096, 0, 512, false, "", 0), 0},
      {limits(1024, 30, 64, false, "", 0), 0},
      {limits(1023, 0, 512, false, "", 0), TARNIX_INDEXLIMIT},
      {limits(16385, 0, 512, false, "", 0), TARNIX_INDEXLIMIT},
      {limits(16384, 31, 512, false, "", 0), TARNIX_INDEXLIMIT},
      {limits(4096, 0, 63, false, "", 0), TARNIX_BLOBLIMIT},
      {limits(4096, 0, 65537, false, "", 0), TARNIX_BLOBLIMIT},
      {limits(4096, 0, 65536, true, "", 0), TARNIX_INVALIDPASSWORD},
      {limits(4096, 0, 512, true, "x", 0), 0},
      {limits(4096, 0, 512, true, longPassword, 0), TARNIX_INVALIDPASSWORD},
      {limits(4096, 0, 512, false, "", 0x7FFFFFFF), TARNIX_CANNOTLOADLDDRV},
  };
  for (auto& c : cases) {
    auto e = Raised([&] { CheckNewTableLimits(c.limits, "T"); });
    EXPECT_EQ(e.ErrorCode, c.code) << c.limits.IndexPageSize << " " << c.limits.BlobBlockSize;
    // An accepted case raises nothing, so it has no table name to compare.
    if (c.code != 0) {
      EXPECT_EQ(e.TableName, "T");
    }
  }
}

}  // namespace
}  // namespace tarnix
