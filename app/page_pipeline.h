// The lookup flow's text side, as one call per step so that the window and the command line
// run the same road: page bytes → markup → text → rows.
#pragma once

#include <string>
#include <string_view>

#include "app/acquisition_list.h"

namespace zkw {

// The markup of a page saved as a file: decoded (see page_decoding.h), then DocumentMarkup.
std::string MarkupOfPageBytes(std::string_view bytes);

// HtmlToText of the markup, then ParseAcquisitionList into Sink.
void ExtractAcquisitionList(std::string_view markup, RecordSink& sink);

}  // namespace zkw
