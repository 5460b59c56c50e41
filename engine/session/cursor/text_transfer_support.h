// What the cursor's export and import share: checking the options, finding the columns,
// the value forms of the table's locale, and raising their errors. Used inside one
// operation on the cursor's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/formats/field_text_formats.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

class TTextTransfer {
 public:
  // code: TARNIX_EXPORTERROR or TARNIX_IMPORTERROR, raised with the table's name.
  TTextTransfer(const TDataCursor& cursor, const TTextTransferOptions& options, TErrorCode code);

  // The delimiter, quote and decimal separator (and for import the pictures) are usable.
  void CheckOptions(bool reading) const;
  // The fields named (options' Columns when names is null), in that order; every field
  // when none are named. TARNIX_INVALIDFIELDNAME for a name that is no field; when reading,
  // a field named twice is refused as well. line: a header line named them.
  std::vector<const TFieldDesc*> Columns(const std::vector<std::string>* names = nullptr,
                                         std::uint64_t line = 0) const;
  const TFieldTextFormats& Formats() const { return Formats_; }

  // The operation's error with "line N: " before message when line is not 0.
  [[noreturn]] void Raise(std::string_view message, std::uint64_t line = 0) const;
  // A value quoted for a message, cut so that the message stays short.
  static std::string Quoted(std::string_view value);
  // The engine message of an engine error (its text after "TARNIX Engine Error # N ").
  static std::string EngineMessage(const std::exception& error);

 private:
  const TDataCursor& Cursor_;
  const TTextTransferOptions& Options_;
  TErrorCode Code_;
  TFieldTextFormats Formats_;
};

}  // namespace tarnix
