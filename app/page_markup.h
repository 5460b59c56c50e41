// The markup of a displayed page: what the browser control hands the lookup flow, built here
// from an HTML document so the command line and the window read pages the same way.
//
// The document is parsed as a browser would and the document element's inner markup is
// written back: elements as <TAG attr="value">…</TAG> with upper-case tag names, void elements
// without an end tag, comments as <!--…-->, the text of SCRIPT and STYLE as it stands, other
// text with &, <, > and U+00A0 written as entities. Like the browser's own serialiser, it drops
// whitespace-only text next to block-level elements and writes CR LF before every block-level
// element that follows other content, so each table cell ends up on a line of its own.
// Pure function, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zkw {

// Markup (UTF-8) of an HTML document given in UTF-8; invalid sequences become U+FFFD.
// Never fails: any byte string is a document.
std::string DocumentMarkup(std::string_view html);

}  // namespace zkw
