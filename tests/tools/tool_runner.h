// Runs the built tarnix program for the command tests: a temporary database directory, and
// one run with given arguments and standard input, answering the exit status and both
// outputs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tarnix::tool::test {

// Status keeps -1 when the program could not be started, could not be waited for or was ended by a
// signal, so it differs from the exit statuses 0 to 255.
struct TRunResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline std::string ToolPath() {
  return std::string(TARNIX_BIN_DIR) + "/tarnix";
}

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the text is written out before Start
// spawns the process that reads it.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class TToolDir {
 public:
  TToolDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/tarnix_tool_XXXXXX";
    Root_ = mkdtemp(pattern);
    std::filesystem::create_directory(Db());
  }
  ~TToolDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Root_, ignored);
  }
  TToolDir(const TToolDir&) = delete;
  TToolDir& operator=(const TToolDir&) = delete;

  // The database directory.
  std::string Db() const { return Root_ + "/db"; }
  std::string File(const std::string& name) const { return Root_ + "/" + name; }

  // Starts tarnix with args; stdin reads from input; cwd, when given, is its working
  // directory. Returns the pid.
  pid_t Start(const std::vector<std::string>& args, const std::string& input,
              const std::string& tag, const std::string& cwd = {}) const {
    // Input and outputs go through files, not pipes, so a run cannot stall on a full pipe that
    // nobody reads. Runs that overlap need different tags, or they would share these files.
    WriteFile(File(tag + ".in"), input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, File(tag + ".in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, File(tag + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, File(tag + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string path = ToolPath();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // After a failed spawn pid is unspecified, so it is set back to the -1 that Wait tests for.
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  TRunResult Wait(pid_t pid, const std::string& tag) const {
    TRunResult result;
    int status = 0;
    // The test for pid > 0 matters: waitpid(-1) would reap whichever child ends first and take its
    // status from the Wait that needs it.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      result.Status = WEXITSTATUS(status);
    }
    result.Out = ReadFile(File(tag + ".out"));
    result.Err = ReadFile(File(tag + ".err"));
    return result;
  }

  TRunResult Run(const std::vector<std::string>& args, const std::string& input = {},
                 const std::string& cwd = {}) const {
    // The fixed tag means each Run overwrites the files of the one before.
    return Wait(Start(args, input, "run", cwd), "run");
  }

 private:
  std::string Root_;
};

}  // namespace tarnix::tool::test
