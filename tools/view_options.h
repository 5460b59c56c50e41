// The view options that dump and count share: --index NAME or --natural for the order, and
// --from KEY / --to KEY for a range of the index. KEY lists values of the index's leading
// fields separated by commas, each value in its cell form (a comma inside a value cannot be
// given); fewer values than key fields give a partial key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "tools/arguments.h"

namespace tarnix::tool {

// Chooses the cursor's order and range from the parsed options; a range in natural order
// and a value that does not convert are usage errors, an unknown index an engine error.
void ApplyViewOptions(TDataCursor& cursor, const TArguments& a);

}  // namespace tarnix::tool
