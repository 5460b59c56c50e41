/*
 * Builds the engine exception, which keeps its own copy of the error context, so a later raise
 * does not alter one already caught. The constructor taking only a code goes through TSnapshot to
 * read context and message together.
 */
#include "engine/core/engine_error.h"

#include "engine/core/data_engine.h"

namespace tarnix {

std::string ETARNIXEngineError::FormatMessage(TErrorCode code, const std::string& engineMessage) {
  return "TARNIX Engine Error # " + std::to_string(code) + " " + engineMessage;
}

struct ETARNIXEngineError::TSnapshot {
  TErrorContext Context;
  std::string Message;

  explicit TSnapshot(TErrorCode code) {
    Context = DataEngine().ErrorSnapshot(code, Message);
    // The engine's context still names the last raised code, which may differ from the one asked
    // for.
    Context.ErrorCode = code;
  }
};

ETARNIXEngineError::ETARNIXEngineError(TErrorCode code) : ETARNIXEngineError(TSnapshot(code)) {}

ETARNIXEngineError::ETARNIXEngineError(const TSnapshot& snapshot)
    : ETARNIXEngineError(snapshot.Context, snapshot.Message) {}

ETARNIXEngineError::ETARNIXEngineError(const TErrorContext& context,
                                       const std::string& engineMessage)
    : EDatabaseError(FormatMessage(context.ErrorCode, engineMessage)), TErrorContext(context) {}

}  // namespace tarnix
