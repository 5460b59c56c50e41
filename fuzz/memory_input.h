// Fuzz input as a file: the decoders under test open engine files, so the bytes are put into
// a memory file first. Shared by the targets that feed whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/files/engine_file.h"

namespace tarnix::fuzz {

// Makes the memory file name hold exactly the given bytes, and closes it again.
inline void PutMemoryFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  TEngineFile file(name, true);
  file.CreateFile();
  if (size > 0) file.WriteBuffer(data, static_cast<std::uint32_t>(size));
  file.CloseFile();
}

// Stamps the current version and this engine's signature into a table file's header, so that
// the input reaches the decoding behind it instead of stopping at the header check.
inline void StampValidHeader(std::vector<std::uint8_t>& file) {
  if (file.size() < 25) return;
  file[8] = TDataEngine::CurrentTableVersion;
  std::memcpy(file.data() + 9, DataEngine().SignatureDigest().data(), 16);
}

}  // namespace tarnix::fuzz
