// Tag removal: cuts every span from an open mark to the next close mark out of a text.
//
// The marks are found case-insensitively; a pass count fixed in advance from the number of open
// marks bounds the work, which gives the fixed quirks of this removal: an open mark without a
// later close mark drops the rest of the text, and a tag holding a second open mark uses up two
// passes, so the text after the last tag is dropped («x<a<b>y» gives «x»). Runs in time linear
// in the text. Pure function, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zkw {

inline constexpr std::string_view kBadTagMessage = "タグ不正エラー";

// Never throws: marks that contain one another, an empty text or an empty open mark give the
// empty text.
std::string StripTags(std::string_view text, std::string_view open, std::string_view close);

}  // namespace zkw
