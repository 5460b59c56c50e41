// The map link table: pages built from the map names, anchors per area, the held-back and
// uncovered maps, the exact comparisons and the address or message a double-click leads to.
#include "app/map_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace zkw {
namespace {

TEST(WikiPageTest, PagesOfTheSixMaps) {
  struct Case {
    std::string Map, Page;
  } cases[] = {
      {"密林", "/index.php?%CC%A9%CE%D3"}, {"砂漠", "/index.php?%BA%BD%C7%F9"},
      {"沼地", "/index.php?%BE%C2%C3%CF"}, {"雪山", "/index.php?%C0%E3%BB%B3"},
      {"火山", "/index.php?%B2%D0%BB%B3"}, {"樹海", "/index.php?%BC%F9%B3%A4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WikiPageOf(c.Map), c.Page) << c.Map;
    EXPECT_EQ(LookupMapLink(c.Map, "BC").Page, c.Page) << c.Map;
  }
}

TEST(WikiPageTest, PercentEncoding) {
  EXPECT_EQ(PercentEncodeEucJp("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(PercentEncodeEucJp("a b/#%"), "a%20b%2F%23%25");
  EXPECT_EQ(PercentEncodeEucJp("ｱ"), "%8E%B1");  // half-width kana: two bytes in EUC-JP
  EXPECT_EQ(PercentEncodeEucJp(""), "");
  EXPECT_THROW(PercentEncodeEucJp("😀"), std::runtime_error);  // no EUC-JP form
}

MapLink Found(std::string map, std::string anchor) {
  return {MapLinkResult::mlPageFound, WikiPageOf(map), std::move(anchor)};
}
MapLink Code(MapLinkResult code) {
  return {code, {}, {}};
}

TEST(LookupMapLinkTest, Cases) {
  using enum MapLinkResult;
  struct Case {
    std::string Map, Area;
    MapLink Link;
  } cases[] = {
      // a corner of every paged map's column
      {"密林", "BC", Found("密林", "r4511cfb")},
      {"密林", "10", Found("密林", "k86de6ce")},
      {"砂漠", "7", Found("砂漠", "e6156b92")},
      {"沼地", "1", Found("沼地", "cb13f435")},
      {"沼地", "9", Found("沼地", "mab73eca")},
      {"雪山", "8", Found("雪山", "xda8bace")},
      {"火山", "9", Found("火山", "r10c635f")},
      {"火山", "10", Found("火山", "l08a96da")},
      {"樹海", "BC", Found("樹海", "y7d3bad2")},
      {"樹海", "8", Found("樹海", "q71386ab")},
      // the combinations without a page
      {"雪山", "9", Code(mlUnknownMapOrArea)},
      {"雪山", "10", Code(mlUnknownMapOrArea)},
      {"沼地", "10", Code(mlUnknownMapOrArea)},
      {"樹海", "9", Code(mlUnknownMapOrArea)},
      {"樹海", "10", Code(mlUnknownMapOrArea)},
      {"密林", "11", Code(mlUnknownMapOrArea)},
      {"密林", "0", Code(mlUnknownMapOrArea)},
      {"密林", "", Code(mlUnknownMapOrArea)},
      {"火山", "bc", Code(mlUnknownMapOrArea)},
      {"砂漠", "01", Code(mlUnknownMapOrArea)},
      {"砂漠", " 1", Code(mlUnknownMapOrArea)},
      {" 密林", "BC", Code(mlUnknownMapOrArea)},
      {"密林 ", "BC", Code(mlUnknownMapOrArea)},
      // held back, uncovered and unknown maps
      {"塔", "", Code(mlMapHeldBack)},
      {"塔", "BC", Code(mlMapHeldBack)},
      {"塔", "99", Code(mlMapHeldBack)},
      {"森丘", "3", Code(mlNoInformation)},
      {"森丘", "BC", Code(mlNoInformation)},
      {"峡谷", "10", Code(mlNoInformation)},
      {"森丘", "11", Code(mlUnknownMapOrArea)},
      {"峡谷", "", Code(mlUnknownMapOrArea)},
      {"", "", Code(mlUnknownMapOrArea)},
      {"", "BC", Code(mlUnknownMapOrArea)},
      {"城", "1", Code(mlUnknownMapOrArea)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LookupMapLink(c.Map, c.Area), c.Link) << "«" << c.Map << "» «" << c.Area << "»";
}

// Pairs of maps that share their anchors, area by area, and the number of combinations that
// have a page: a slip in one cell of the table breaks one of these.
TEST(LookupMapLinkTest, TableShape) {
  const std::vector<std::string> areas = {"BC", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  const std::vector<std::string> maps = {"密林", "砂漠", "沼地", "雪山", "火山", "樹海"};
  int found = 0;
  std::vector<std::string> anchors;
  for (const std::string& area : areas) {
    EXPECT_EQ(LookupMapLink("密林", area).Anchor, LookupMapLink("砂漠", area).Anchor) << area;
    if (area != "9" && area != "10") {
      EXPECT_EQ(LookupMapLink("沼地", area).Anchor, LookupMapLink("雪山", area).Anchor) << area;
      EXPECT_EQ(LookupMapLink("沼地", area).Anchor, LookupMapLink("火山", area).Anchor) << area;
    }
    for (const std::string& map : maps) {
      const MapLink link = LookupMapLink(map, area);
      if (link.Code != MapLinkResult::mlPageFound) continue;
      ++found;
      EXPECT_EQ(link.Anchor.size(), 8u) << map << " " << area;
      anchors.push_back(link.Anchor);
    }
  }
  EXPECT_EQ(found, 61);
  // 密林/砂漠 share 11 anchors, 沼地/雪山/火山 share 9; the rest are distinct.
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  EXPECT_EQ(anchors.size(), 11u + 9u + 1u + 2u + 9u);
}

TEST(ResolveMapLinkTest, AddressOrMessage) {
  using enum MapLinkResult;
  EXPECT_EQ(ResolveMapLink("密林", "BC"),
            (MapLinkOutcome{
                mlPageFound, std::string(kWikiSite) + "/index.php?%CC%A9%CE%D3#r4511cfb", {}}));
  EXPECT_EQ(ResolveMapLink("雪山", "9"),
            (MapLinkOutcome{mlUnknownMapOrArea, {}, "マップ名かエリアがないか正しくありません"}));
  EXPECT_EQ(ResolveMapLink("塔", ""),
            (MapLinkOutcome{mlMapHeldBack, {}, "塔は攻略サイトに1と2があるので保留"}));
  EXPECT_EQ(ResolveMapLink("森丘", "3"),
            (MapLinkOutcome{mlNoInformation, {}, "攻略サイトに情報なし。今は知らない"}));
  EXPECT_EQ(MapLinkMessage(mlPageFound), "");
}

}  // namespace
}  // namespace zkw
