// The checks a definition passes before a table is made from it (created, or rebuilt by an
// alter): its fields prepared for the new files, and its limits. Raises through the engine
// with `tableName`; pure otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/formats/field_rules.h"
#include "engine/table/data_table.h"

namespace tarnix {

inline void CheckNewTable(TTableCreateParams& params, std::string_view tableName) {
  PrepareNewTableFields(params.Fields, tableName);
  CheckNewTableLimits({.IndexPageSize = params.IndexPageSize,
                       .SecondaryIndexCount = static_cast<std::uint32_t>(
                           params.Indexes.empty() ? 0 : params.Indexes.size() - 1),
                       .BlobBlockSize = params.BlobBlockSize,
                       .Encrypted = !params.Password.empty(),
                       .Password = params.Password,
                       .LocaleID = params.LocaleId},
                      tableName);
}

}  // namespace tarnix
