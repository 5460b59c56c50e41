// What an action raised as an engine error, for tests that check the code or the context of
// a failure without a try block each.
#pragma once

#include <functional>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"

namespace tarnix::test {

// The code of the engine error that action raises; TARNIX_NONE when it returns.
inline TErrorCode CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETARNIXEngineError& error) {
    return error.ErrorCode;
  }
  return TARNIX_NONE;
}

// The engine error that action raises; one with an empty context when it returns.
inline ETARNIXEngineError Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETARNIXEngineError& error) {
    return error;
  }
  return ETARNIXEngineError(TErrorContext{}, "");
}

}  // namespace tarnix::test
