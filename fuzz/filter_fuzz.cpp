// Expression filters on a real table from arbitrary bytes: build, activate and count, and
// check the index answers against a record-by-record evaluation of the same text. Engine
// errors are the expected outcome of bad text; a crash, a sanitizer report, a hang or a
// count that differs between the two ways is a fault.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/filters/expression_filter.h"

namespace {

using namespace tarnix;

TFieldDesc Field(const char* name, TDataType type, std::uint16_t size = 0) {
  TFieldDesc f;
  f.FieldName = name;
  f.DataType = type;
  f.Size = size;
  return f;
}

TIndexDefinition Index(const char* name, std::int16_t field, bool descending = false,
                       bool caseInsensitive = false) {
  TIndexDefinition d;
  d.Name = name;
  d.Fields = {{field, descending}};
  d.CaseInsensitive = caseInsensitive;
  return d;
}

// The table's folder, removed at exit after the session (made later) has closed its files.
struct TFolder {
  TFolder() {
    char pattern[] = "/tmp/tarnix_filter_fuzz_XXXXXX";
    Path = mkdtemp(pattern);
  }
  ~TFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  std::string Path;
};

// T: ID, Name, Grade, Price, Active, Born, Code; blanks here and there; indexes ascending,
// descending and case-insensitive.
TDataCursor& Table() {
  static TFolder folder;
  static TDataSession session;
  static TDataDirectory* db = [] {
    TDataDirectory& d = session.OpenDirectory("Fuzz", folder.Path);
    TTableCreateParams p;
    p.Fields = {Field("ID", dtInteger),    Field("Name", dtString, 12), Field("Grade", dtSmallInt),
                Field("Price", dtFloat),   Field("Active", dtBoolean),  Field("Born", dtDate),
                Field("Code", dtString, 6)};
    TIndexDefinition primary = Index("", 1);
    primary.Unique = true;
    p.Indexes = {primary,
                 Index("ByName", 2),
                 Index("ByGrade", 3, true),
                 Index("ByPrice", 4),
                 Index("ByActive", 5),
                 Index("ByBorn", 6),
                 Index("ByCode", 7, false, true)};
    p.IndexPageSize = 1024;
    TDataCursor c(d);
    c.SetTableName("T");
    c.SetExclusive(true);
    c.CreateTable(p);
    std::vector<std::uint8_t> r(c.GetRecordSize());
    for (std::int32_t id = 1; id <= 300; ++id) {
      c.InitRecord(r.data());
      c.SetField(1, r.data(), &id);
      const std::string name = std::string(id % 3 ? "ab" : "AB") + std::to_string(id % 17);
      c.SetField(2, r.data(), id % 11 ? name.c_str() : nullptr);
      const std::int16_t grade = static_cast<std::int16_t>(id % 9 - 4);
      c.SetField(3, r.data(), id % 13 ? &grade : nullptr);
      const double price = (id % 23) * 0.5 - 3;
      c.SetField(4, r.data(), &price);
      const std::uint16_t active = id % 2;
      c.SetField(5, r.data(), id % 7 ? &active : nullptr);
      const std::int32_t born = 734000 + id % 40;
      c.SetField(6, r.data(), id % 5 ? &born : nullptr);
      const std::string code = (id % 2 ? "x" : "X") + std::to_string(id);
      c.SetField(7, r.data(), code.c_str());
      c.AppendRecord(r.data());
    }
    return &d;
  }();
  static TDataCursor cursor(*db);
  if (!cursor.IsOpen()) {
    cursor.SetTableName("T");
    cursor.OpenCursor();
  }
  return cursor;
}

// The same expression with the indexes out of the picture.
class TRecordByRecord final : public TFilterExpression {
 public:
  explicit TRecordByRecord(std::unique_ptr<TFilterExpression> inner) : Inner_(std::move(inner)) {}
  bool ReferencesFields() const override { return Inner_->ReferencesFields(); }
  bool Evaluate(TDataCursor& cursor, const std::uint8_t* record) override {
    return Inner_->Evaluate(cursor, record);
  }

 private:
  std::unique_ptr<TFilterExpression> Inner_;
};

bool Changing(std::string_view text) {
  // Values that differ from one evaluation to the next cannot be compared across two runs.
  std::string upper(text);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return upper.find("RAND") != std::string::npos || upper.find("CURRENT") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the options and the order, the rest is the text.
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool partial = (mode & 1) != 0, caseInsensitive = (mode & 2) != 0;
  static constexpr const char* Orders[] = {"", "ByGrade", "ByName", "ByCode"};
  TDataCursor& c = Table();
  try {
    c.SetIndexName(Orders[(mode >> 2) & 3]);
    TFilter* indexed = AddExprFilter(c, text, partial, caseInsensitive);
    c.ActivateFilter(indexed);
    const std::uint32_t count = c.GetRecordCount();
    c.DropFilter(indexed);
    TFilter* plain = c.AddExprFilter(std::make_unique<TRecordByRecord>(
        BuildFilterExpression(c, text, partial, caseInsensitive)));
    c.ActivateFilter(plain);
    const std::uint32_t expected = c.GetRecordCount();
    c.DropFilter(plain);
    if (count != expected && !Changing(text)) std::abort();
  } catch (const ETARNIXEngineError&) {
    c.DropFilter();
  }
  return 0;
}
