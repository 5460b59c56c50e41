// The command-line modes, in process and as the built program.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace zkw {
namespace {

// Seven fields a line with tabs between them; a missing HR or area leaves two tabs side by side.
// The &amp; stays as it is, since the parser does not decode entities.
const std::string kSampleRows =
    "火竜の巣を叩け\t31\t火山\t\t温暖期\t昼\t剥ぎ取り\n"
    "森の異変\t\t密林\t3\t繁殖期\t夜\t採取\n"
    "砂上の王者\t45\t砂漠\t7\t寒冷期\t夜\t報酬\n"
    "沼地の採掘ツアー\t8\t沼地\t5\t温暖期\t昼\t採掘 &amp; 報酬\n";

std::string Sample(const char* name) {
  return std::string(TARNIX_SOURCE_DIR) + "/samples/" + name;
}

struct Outcome {
  int Status;
  std::string Out, Err;
};

// Runs the command in process with both streams caught as strings. args holds only what follows
// the program name.
Outcome RunIn(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunCommandLine(args, out, err);
  return {status, out.str(), err.str()};
}

// Both pages must give the same lines byte for byte, with nothing on the error stream.
TEST(CommandLineTest, ExtractsTheSampleRows) {
  for (const char* name : {"sozai.html", "sozai_sjis.html"}) {
    const Outcome run = RunIn({"--extract", Sample(name)});
    EXPECT_EQ(run.Status, kExitOk) << name;
    EXPECT_EQ(run.Out, kSampleRows) << name;
    EXPECT_EQ(run.Err, "") << name;
  }
}

// Each cell stands on a line of its own ended by CR LF, the form the list parser splits at.
TEST(CommandLineTest, MarkupMode) {
  const Outcome run = RunIn({"--markup", Sample("sozai.html")});
  EXPECT_EQ(run.Status, kExitOk);
  EXPECT_TRUE(run.Out.starts_with("<HEAD>")) << run.Out.substr(0, 40);
  EXPECT_NE(run.Out.find("<TD>火竜の巣を叩け</TD>\r\n<TD>31</TD>"), std::string::npos);
}

// One path does not exist and the other is a directory. Either way, in both modes, the output
// stays empty and exactly one error line names the path.
TEST(CommandLineTest, UnreadableFiles) {
  for (const std::string& path :
       {std::string("/nonexistent/zkw/page.html"), std::string(TARNIX_SOURCE_DIR) + "/samples"}) {
    for (const char* mode : {"--extract", "--markup"}) {
      const Outcome run = RunIn({mode, path});
      EXPECT_EQ(run.Status, kExitUnreadable) << path;
      EXPECT_EQ(run.Out, "") << path;
      EXPECT_NE(run.Err.find(path), std::string::npos) << run.Err;
      EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
      EXPECT_TRUE(run.Err.ends_with("\n")) << run.Err;
    }
  }
}

// No arguments, a mode without its path, an unknown mode and one path too many.
TEST(CommandLineTest, WrongArgumentsGiveTheUsage) {
  const std::vector<std::string> cases[] = {
      {}, {"--extract"}, {"--bogus", "x"}, {"--extract", "a", "b"}};
  for (const auto& args : cases) {
    const Outcome run = RunIn(args);
    EXPECT_EQ(run.Status, kExitUsage);
    EXPECT_TRUE(run.Err.starts_with("usage: zkw-sozai")) << run.Err;
  }
}

// Backslash, tab, CR and LF inside a field become two-character escapes, so a row stays one line
// with six real tabs. Without an HR its two tabs stand side by side.
TEST(CommandLineTest, RowLineEscapes) {
  AcquisitionRecord row{"a\\b", -5, "t\tab", "", "c\rr", "l\nf", "end"};
  EXPECT_EQ(FormatRowLine(row), "a\\\\b\t-5\tt\\tab\t\tc\\rr\tl\\nf\tend\n");
  row.HR.reset();
  EXPECT_EQ(FormatRowLine(row), "a\\\\b\t\tt\\tab\t\tc\\rr\tl\\nf\tend\n");
}

// The built program: output, status and the error line of an unreadable file.
TEST(CommandLineTest, BuiltProgram) {
  const std::string program = std::string(TARNIX_BIN_DIR) + "/zkw-sozai";
  // The shell joins the error stream to the output, so Err stays empty and error lines are looked
  // for in Out. Since args passes through the shell, paths that may hold blanks need quotes.
  auto run = [&](const std::string& args) {
    Outcome result{};
    FILE* pipe = ::popen((program + " " + args + " 2>&1").c_str(), "r");
    if (!pipe) return Outcome{-1, {}, {}};
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code, which has to be extracted; without a normal
    // exit the result is -1.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  };
  const Outcome extract = run("--extract '" + Sample("sozai.html") + "'");
  EXPECT_EQ(extract.Status, 0);
  EXPECT_EQ(extract.Out, kSampleRows);
  const Outcome missing = run("--extract /nonexistent/zkw/page.html");
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Out.find("/nonexistent/zkw/page.html"), std::string::npos) << missing.Out;
}

}  // namespace
}  // namespace zkw
