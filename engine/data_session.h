// TDataSession: one engine session. Placeholder so that the engine's sessions list
// compiles; the session layer replaces it with the real class.
#pragma once

namespace tarnix {

class TDataSession {
 public:
  TDataSession() = default;
  virtual ~TDataSession() = default;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;
};

}  // namespace tarnix
