// Drives tests/engine/file_lock_helper.cpp in a separate process (posix_spawn, never a bare
// fork: a forked child shares our open file descriptions, and its unlocks would be ours).
// Every wait is bounded, so a helper that misbehaves fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace tarnix::test {

class TLockHelper {
 public:
  TLockHelper() {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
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
    In_ = toChild[1];
    Out_ = fromChild[0];
  }
  ~TLockHelper() {
    if (In_ >= 0) close(In_);  // end of input: the helper leaves
    if (Out_ >= 0) close(Out_);
    if (Pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 500 && waitpid(Pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(Pid_, &status, WNOHANG) == 0) {
        kill(Pid_, SIGKILL);
        waitpid(Pid_, &status, 0);
      }
    }
  }
  TLockHelper(const TLockHelper&) = delete;
  TLockHelper& operator=(const TLockHelper&) = delete;

  bool Running() const { return Pid_ > 0 && In_ >= 0 && Out_ >= 0; }

  // Sends one command and returns the answer line without its newline.
  std::string Send(const std::string& command) {
    if (!Running()) return "no helper";
    const std::string line = command + "\n";
    if (write(In_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return "no helper";
    }
    std::string answer;
    for (;;) {
      pollfd ready{Out_, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) return "no answer";
      char c;
      if (read(Out_, &c, 1) != 1) return "no answer";
      if (c == '\n') return answer;
      answer += c;
    }
  }

 private:
  pid_t Pid_ = -1;
  int In_ = -1;
  int Out_ = -1;
};

}  // namespace tarnix::test
