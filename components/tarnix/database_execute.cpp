// TTARNIXDatabase::Execute: SQL text run in the database through a query component.
#include "components/tarnix/database_component.h"
#include "components/tarnix/query_component.h"
#include "components/tarnix/session_component.h"

namespace tarnix {

// A query passed in is closed and keeps the new database, session and SQL text afterwards; a
// temporary one is freed on return, even by an exception.
std::uint32_t TTARNIXDatabase::Execute(std::string_view sql, const TTARNIXParams* params,
                                       TTARNIXQuery* query) {
  std::unique_ptr<TTARNIXQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TTARNIXQuery>();
    query = own.get();
  }
  query->Close();
  query->SetDatabaseName(DatabaseName());
  query->SetSessionName(Session().SessionName());
  query->SetSQLText(sql);
  if (params != nullptr) {
    for (std::size_t i = 0; i < params->Count(); ++i) {
      const TTARNIXParam& given = params->Items(i);
      // Given parameters the SQL lacks are skipped, and query parameters without a given match are
      // left untouched.
      if (TTARNIXParam* param = query->Params().FindParam(given.Name)) {
        param->DataType = given.DataType;
        param->SetValue(given.Value());
      }
    }
  }
  query->ExecSQL();
  // Read before the temporary query is closed.
  const std::uint32_t rows = query->RowsAffected();
  // A temporary query's result has no reader.
  if (own) own->Close();
  return rows;
}

}  // namespace tarnix
