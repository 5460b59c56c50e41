/*
 * Builds a plan as a list of finished lines. AddPlanLine does the splitting and wrapping, and the
 * sections and expressions are put together from it. Text joins the lines at the end, with no line
 * break after the last one.
 */
#include "sql/statements/plan_text.h"

namespace tarnix {

namespace {

bool IsBreakChar(char c) {
  return c == ' ' || c == ',' || c == '-';
}

}  // namespace

// Each pass handles one piece between line breaks. A text that ends in a break therefore adds a
// final empty line.
void TPlanText::AddPlanLine(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find_first_of("\r\n", start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    while (line.size() > Width) {
      // The last break that leaves at most Width characters, else the first one after.
      // A blank right after Width characters goes, so it breaks there too.
      std::size_t cut = line[Width] == ' ' ? Width : std::string_view::npos;
      for (std::size_t i = Width; cut == std::string_view::npos && i-- > 0;) {
        if (IsBreakChar(line[i])) {
          cut = i;
          break;
        }
      }
      if (cut == std::string_view::npos) {
        for (std::size_t i = Width; i < line.size(); ++i) {
          if (IsBreakChar(line[i])) {
            cut = i;
            break;
          }
        }
      }
      // Without a break, or with one as the very last character, nothing would be left to wrap, so
      // the line stays whole.
      if (cut == std::string_view::npos || cut + 1 == line.size()) break;
      // A lone blank at the front is dropped without adding an empty line.
      if (cut > 0 || line[cut] != ' ')
        Lines_.emplace_back(line.substr(0, line[cut] == ' ' ? cut : cut + 1));
      line.remove_prefix(cut + 1);
    }
    Lines_.emplace_back(line);
    if (end == std::string_view::npos) break;
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break.
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

void TPlanText::AddSection(std::string_view title) {
  AddPlanLine(title);
  Lines_.emplace_back(title.size(), '-');
  AddPlanLine();
}

void TPlanText::AddExpression(std::string_view expression, std::string_view treatment) {
  AddPlanLine("The expression:");
  AddPlanLine(expression);
  AddPlanLine(treatment);
  AddPlanLine();
}

std::string TPlanText::Text() const {
  std::string text;
  for (std::size_t i = 0; i < Lines_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += Lines_[i];
  }
  return text;
}

std::string_view OptimizeLevelName(unsigned level) {
  switch (level) {
    case 2:
      return "OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    // Level 0 and values above 2 share this name.
    default:
      return "UN-OPTIMIZED";
  }
}

}  // namespace tarnix
