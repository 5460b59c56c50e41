/*
 * Shortens a version by picking characters by position; with one-digit parts the dots fall on even
 * positions and drop out.
 */
#include "app/version_text.h"

#include <cstddef>

#include "app/Sub.h"

#ifndef ZKW_FILE_VERSION
#define ZKW_FILE_VERSION ""
#endif

namespace zkw {

std::string_view FileVersion() {
  return ZKW_FILE_VERSION;
}

std::string ShortVersion(std::string_view fileVersion) {
  if (fileVersion.empty()) return {};
  std::string result;
  std::size_t at = 0;
  // position counts characters from 1 while at counts bytes, so a character of several bytes is
  // copied whole.
  for (int position = 1; at < fileVersion.size(); ++position) {
    const std::size_t length = CharLength(fileVersion, at);
    if (position % 2 == 1 && position <= 7) result.append(fileVersion.substr(at, length));
    if (position == 1) result += '.';
    at += length;
  }
  return result;
}

std::string VersionText() {
  return ShortVersion(FileVersion());
}

}  // namespace zkw
