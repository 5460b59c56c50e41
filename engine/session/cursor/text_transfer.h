// What the cursor's export to and import from delimited text files (TDataCursor::ExportTable,
// ImportTable) take: the file's format (engine/formats/delimited_text.h) and the value
// forms (engine/formats/field_text_formats.h). Plain values; any thread may use its own.
#pragma once

#include <string>
#include <vector>

#include "engine/formats/delimited_text.h"

namespace tarnix {

struct TTextTransferOptions {
  TDelimitedFormat Format;  // delimiter and quote character
  // Export writes the column names as the first line. Import skips the first line, and
  // without Columns takes the columns from its names.
  bool WithHeaders = false;
  // Field names in file order; empty: every field of the table in its order.
  std::vector<std::string> Columns;
  // Pictures of engine/formats/date_pictures.h; empty: yyyy-mm-dd and hh:mm:ss.zzz.
  std::string DateFormat;
  std::string TimeFormat;
  // One character that stands for "." in Float, Currency and BCD values.
  std::string DecimalSeparator = ".";
};

}  // namespace tarnix
