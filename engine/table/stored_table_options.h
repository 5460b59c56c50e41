// The options a table's data file keeps beside its fields and indexes, copied into a new
// definition so that a table rebuilt from it keeps them. The password is not among them: only
// its digest is stored. Reads the file's header only; any thread that may read the table.
#pragma once

#include <string>

#include "engine/formats/data_file.h"
#include "engine/table/data_table.h"

namespace tarnix {

inline void CopyStoredOptions(const TDataFile& data, TTableCreateParams& params) {
  params.LocaleId = data.LocaleID();
  params.UserMajorVersion = data.UserMajorVersion();
  params.UserMinorVersion = data.UserMinorVersion();
  params.LastAutoIncValue = data.LastAutoIncValue();
  params.BlobBlockSize = data.BlobBlockSize();
  params.IndexPageSize = data.IndexPageSize();
  params.Description = std::string(data.Description());
}

}  // namespace tarnix
