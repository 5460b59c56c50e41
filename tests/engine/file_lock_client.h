// Drives tests/engine/file_lock_helper.cpp in a separate process (posix_spawn, never a bare
// fork: a forked child shares our open file descriptions, and its unlocks would be ours).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace tarnix::test {

class TLockHelper {
 public:
  TLockHelper() {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string path = std::string(TARNIX_BIN_DIR) + "/file_lock_helper";
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&Pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    In_ = fdopen(toChild[1], "w");
    Out_ = fdopen(fromChild[0], "r");
  }
  ~TLockHelper() {
    if (In_ != nullptr) {
      std::fputs("exit\n", In_);
      std::fclose(In_);
    }
    if (Out_ != nullptr) std::fclose(Out_);
    if (Pid_ > 0) {
      int status = 0;
      waitpid(Pid_, &status, 0);
    }
  }
  TLockHelper(const TLockHelper&) = delete;
  TLockHelper& operator=(const TLockHelper&) = delete;

  bool Running() const { return Pid_ > 0 && In_ != nullptr && Out_ != nullptr; }

  // Sends one command and returns the answer line without its newline.
  std::string Send(const std::string& command) {
    if (!Running()) return "no helper";
    std::fputs((command + "\n").c_str(), In_);
    std::fflush(In_);
    char line[256];
    if (std::fgets(line, sizeof line, Out_) == nullptr) return "no answer";
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
  }

 private:
  pid_t Pid_ = -1;
  FILE* In_ = nullptr;
  FILE* Out_ = nullptr;
};

}  // namespace tarnix::test
