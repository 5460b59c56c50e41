// TPlanText: the lines of a statement's execution plan, and the building blocks its
// sections share.
//
// AddPlanLine word-wraps a text at Width characters: LF, CR and CR LF always break; a
// longer line breaks after its last blank, "," or "-" that fits (the blank itself is
// dropped), and a word longer than the width stays whole. An empty text adds an empty line.
// The plan's text is its lines joined by CR LF. A section opens with its title, a line of
// "-" as long as the title and an empty line.
//
// The statement owns the plan; its executors write into it while they run, and only when
// the caller asked for a plan. The session's thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

class TPlanText {
 public:
  static constexpr std::size_t Width = 80;

  void AddPlanLine(std::string_view text = {});
  void AddRule(char c) { Lines_.emplace_back(Width, c); }
  void AddSection(std::string_view title);
  // "The expression:", the expression's text, what is done with it, and an empty line.
  void AddExpression(std::string_view expression, std::string_view treatment);

  const std::vector<std::string>& Lines() const { return Lines_; }
  std::string Text() const;
  void Clear() { Lines_.clear(); }

 private:
  std::vector<std::string> Lines_;
};

// Names of the filter optimisation levels 0, 1 and 2.
std::string_view OptimizeLevelName(unsigned level);

}  // namespace tarnix
