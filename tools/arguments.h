// Command-line arguments of one tool command: positional words and "--name [value]"
// options checked against the command's option list. Anything the list does not allow, a
// missing value, a repeated single option or a wrong number of positional words raises
// EUsageError, which the tool reports with exit status 2.
// Plain values; any thread may use its own.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::tool {

class EUsageError : public std::runtime_error {
 public:
  explicit EUsageError(const std::string& message) : std::runtime_error(message) {}
};

struct TOptionDef {
  std::string_view Name;  // without the leading "--"
  bool TakesValue = false;
  bool Repeatable = false;
};

struct TCommandDef {
  std::size_t MinPositional = 0;
  std::size_t MaxPositional = 0;  // SIZE_MAX: no limit
  std::span<const TOptionDef> Options;
};

class TArguments {
 public:
  std::vector<std::string> Positional;

  bool Has(std::string_view name) const { return Options_.count(std::string(name)) != 0; }
  // The option's value; the fallback when it was not given.
  std::string Value(std::string_view name, std::string_view fallback = {}) const;
  // Every value of a repeatable option, in the order given.
  const std::vector<std::string>& Values(std::string_view name) const;

 private:
  friend TArguments ParseArguments(std::span<const std::string>, const TCommandDef&);
  std::map<std::string, std::vector<std::string>, std::less<>> Options_;
};

// "--name value" and "--name=value" both work; a lone "-" is a positional word (standard
// input) and "--" ends the options.
TArguments ParseArguments(std::span<const std::string> args, const TCommandDef& command);

// A decimal number without sign within min..max, else EUsageError naming the option.
std::uint32_t ParseUnsignedOption(std::string_view option, std::string_view text, std::uint32_t min,
                                  std::uint32_t max);

}  // namespace tarnix::tool
