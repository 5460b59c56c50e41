// TFileRegistry: the process-wide registry of open engine files (physical and in-memory),
// owned by TDataEngine. Placeholder until the file layer lands.
#pragma once

namespace tarnix {

class TFileRegistry {
 public:
  // Closes and frees every registered file (physical files first, then memory files).
  void CloseAll() {}
};

}  // namespace tarnix
