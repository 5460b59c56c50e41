// ComponentListStore: List and QData_ through the component layer, as the main window's
// definition has them: the table DList ("List", no database or session name: the default
// session's database of the working directory), the query QData with its display fields,
// the data source DS, and the grid's rows read through a data link on DS.
//
// List is created at start with its seven fields when it is missing. Owns the components;
// window thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/list_data.h"
#include "components/dataset/data_source.h"
#include "components/grid/data_link_rows.h"
#include "components/tarnix/query_component.h"
#include "components/tarnix/table_component.h"

namespace zkw {

class ComponentListStore : public ListData {
 public:
  // Dir: the working directory (the session's private directory for the sort results).
  explicit ComponentListStore(const std::filesystem::path& dir);
  ~ComponentListStore() override;
  ComponentListStore(const ComponentListStore&) = delete;
  ComponentListStore& operator=(const ComponentListStore&) = delete;

  // ListTable
  void SetActive(bool active) override;
  void EmptyTable() override;
  std::int64_t RecordCount() override;
  void Begin() override;
  void SetText(std::string_view field, std::string_view value) override;
  void SetInteger(std::string_view field, std::int32_t value) override;
  void Clear(std::string_view field) override;
  void Post() override;
  void Cancel() override;

  // ListQuery
  void Close() override;
  void SetSQL(std::string_view text) override;
  void Open() override;

  // ListData
  tarnix::TGridRows& GridRows() override { return Rows_; }
  std::string CurrentText(std::string_view field) override;
  std::optional<std::int32_t> RowHR(int row) override;
  std::string SQLText() override;
  bool QueryOpen() override { return QData_.Active(); }

  tarnix::TTARNIXTable& ListTableComponent() { return DList_; }
  tarnix::TDataSet& Query() { return QData_; }
  std::uint64_t RowsRead() const { return Rows_.RowsRead(); }

 private:
  void DeclareDisplayFields();

  tarnix::TTARNIXTable DList_;
  tarnix::TTARNIXQuery QData_;
  tarnix::TDataSource DS_;
  tarnix::TDataLinkRows Rows_;
};

}  // namespace zkw
