// The map link table: from a row's map name and area to a page and anchor of the strategy
// wiki, or to the message that says why there is none.
//
// Names and areas compare exactly (case-sensitive, no trimming). The page of a map is
// "/index.php?" followed by the map's name in EUC-JP, percent-encoded with upper-case hex
// digits. Nothing here shows anything: the window navigates to the address or shows the
// message. Pure functions over constant tables, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zkw {

// The wiki's site (scheme and host) that the pages are on; the host is a placeholder.
inline constexpr std::string_view kWikiSite = "http://wiki.dolganes.example";
inline constexpr std::string_view kWikiPagePrefix = "/index.php?";
inline constexpr std::string_view kBlankPage = "about:blank";

enum class MapLinkResult : int {
  mlPageFound = 0,
  mlUnknownMapOrArea = 1,
  mlMapHeldBack = 2,
  mlNoInformation = 4,
};

inline constexpr std::string_view kUnknownMapOrAreaMessage =
    "マップ名かエリアがないか正しくありません";
inline constexpr std::string_view kMapHeldBackMessage = "塔は攻略サイトに1と2があるので保留";
inline constexpr std::string_view kNoInformationMessage = "攻略サイトに情報なし。今は知らない";

// The message of a code; empty for mlPageFound.
std::string_view MapLinkMessage(MapLinkResult code);

// Every byte of the EUC-JP form of Utf8 as %XX, except ASCII letters, digits and "-._~".
// Throws std::runtime_error when the text has no EUC-JP form.
std::string PercentEncodeEucJp(std::string_view utf8);

// "/index.php?" + PercentEncodeEucJp(Map).
std::string WikiPageOf(std::string_view map);

struct MapLink {
  MapLinkResult Code = MapLinkResult::mlUnknownMapOrArea;
  std::string Page;    // set for mlPageFound
  std::string Anchor;  // set for mlPageFound

  bool operator==(const MapLink&) const = default;
};

MapLink LookupMapLink(std::string_view map, std::string_view area);

// What a double-click on a row leads to: the address to show in the map window (code
// mlPageFound) or the message to show instead.
struct MapLinkOutcome {
  MapLinkResult Code = MapLinkResult::mlUnknownMapOrArea;
  std::string Address;       // the wiki site + page + "#" + anchor, for mlPageFound
  std::string_view Message;  // for the other codes

  bool operator==(const MapLinkOutcome&) const = default;
};

MapLinkOutcome ResolveMapLink(std::string_view map, std::string_view area,
                              std::string_view wikiSite = kWikiSite);

}  // namespace zkw
