// A second process for the file-layer tests. Reads one command per line from stdin and
// answers one line on stdout, so the test can hold a lock here while it probes from its own
// process:
//
//   open PATH rw|ro shared|excl   create PATH   close
//   lock OFFSET LENGTH            unlock OFFSET LENGTH
//   regopen PATH                  open through the file registry; "ok RO BYATTR"
//   setuid UID                    drop root to UID (for files root could always write)
//   exit
//
// Answers: "ok ..." or "err N" (errno, or the engine code for regopen).
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/files/file_registry.h"
#include "engine/os/os_file.h"

int main() {
  tarnix::TOsFile file;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    int error = 0;
    std::string extra;
    if (command == "open") {
      std::string path, access, share;
      in >> path >> access >> share;
      error = file.Open(path, access == "rw", share == "excl", false);
    } else if (command == "create") {
      std::string path;
      in >> path;
      error = file.Create(path, false);
    } else if (command == "close") {
      file.Close();
    } else if (command == "lock" || command == "unlock") {
      long long offset = 0, length = 0;
      in >> offset >> length;
      error = command == "lock" ? file.Lock(offset, length) : file.Unlock(offset, length);
    } else if (command == "regopen") {
      std::string path;
      in >> path;
      bool readOnly = false, byAttribute = false;
      tarnix::TBaseFile* base = nullptr;
      const auto result = tarnix::DataEngine().FileRegistry().OpenSharedFile(
          path, false, false, false, false, readOnly, byAttribute, base);
      if (result < 0) {
        error = static_cast<int>(-result);
      } else {
        extra = std::string(" ") + (readOnly ? "1" : "0") + " " + (byAttribute ? "1" : "0");
      }
    } else if (command == "setuid") {
      int uid = 0;
      in >> uid;
      if (setgid(uid) != 0 || setuid(uid) != 0) error = errno;
    } else if (command == "exit") {
      std::cout << "ok" << std::endl;
      return 0;
    } else {
      error = -1;
    }
    if (error == 0) {
      std::cout << "ok" << extra << std::endl;
    } else {
      std::cout << "err " << error << std::endl;
    }
  }
  return 0;
}
