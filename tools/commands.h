// The tool's commands. Each takes the words after the command name, parses them (usage
// errors raise EUsageError), does its work through the engine (engine failures raise
// ETARNIXEngineError) and writes its answer to out; the return value is the exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tarnix::tool {

using TCommandArgs = std::vector<std::string>;

int RunCreate(const TCommandArgs& args, std::ostream& out);
int RunInfo(const TCommandArgs& args, std::ostream& out);
int RunVerify(const TCommandArgs& args, std::ostream& out);
int RunRepair(const TCommandArgs& args, std::ostream& out);
int RunOptimize(const TCommandArgs& args, std::ostream& out);
int RunCopy(const TCommandArgs& args, std::ostream& out);
int RunExport(const TCommandArgs& args, std::ostream& out);
// Warnings on err.
int RunImport(const TCommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int RunAppend(const TCommandArgs& args, std::istream& in, std::ostream& out);
int RunDump(const TCommandArgs& args, std::ostream& out);
int RunCount(const TCommandArgs& args, std::ostream& out);
int RunDelete(const TCommandArgs& args, std::ostream& out);
int RunEmpty(const TCommandArgs& args, std::ostream& out);
int RunDrop(const TCommandArgs& args, std::ostream& out);
int RunRename(const TCommandArgs& args, std::ostream& out);
// Statements' rows and status on out, messages on err.
int RunSql(const TCommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err);

// The usage text printed with a usage error.
const char* UsageText();

}  // namespace tarnix::tool
