// "HR.txt": what its first line gives, the file created when missing, the rewrite at close,
// and file-system failures reported instead of passed over.
#include "app/user_hr_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zkw {
namespace {

namespace fs = std::filesystem;

// Gives each test a new directory under the system's temporary one, with File naming a path in it
// that is absent until something creates it. Write and Content access that file directly and in
// binary mode, so what LoadUserHR reads and SaveUserHR leaves is compared byte for byte, line ends
// included. TearDown removes the directory with whatever is in it.
class UserHRFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zkw-hr-XXXXXX").string();
    // mkdtemp replaces the X's in place, so Dir is taken from pattern after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    File = Dir / "HR.txt";
  }
  void TearDown() override { fs::remove_all(Dir); }

  void Write(const std::string& content) { std::ofstream(File, std::ios::binary) << content; }
  std::string Content() {
    std::ifstream in(File, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path Dir, File;
};

TEST_F(UserHRFileTest, FirstLineGivesTheSetting) {
  struct Case {
    std::string Content;
    std::int32_t UserHR;
    std::string EditText;
  } cases[] = {
      {"007\r\n", 7, "7"},        {"31\r\n", 31, "31"},  {"31", 31, "31"},
      {"12\r\n34\r\n", 12, "12"}, {"12\n34", 12, "12"},  {"12\r34", 12, "12"},
      {"abc\r\n", 0, ""},         {"\r\n31\r\n", 0, ""}, {"", 0, ""},
      {"0\r\n", 0, ""},           {"  5\r\n", 5, "5"},   {"5 \r\n", 0, ""},
      {"-3\r\n", -3, "-3"},       {"$1F\r\n", 31, "31"}, {"99999999999\r\n", 0, ""},
  };
  for (const Case& c : cases) {
    Write(c.Content);
    // The text is rebuilt from the number, so "007" gives "7" and "$1F" gives 1*16 + 15 = "31".
    // Leading blanks are skipped, but a trailing blank, a number beyond 32 bits or a zero gives 0
    // with empty text.
    EXPECT_EQ(LoadUserHR(File), (UserHRSetting{c.UserHR, c.EditText})) << c.Content;
    EXPECT_EQ(Content(), c.Content) << "loading must not change the file";
  }
}

TEST_F(UserHRFileTest, MissingFileIsCreatedEmpty) {
  EXPECT_EQ(LoadUserHR(File), (UserHRSetting{0, ""}));
  ASSERT_TRUE(fs::exists(File));
  EXPECT_EQ(fs::file_size(File), 0u);
}

TEST_F(UserHRFileTest, SaveRewritesTheWholeFile) {
  Write("123456\r\nold second line\r\n");
  SaveUserHR(File, "31");
  EXPECT_EQ(Content(), "31\r\n");
  SaveUserHR(File, "");
  EXPECT_EQ(Content(), "\r\n");
  EXPECT_EQ(LoadUserHR(File), (UserHRSetting{0, ""}));
}

TEST_F(UserHRFileTest, SavedTextIsLoadedAtTheNextStart) {
  SaveUserHR(File, "045");
  // The leading zero is lost on loading, not kept for display.
  EXPECT_EQ(LoadUserHR(File), (UserHRSetting{45, "45"}));
}

TEST_F(UserHRFileTest, FileSystemFailuresRaise) {
  // A directory in the file's place cannot be read or written, also by a privileged user.
  fs::create_directory(File);
  EXPECT_THROW(LoadUserHR(File), EHRFileError);
  EXPECT_THROW(SaveUserHR(File, "31"), EHRFileError);
  const fs::path nowhere = Dir / "missing" / "HR.txt";
  EXPECT_THROW(LoadUserHR(nowhere), EHRFileError);
  EXPECT_THROW(SaveUserHR(nowhere, "31"), EHRFileError);
  // The throw itself is checked above; this block checks that the message names the file.
  try {
    SaveUserHR(File, "31");
  } catch (const EHRFileError& e) {
    EXPECT_NE(std::string(e.what()).find(File.string()), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zkw
