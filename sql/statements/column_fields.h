// The field descriptor a column definition of CREATE TABLE or ALTER TABLE asks for (number
// 0: the table's preparation numbers it), and the key compression of an index clause.
// Plain functions; any thread.
#pragma once

#include "engine/formats/field_desc.h"
#include "engine/formats/index_desc.h"
#include "sql/parser/parse_results.h"

namespace tarnix {

TFieldDesc FieldFromColumn(const TColumnDefinition& column);
TKeyCompression KeyCompressionOf(const TIndexClause& clause);

}  // namespace tarnix
