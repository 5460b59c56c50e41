/*
 * Strips tags through StripTags, which drops everything from an unclosed tag onward.
 */
#include "app/HtmlTxtCtrl.h"

#include "app/SubHTML.h"

namespace zkw {

std::string HtmlToText(std::string_view html) {
  return StripTags(html, "<", ">");
}

}  // namespace zkw
