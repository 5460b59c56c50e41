// The table of engine error codes: symbolic name, message text and, per placeholder of the
// message, the error-context item that fills it. Read-only data; any thread may call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"

namespace tarnix {

struct TErrorContext;

// Context items a message placeholder can be filled from.
enum class TErrorArg : std::uint8_t {
  aNone,
  aServer,
  aUser,
  aDatabase,
  aTable,
  aField,
  aIndex,
  aMessage,
  aProcedure,
  aEvent,
  aOSError,
  aLine,
  aColumn
};

struct TErrorEntry {
  TErrorCode Code;
  std::string_view Name;     // empty for the codes without a symbolic name
  std::string_view Message;  // "%s" takes a text item, "%u" a number item
  TErrorArg Args[4];         // in placeholder order, aNone after the last one
};

// Every entry, sorted by code.
std::span<const TErrorEntry> ErrorTable();
// The entry of a code, or nullptr for a code the engine does not know.
const TErrorEntry* FindErrorEntry(TErrorCode code);

// The message of a code with its placeholders filled from the context, cut to at most
// 254 bytes without splitting a character. Context texts are inserted as they are; a "%"
// inside them is not a placeholder.
std::string FormatErrorMessage(TErrorCode code, const TErrorContext& context);

inline constexpr std::size_t MaxErrorMessageLength = 254;

}  // namespace tarnix
