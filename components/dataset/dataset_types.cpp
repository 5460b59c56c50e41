/*
 * Turns field types into names and fills message patterns with arguments.
 */
#include "components/dataset/dataset_types.h"

namespace tarnix {

const char* FieldTypeText(TFieldType type) {
  // Indexed by the enum value, so the order must match TFieldType; values past the end give
  // "Unknown".
  static constexpr const char* names[] = {
      "Unknown",  "String", "Smallint",  "Integer", "Word",      "Boolean",    "Float",
      "Currency", "BCD",    "Date",      "Time",    "DateTime",  "Bytes",      "VarBytes",
      "AutoInc",  "Blob",   "Memo",      "Graphic", "FixedChar", "WideString", "Largeint",
      "ADT",      "Array",  "Reference", "DataSet", "Guid"};
  return type < std::size(names) ? names[type] : "Unknown";
}

std::string FormatText(const char* pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A "%s" without an argument left vanishes from the text, and surplus arguments are ignored.
      if (arg != args.end()) out.append(*arg++);
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace tarnix
