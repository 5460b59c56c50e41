// Text forms of a table's definition, as `tarnix info` prints them: one line per field and
// per index. Stateless.
#pragma once

#include <string>

#include "engine/formats/data_file.h"
#include "engine/formats/field_desc.h"
#include "engine/formats/index_desc.h"

namespace tarnix::tool {

// "NAME TYPE size=S offset=O" and the field's rules ("required", "default=...", ...).
std::string DescribeField(const TFieldDesc& field);
// "NAME fields=A,B desc" and the index's flags; the primary index is named "Primary" when
// it has no name of its own.
std::string DescribeIndex(const TIndexDesc& index, unsigned slot, const TDataFile& data);
// A LastUpdated day count as "yyyy-mm-dd hh:mm:ss.zzz" (the number itself when it has none).
std::string DayCountText(double dayCount);

}  // namespace tarnix::tool
