// Page text from page markup: the markup with its tags removed; line breaks, blanks and
// character entities stay as they are. Linear in the markup; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zkw {

// StripTags(Html, "<", ">"); the empty markup gives the empty text.
std::string HtmlToText(std::string_view html);

}  // namespace zkw
