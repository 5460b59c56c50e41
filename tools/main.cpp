// tarnix: inspects and maintains the tables of a database directory. Exit status 0 on
// success, 1 with the engine error's message on standard error, 2 on a usage error.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_error.h"
#include "tools/arguments.h"
#include "tools/commands.h"

using namespace tarnix::tool;

namespace {

int Dispatch(std::string_view command, const TCommandArgs& args) {
  if (command == "create") return RunCreate(args, std::cout);
  if (command == "info") return RunInfo(args, std::cout);
  if (command == "verify") return RunVerify(args, std::cout);
  if (command == "repair") return RunRepair(args, std::cout);
  if (command == "optimize") return RunOptimize(args, std::cout);
  if (command == "copy") return RunCopy(args, std::cout);
  if (command == "export") return RunExport(args, std::cout);
  if (command == "import") return RunImport(args, std::cin, std::cout, std::cerr);
  if (command == "append") return RunAppend(args, std::cin, std::cout);
  if (command == "dump") return RunDump(args, std::cout);
  if (command == "count") return RunCount(args, std::cout);
  if (command == "delete") return RunDelete(args, std::cout);
  if (command == "empty") return RunEmpty(args, std::cout);
  if (command == "drop") return RunDrop(args, std::cout);
  if (command == "rename") return RunRename(args, std::cout);
  if (command == "sql") return RunSql(args, std::cin, std::cout, std::cerr);
  throw EUsageError("unknown command '" + std::string(command) + "'");
}

// Messages may quote texts from files or arguments; the error stays one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    std::cerr << UsageText();
    return 2;
  }
  const TCommandArgs args(argv + 2, argv + argc);
  int status = 0;
  try {
    status = Dispatch(argv[1], args);
  } catch (const EUsageError& e) {
    std::cout.flush();
    std::cerr << "tarnix: " << e.what() << '\n' << UsageText();
    return 2;
  } catch (const tarnix::ETARNIXEngineError& e) {
    std::cout.flush();
    std::string text = e.what();
    // Damage is reported with where it was found, so that a report points at the fault.
    if (tarnix::IsCorruptionError(e.ErrorCode) && !e.ErrorMessage.empty()) {
      text += " (" + e.ErrorMessage + ")";
    }
    std::cerr << OneLine(text) << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << OneLine(e.what()) << '\n';
    return 1;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tarnix: cannot write the output\n";
    return 1;
  }
  return status;
}
