/*
 * Joins the page steps into two stateless calls: the markup the first returns is what the second
 * takes.
 */
#include "app/page_pipeline.h"

#include "app/HtmlTxtCtrl.h"
#include "app/page_decoding.h"
#include "app/page_markup.h"

namespace zkw {

std::string MarkupOfPageBytes(std::string_view bytes) {
  return DocumentMarkup(DecodePage(bytes));
}

void ExtractAcquisitionList(std::string_view markup, RecordSink& sink) {
  ParseAcquisitionList(HtmlToText(markup), sink);
}

}  // namespace zkw
