/*
 * Keeps List through dataset components, with separate paths for writing and reading. Rows are
 * written through DList_: SetActive(true), then Begin, the field setters and Post or Cancel for
 * each row. They are read back through QData_, whose result reaches the grid by way of DS_ and
 * Rows_; CurrentText and RowHR read from Rows_ too. The two paths share only the stored table, so
 * opening one does not open the other.
 */
#include "app/store/component_list_store.h"

#include "components/dataset/typed_fields.h"
#include "components/tarnix/engine_component.h"
#include "components/tarnix/session_component.h"

namespace zkw {
namespace {

constexpr std::string_view kDesignSQL = "select * from List";

// String sizes of the display fields; HR is the only integer.
int FieldSize(std::string_view field) {
  if (field == kFieldMap) return 16;
  if (field == kFieldArea) return 12;
  if (field == kFieldKisetsu) return 24;
  if (field == kFieldJikan) return 6;
  if (field == kFieldHouhou) return 30;
  if (field == kFieldQName) return 20;
  return 0;
}

}  // namespace

ComponentListStore::ComponentListStore(const std::filesystem::path& dir) {
  tarnix::DefaultSession().SetPrivateDir(dir.string());
  DList_.SetTableName(kListTableName);
  DList_.AutoDisplayLabels = false;
  DList_.CopyOnAppend = false;
  QData_.AutoDisplayLabels = false;
  QData_.SetSQLText(kDesignSQL);
  QData_.SetMaxRowCount(-1);
  DeclareDisplayFields();
  DS_.SetDataSet(&QData_);
  Rows_.SetDataSource(&DS_);
  if (!DList_.Exists()) {
    // The record layout of List as shipped: HR first, QName last.
    tarnix::TFieldDefs& defs = DList_.FieldDefs();
    defs.Clear();
    defs.Add(std::string(kFieldHR), tarnix::ftInteger);
    for (std::string_view f :
         {kFieldMap, kFieldArea, kFieldKisetsu, kFieldJikan, kFieldHouhou, kFieldQName})
      defs.Add(std::string(f), tarnix::ftString, FieldSize(f));
    DList_.CreateTable();
  }
}

// Rows_ lets go of DS_ first, so closing the query no longer reaches the grid's rows.
ComponentListStore::~ComponentListStore() {
  Rows_.SetDataSource(nullptr);
  QData_.Close();
  DList_.Close();
}

// Gives QData_ one typed field per entry of kDisplayFields, hidden ones included. String sizes
// come from FieldSize, which the constructor also uses for List, so query and table agree:
// kFieldMap is 16 in both.
void ComponentListStore::DeclareDisplayFields() {
  for (const DisplayField& d : kDisplayFields) {
    tarnix::TField* field = nullptr;
    if (d.FieldName == kFieldHR)
      field = &QData_.AddField<tarnix::TIntegerField>(d.FieldName);
    else
      field = &QData_.AddField<tarnix::TStringField>(
          d.FieldName, static_cast<std::uint16_t>(FieldSize(d.FieldName)));
    field->SetDisplayLabel(d.Label);
    field->SetDisplayWidth(d.DisplayWidth);
    field->SetVisible(d.Visible);
    if (d.RightAligned) field->SetAlignment(tarnix::taRightJustify);
  }
}

void ComponentListStore::SetActive(bool active) {
  DList_.SetActive(active);
}

void ComponentListStore::EmptyTable() {
  DList_.EmptyTable();
}

std::int64_t ComponentListStore::RecordCount() {
  return DList_.Active() ? DList_.RecordCount() : 0;
}

void ComponentListStore::Begin() {
  DList_.Append();
}

void ComponentListStore::SetText(std::string_view field, std::string_view value) {
  // An empty view may carry no pointer at all; the field copies from it all the same.
  DList_.FieldByName(field).SetAsString(value.empty() ? std::string_view("") : value);
}

void ComponentListStore::SetInteger(std::string_view field, std::int32_t value) {
  DList_.FieldByName(field).SetAsInteger(value);
}

void ComponentListStore::Clear(std::string_view field) {
  DList_.FieldByName(field).Clear();
}

void ComponentListStore::Post() {
  DList_.Post();
}

void ComponentListStore::Cancel() {
  DList_.Cancel();
}

void ComponentListStore::Close() {
  QData_.Close();
}

void ComponentListStore::SetSQL(std::string_view text) {
  QData_.SetSQL({std::string(text)});
}

void ComponentListStore::Open() {
  QData_.Open();
}

std::string ComponentListStore::SQLText() {
  std::string text;
  // Lines are joined by a newline, with none at the end: "a" and "b" give a, newline, b.
  for (const std::string& line : QData_.SQL()) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string ComponentListStore::CurrentText(std::string_view field) {
  const tarnix::TField* f = Rows_.CurrentField(field);
  // A missing field and a null value both give the empty text, so callers cannot tell them apart.
  if (!f || f->IsNull()) return {};
  return f->AsString();
}

std::optional<std::int32_t> ComponentListStore::RowHR(int row) {
  const std::optional<std::string> text = Rows_.FieldText(row, kFieldHR);
  // No text means no HR; stoi is reached only with a value, and would throw on text that is not a
  // number.
  if (!text) return std::nullopt;
  return std::stoi(*text);
}

}  // namespace zkw
