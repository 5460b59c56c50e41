// Opens arbitrary bytes as a data file and walks it the way a cursor would: verification,
// every field of the first slots through the typed readers and the text formatters, then,
// for a file that passed verification, a new record and a deleted one. Every failure must be an
// engine error; anything else (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/formats/data_file.h"
#include "engine/formats/field_text.h"
#include "engine/formats/field_values.h"
#include "engine/formats/record_image.h"
#include "fuzz/memory_input.h"
#include "tests/engine/plain_owner.h"

namespace {

using namespace tarnix;

void ReadField(const std::uint8_t* rec, const TFieldDesc& f) {
  char text[64];
  std::string_view s;
  bool b;
  std::int16_t i16;
  std::uint16_t u16;
  std::int32_t i32;
  std::int64_t i64;
  double d;
  std::uint32_t version;
  switch (f.DataType) {
    case dtString: {
      char wide[WideTextMax];
      if (f.SubType == stWideString) {
        GetFieldWideText(rec, f, wide);
      } else {
        GetFieldString(rec, f, s);
      }
      break;
    }
    case dtDate:
      if (GetFieldInteger(rec, f, i32)) FormatDate(i32, text);
      break;
    case dtTime:
      if (GetFieldInteger(rec, f, i32)) FormatTime(i32, text);
      break;
    case dtTimestamp:
      if (GetFieldFloat(rec, f, d)) FormatTimestamp(d, text);
      break;
    case dtBoolean:
      GetFieldBoolean(rec, f, b);
      break;
    case dtSmallInt:
      if (GetFieldSmallInt(rec, f, i16)) FormatInteger(i16, text);
      break;
    case dtWord:
      GetFieldWord(rec, f, u16);
      break;
    case dtInteger:
      GetFieldInteger(rec, f, i32);
      break;
    case dtLargeInt:
      if (GetFieldLargeInt(rec, f, i64)) FormatInteger(i64, text);
      break;
    case dtFloat:
      if (GetFieldFloat(rec, f, d)) FormatFloat(d, text);
      break;
    case dtBCD:
      if (GetFieldBcd(rec, f, i64)) FormatCurrency(i64, text);
      break;
    case dtBlob:
      GetFieldBlobRef(rec, f, i32, version);
      break;
    default:
      break;
  }
}

void Walk(TDataFile& file) {
  bool verified = true;
  try {
    file.VerifyHeader();
  } catch (const ETARNIXEngineError&) {
    verified = false;
  }
  const std::uint32_t slots = file.PageCount();
  std::vector<std::uint8_t> rec(file.RecordSize());
  for (std::uint32_t n = 1; n <= slots && n <= 16; ++n) {
    if (!file.ReadRecordSlot(nullptr, n, rec.data())) return;
    for (const TFieldDesc& f : file.FieldDescs()) ReadField(rec.data(), f);
    ReadField(rec.data(), RecordIDFieldDesc());
  }
  for (const TFieldDesc& f : file.FieldDescs()) {
    file.FindFieldDescByName(f.FieldName);
  }
  // An unverified header may claim slots far past the end of the file; appending there is
  // what the format asks for, but it would only measure the memory file's growth.
  if (!verified) return;
  std::fill(rec.begin(), rec.end(), 0);
  const std::uint32_t taken = file.TakeRecordSlot(nullptr, rec.data());
  if (taken != 0) file.FreeRecordSlot(nullptr, taken);
  if (slots > 0) file.FreeRecordSlot(nullptr, 1);
  file.FlushBuffers(false);
  file.WriteHeader(true);
  file.WriteFieldDescs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = "/fuzz/data_file_fuzz.dat";
  fuzz::PutMemoryFile(name, data, size);
  {
    testing::TPlainOwner table("Fuzz");
    TDataFile file(table);
    file.InMemory = true;
    file.FileName = name;
    try {
      file.OpenFile();
      Walk(file);
    } catch (const ETARNIXEngineError&) {
    }
  }
  TEngineFile(name, true).DeleteFile();
  return 0;
}
