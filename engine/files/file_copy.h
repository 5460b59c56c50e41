// Whole-file copies between engine files and to or from streams, used by backup, restore,
// repair and upgrade. A copy holds the I/O locks of both files while it runs.
//
// Compressed copy format (all integers little-endian):
//
//   Offset  Size  Field
//   0       16    marker   CompressedCopyMarker
//   16      1     level    zlib level 1..9 used for the pieces
//   17      ...   pieces   each: uint32 length n (1..131,056), then n bytes that inflate
//                          to 1..65,528 bytes of the file
//
// Pieces go through the engine's compression hooks (a zlib stream unless replaced), so a
// failure raises TARNIX_COMPRESS or TARNIX_UNCOMPRESS. A plain copy is the file's bytes
// unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

namespace tarnix {

class TEngineFile;

inline constexpr std::uint32_t CopyPieceSize = 65528;
inline constexpr std::array<std::uint8_t, 16> CompressedCopyMarker = {
    'T', 'A', 'R', 'N', 'I', 'X', 'Z', 'C', 'O', 'P', 'Y', 0x1A, 0x00, 0x01, 0xC3, 0x5A};

struct TCopyOptions {
  // 0: plain copy; 1..9: the zlib level of a compressed copy.
  int CompressionLevel = 0;
  // Progress is reported at 0, whenever it has grown by at least this many percent, and at
  // 100. A step below 1 counts as 1.
  int ProgressStep = 10;
  std::function<void(std::string_view fileName, int percent)> OnProgress;
};

// Copies all of source to dest (both open); dest is cut to what was written. With a level,
// dest receives the compressed format.
void CopyFile(TEngineFile& source, TEngineFile& dest, const TCopyOptions& options);
// Copies a compressed or plain source (told apart by the marker) to dest, inflated.
void RestoreFile(TEngineFile& source, TEngineFile& dest, const TCopyOptions& options);
// Expects source in the format that options names (compressed when a level is given).
void ExpandFile(TEngineFile& source, TEngineFile& dest, const TCopyOptions& options);
void CopyFileToStream(TEngineFile& source, std::ostream& stream, const TCopyOptions& options);
void CopyStreamToFile(std::istream& stream, TEngineFile& dest, const TCopyOptions& options);

}  // namespace tarnix
