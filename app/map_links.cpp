/*
 * Finds the wiki address for a map and area by a table lookup, or the message to show instead.
 * ResolveMapLink calls LookupMapLink, which takes the column from kPagedMaps and the row from
 * kAnchors, and then joins site, page and anchor. The page name goes through ICU to EUC-JP and is
 * percent-encoded byte by byte. A lookup that fails is an ordinary result code, while a failed
 * conversion is an exception.
 */
#include "app/map_links.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zkw {
namespace {

// The maps with pages, in the order names are compared; the column of each in kAnchors.
constexpr std::array<std::string_view, 6> kPagedMaps = {"密林", "砂漠", "沼地",
                                                        "雪山", "火山", "樹海"};

// Anchor per area and paged map; an empty anchor means the map has no such area.
struct AreaAnchors {
  std::string_view Area;
  // Position i belongs to kPagedMaps[i], so a change to the order or number of maps there has to
  // be made in every row here.
  std::array<std::string_view, 6> Anchors;
};
constexpr std::array<AreaAnchors, 11> kAnchors = {{
    {"BC", {"r4511cfb", "r4511cfb", "b82cc08a", "b82cc08a", "b82cc08a", "y7d3bad2"}},
    {"1", {"g22fdd90", "g22fdd90", "cb13f435", "cb13f435", "cb13f435", "v175b0c2"}},
    {"2", {"va53333e", "va53333e", "v39d94bb", "v39d94bb", "v39d94bb", "w938398c"}},
    {"3", {"qedccfd7", "qedccfd7", "h17a6751", "h17a6751", "h17a6751", "lcd86713"}},
    {"4", {"q4a3eef5", "q4a3eef5", "p2b3fb6c", "p2b3fb6c", "p2b3fb6c", "j8243839"}},
    {"5", {"d217f995", "d217f995", "tf2ce32d", "tf2ce32d", "tf2ce32d", "ddb181bc"}},
    {"6", {"a091a8e0", "a091a8e0", "cb4ec0b0", "cb4ec0b0", "cb4ec0b0", "l4b886d3"}},
    {"7", {"e6156b92", "e6156b92", "qdbdac7f", "qdbdac7f", "qdbdac7f", "m5c94229"}},
    {"8", {"w45accec", "w45accec", "xda8bace", "xda8bace", "xda8bace", "q71386ab"}},
    {"9", {"w5643e02", "w5643e02", "mab73eca", "", "r10c635f", ""}},
    {"10", {"k86de6ce", "k86de6ce", "", "", "l08a96da", ""}},
}};

// These maps have no column in kAnchors; LookupMapLink tests for them only after the paged maps.
constexpr std::string_view kHeldBackMap = "塔";
constexpr std::array<std::string_view, 2> kUncoveredMaps = {"森丘", "峡谷"};

// Gives the index into kAnchors, which is not a number parsed from the area: "BC" is row 0, and
// "01" matches nothing.
std::optional<std::size_t> AreaRow(std::string_view area) {
  for (std::size_t row = 0; row < kAnchors.size(); ++row)
    if (kAnchors[row].Area == area) return row;
  return std::nullopt;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::string ToEucJp(std::string_view utf8) {
  // ICU calls return at once when status already holds a failure, so the check after the
  // conversion also covers setting the callback.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("EUC-JP", &status));
  if (U_FAILURE(status)) throw std::runtime_error("EUC-JP converter unavailable");
  // A character without an EUC-JP form must fail, not become a substitute that links
  // somewhere else.
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  // ICU counts UTF-16 units, and an EUC-JP character takes at most 3 bytes, so 4 per unit plus 4
  // leaves room to spare: two kanji get 12 bytes and use 4. The resize below cuts the rest off.
  std::string bytes(static_cast<std::size_t>(text.length()) * 4 + 4, '\0');
  const std::int32_t length =
      ucnv_fromUChars(converter.get(), bytes.data(), static_cast<std::int32_t>(bytes.size()),
                      text.getBuffer(), text.length(), &status);
  if (U_FAILURE(status)) throw std::runtime_error("text has no EUC-JP form");
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string_view MapLinkMessage(MapLinkResult code) {
  switch (code) {
    case MapLinkResult::mlPageFound:
      return {};
    case MapLinkResult::mlUnknownMapOrArea:
      return kUnknownMapOrAreaMessage;
    case MapLinkResult::mlMapHeldBack:
      return kMapHeldBackMessage;
    case MapLinkResult::mlNoInformation:
      return kNoInformationMessage;
  }
  // Reached only by a value that is none of the enumerators, such as 3, which the enum's int type
  // can still hold.
  return kUnknownMapOrAreaMessage;
}

std::string PercentEncodeEucJp(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char byte : ToEucJp(utf8)) {
    // Plain char may be signed; without the cast a byte above 0x7F could turn negative and index
    // outside kHex. As unsigned, 0xCC gives 12 and 12, hence "%CC".
    const auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c)) {
      encoded += byte;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

std::string WikiPageOf(std::string_view map) {
  return std::string(kWikiPagePrefix) + PercentEncodeEucJp(map);
}

MapLink LookupMapLink(std::string_view map, std::string_view area) {
  for (std::size_t column = 0; column < kPagedMaps.size(); ++column) {
    if (kPagedMaps[column] != map) continue;
    const std::optional<std::size_t> row = AreaRow(area);
    // An empty result carries the default code mlUnknownMapOrArea. For "雪山" and "9", column 3 of
    // row 9 is empty and ends here, while "火山" and "9" finds "r10c635f".
    if (!row || kAnchors[*row].Anchors[column].empty()) return {};
    return {MapLinkResult::mlPageFound, WikiPageOf(map),
            std::string(kAnchors[*row].Anchors[column])};
  }
  // The area is not looked at here, so even an unknown one gives the held-back message. For the
  // uncovered maps below it decides between "no information" and "unknown".
  if (map == kHeldBackMap) return {MapLinkResult::mlMapHeldBack, {}, {}};
  for (const std::string_view uncovered : kUncoveredMaps)
    if (uncovered == map)
      return {AreaRow(area) ? MapLinkResult::mlNoInformation : MapLinkResult::mlUnknownMapOrArea,
              {},
              {}};
  return {};
}

MapLinkOutcome ResolveMapLink(std::string_view map, std::string_view area,
                              std::string_view wikiSite) {
  const MapLink link = LookupMapLink(map, area);
  // The message is a view of a constant with static lifetime, so the outcome may be kept after
  // this call.
  if (link.Code != MapLinkResult::mlPageFound) return {link.Code, {}, MapLinkMessage(link.Code)};
  return {link.Code, std::string(wikiSite) + link.Page + "#" + link.Anchor, {}};
}

}  // namespace zkw
