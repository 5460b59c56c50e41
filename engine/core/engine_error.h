// ETARNIXEngineError: the exception of every engine failure. It is thrown only by
// TDataEngine::RaiseError, which holds the error context steady while the exception copies
// it. The message is "TARNIX Engine Error # <code> <engine message>".
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/database_error.h"
#include "engine/core/error_codes.h"

namespace tarnix {

// The error context: what the last raised error was about. The exception carries a copy.
struct TErrorContext {
  TErrorCode ErrorCode = 0;
  std::int32_t OSErrorCode = 0;
  std::int32_t SocketErrorCode = 0;
  std::string ServerAddress;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string ErrorMessage;
  std::string ProcedureName;
  std::string EventName;
  std::uint32_t ErrorLine = 0;
  std::uint32_t ErrorColumn = 0;
};

class ETARNIXEngineError : public EDatabaseError, public TErrorContext {
 public:
  // Copies the process engine's current error context and message for code.
  explicit ETARNIXEngineError(TErrorCode code);
  // Takes the context and the engine message of context.ErrorCode as given.
  ETARNIXEngineError(const TErrorContext& context, const std::string& engineMessage);

  // The text "TARNIX Engine Error # %u %s" filled with code and engine message.
  static std::string FormatMessage(TErrorCode code, const std::string& engineMessage);

 private:
  struct TSnapshot;
  explicit ETARNIXEngineError(const TSnapshot& snapshot);
};

}  // namespace tarnix
