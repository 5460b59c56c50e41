// A full structural check of one table, read under the table's read lock so that writers
// of other processes wait until it is done:
//   - the header checks of the data, index and BLOB files;
//   - the record slots: the record count, unique RecordIDs, and the free-slot chain covering
//     exactly the free slots;
//   - every index: its tree (page types, links, key order, parent keys and branch counts)
//     and its leaf entries being exactly the keys of the live records;
//   - the index pages: each in exactly one tree or on the free chain;
//   - the BLOB file: every value's chain whole (links, version, length) and the free chain,
//     together covering each block exactly once.
// Problems are collected as lines of text; an engine error that stops one part of the
// check becomes a problem of that part (followed, indented by two spaces, by what the error
// says it found wrong and where) and the check goes on with the next.
// Progress, when given, hears the percentage done after each part of the check; answering
// false stops the check after that part (what was found so far is returned).
// Shared by the tool's verify command and the cursor's maintenance operations.
// Requires: the table object open (shared or exclusive). One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/table/data_table.h"

namespace tarnix {

using TVerifyProgress = std::function<bool(unsigned percent)>;

std::vector<std::string> VerifyTable(TDataTable& table, const TVerifyProgress& progress = {});

// The units of file that can be read: those the file holds and those only the cache holds
// yet, at most the header's count. A damaged header may claim far more; what walks the
// units sizes its marks by this.
std::uint32_t ReadableUnits(TBufferedFile& file);

}  // namespace tarnix
