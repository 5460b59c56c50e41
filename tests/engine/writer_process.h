// Starts tests/engine/cursor_writer_helper as another process (posix_spawn): it appends or
// deletes the IDs first, first + step, ..., last of a table made like "Items", so that its
// changes reach the test only through the files, as another program's would. Also the spawn
// itself, for the other helper processes of the tests.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace tarnix::test {

// Starts args[0] with the arguments; its process id, -1 when it could not be started.
inline pid_t SpawnProcess(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

struct TWriterRun {
  const char* Mode;  // "append" or "delete"
  int First, Last, Step;
};

// The writer's process id, -1 when it could not be started.
inline pid_t StartWriter(const std::string& dir, const std::string& table, const TWriterRun& w) {
  const std::string path = std::string(TARNIX_BIN_DIR) + "/cursor_writer_helper";
  std::vector<std::string> args{path,
                                dir,
                                table,
                                w.Mode,
                                std::to_string(w.First),
                                std::to_string(w.Last),
                                std::to_string(w.Step)};
  return SpawnProcess(std::move(args));
}

// Waits for a writer; its exit status, -1 when it did not exit normally.
inline int WaitWriter(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline int RunWriter(const std::string& dir, const std::string& table, const TWriterRun& w) {
  return WaitWriter(StartWriter(dir, table, w));
}

}  // namespace tarnix::test
