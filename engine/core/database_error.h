// EDatabaseError: the base of every error the database layers raise, an exception that
// carries a message. The component layer raises it with its own fixed texts; the engine
// raises its subclass ETARNIXEngineError.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnix {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tarnix
