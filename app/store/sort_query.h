// SortQuery: QData until the query component is there: a dataset over the result of one
// single-table SELECT, run by the SQL layer's SELECT execution in the database the dataset
// finds by name (none: the default session's database of the working directory). Opening
// prepares and executes SQL; closing frees the statement, which deletes its result table.
//
// Owns its statement while open. The dataset's thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "components/tarnix/db_dataset.h"

namespace zkw {

class SortQuery : public tarnix::TTARNIXDBDataSet {
 public:
  SortQuery();
  ~SortQuery() override;

  const std::string& SQL() const { return SQL_; }
  // Closed only: one statement, as the only line.
  void SetSQL(std::string_view text);

 protected:
  tarnix::TDataCursor* CreateHandle() override;
  void DestroyHandle() override;

 private:
  struct Statement;
  std::string SQL_;
  std::unique_ptr<Statement> Statement_;
};

}  // namespace zkw
