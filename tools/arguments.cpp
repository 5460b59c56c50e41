/*
 * Sorts the words of one command into positional words and a map from option name to the values
 * given, which the lookups then read. The parser walks the words once, left to right, and compares
 * the positional count only after the walk, so a bad option is reported before a wrong count.
 * Values stay text until a command asks for a number.
 */
#include "tools/arguments.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace tarnix::tool {

std::string TArguments::Value(std::string_view name, std::string_view fallback) const {
  auto it = Options_.find(name);
  if (it == Options_.end() || it->second.empty()) return std::string(fallback);
  // A flag, or an option given as "--name=", yields its empty string here, not the fallback.
  return it->second.back();
}

const std::vector<std::string>& TArguments::Values(std::string_view name) const {
  // Static, so the reference returned for an absent option stays valid; a found list belongs to
  // this object and must not outlive it.
  static const std::vector<std::string> none;
  auto it = Options_.find(name);
  return it == Options_.end() ? none : it->second;
}

TArguments ParseArguments(std::span<const std::string> args, const TCommandDef& command) {
  TArguments result;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      result.Positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] != '-') throw EUsageError("unknown option '" + arg + "'");
    std::string_view body = std::string_view(arg).substr(2);
    std::string_view name = body;
    std::optional<std::string> inlineValue;
    // The first '=' splits: "--index=a=b" gives the name "index" and the value "a=b".
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      inlineValue = std::string(body.substr(eq + 1));
    }
    const TOptionDef* option = nullptr;
    for (const TOptionDef& candidate : command.Options) {
      if (candidate.Name == name) option = &candidate;
    }
    if (option == nullptr) throw EUsageError("unknown option '--" + std::string(name) + "'");
    std::vector<std::string>& values = result.Options_[std::string(name)];
    if (!option->Repeatable && !values.empty()) {
      throw EUsageError("option '--" + std::string(name) + "' given twice");
    }
    if (!option->TakesValue) {
      if (inlineValue) throw EUsageError("option '--" + std::string(name) + "' takes no value");
      // This empty entry is what makes a second use of the flag fail the repeat check above.
      values.emplace_back();
      continue;
    }
    if (inlineValue) {
      values.push_back(*inlineValue);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like: "--to --x" gives "to" the value "--x".
      values.push_back(args[++i]);
    } else {
      throw EUsageError("option '--" + std::string(name) + "' needs a value");
    }
  }
  if (result.Positional.size() < command.MinPositional) throw EUsageError("missing arguments");
  if (result.Positional.size() > command.MaxPositional) {
    throw EUsageError("unexpected argument '" + result.Positional[command.MaxPositional] + "'");
  }
  return result;
}

std::uint32_t ParseUnsignedOption(std::string_view option, std::string_view text, std::uint32_t min,
                                  std::uint32_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // Trailing text such as "12x" leaves ptr short of end; 4294967296 fits the 64-bit value and then
  // exceeds max, so the cast below loses nothing.
  if (text.empty() || error != std::errc() || ptr != end || value < min || value > max) {
    throw EUsageError("option '--" + std::string(option) + "' needs a number from " +
                      std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                      std::string(text) + "'");
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tarnix::tool
