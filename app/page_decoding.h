// Decoding a saved page to UTF-8, the way a browser picks the encoding of a file: by its
// byte-order mark, else by the charset its <meta> tag declares, else as UTF-8.
//
// Any charset the converter library knows is accepted (Shift_JIS, EUC-JP, ...); bytes that do
// not decode become substitution characters. A <meta> declaring UTF-16 in a page without a
// byte-order mark is read as UTF-8, since the page could not have been read that far
// otherwise. Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zkw {

// The charset a page declares in a <meta> tag (charset="…" or http-equiv Content-Type with
// content="…; charset=…") within its first 64 KiB; empty if none.
std::string DeclaredCharset(std::string_view bytes);

// The page as UTF-8, without a byte-order mark.
std::string DecodePage(std::string_view bytes);

}  // namespace zkw
