// EAbort: the silent abort. An operation whose error event answers daAbort ends by throwing
// it; callers pass it on without a message, and the outermost layer swallows it.
#pragma once

#include <exception>

namespace tarnix {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace tarnix
