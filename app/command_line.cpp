/*
 * Runs the text modes: reads the file, has MarkupOfPageBytes turn its bytes into markup, and
 * writes either that markup or one line per row. Exceptions from reading and conversion become a
 * message and a status; those from extraction pass to the caller. Each row is written as soon as
 * it is posted to the sink.
 */
#include "app/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "app/page_pipeline.h"

namespace zkw {
namespace {

constexpr std::string_view kUsage = "usage: zkw-sozai --extract FILE | --markup FILE";

// Escaping the backslash itself keeps the form reversible: a TAB becomes \t, while a backslash
// followed by t becomes \\t.
void AppendValue(std::string& line, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\n':
        line += "\\n";
        break;
      default:
        line += c;
    }
  }
}

// Owns the descriptor, so ReadWholeFile closes it on return and on throw alike. Copying is barred
// because two owners would close it twice.
class FileCloser {
 public:
  explicit FileCloser(int fd) : Fd(fd) {}
  ~FileCloser() { ::close(Fd); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int Fd;
};

// Takes the error by value, so building the message cannot change the code it reports.
[[noreturn]] void FailReading(const std::string& path, int error) {
  throw std::runtime_error("zkw-sozai: cannot read " + path + ": " + std::strerror(error));
}

}  // namespace

std::string TsvValue(std::string_view value) {
  std::string text;
  AppendValue(text, value);
  return text;
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailReading(path, errno);
  FileCloser closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) FailReading(path, errno);
  // Opening a directory read-only succeeds on POSIX systems, so it is refused here.
  if (S_ISDIR(info.st_mode)) FailReading(path, EISDIR);
  std::string bytes;
  // The size is only a hint for reserving; the loop reads to the end of the file whatever fstat
  // reported.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it delivered data, so it is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailReading(path, errno);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string FormatRowLine(const AcquisitionRecord& row) {
  std::string line;
  const auto field = [&line](std::string_view value, bool last = false) {
    AppendValue(line, value);
    line += last ? '\n' : '\t';
  };
  field(row.QName);
  // Null gives an empty column, so the line keeps its six separating TABs.
  field(row.HR ? std::to_string(*row.HR) : std::string());
  field(row.Map);
  field(row.Area);
  field(row.Kisetsu);
  field(row.Jikan);
  field(row.Houhou, true);
  return line;
}

bool IsCommandLineMode(const std::vector<std::string>& args) {
  return args.size() == 2 && (args[0] == "--extract" || args[0] == "--markup");
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!IsCommandLineMode(args)) {
    err << kUsage << '\n';
    return kExitUsage;
  }
  std::string markup;
  try {
    markup = MarkupOfPageBytes(ReadWholeFile(args[1]));
  } catch (const std::exception& e) {
    err << e.what() << '\n';
    return kExitUnreadable;
  }
  if (args[0] == "--markup") {
    out << markup;
  } else {
    AcquisitionRecordSink sink([&out](const AcquisitionRecord& row) { out << FormatRowLine(row); });
    ExtractAcquisitionList(markup, sink);
  }
  out.flush();
  return kExitOk;
}

}  // namespace zkw
