/*
 * Checks a data session by itself: its defaults, the sharing and counting of opened directories,
 * the clean-up of the private directory's path, the progress step and the password list. The
 * fixture moves the process into a fresh temporary directory, because the session resolves an
 * empty path against the current one, and moves it back afterwards. The last test uses no fixture
 * and takes its session from the engine.
 */
#include "engine/session/data_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/table/directory/data_directory.h"
#include "tests/engine/temp_dir.h"

namespace tarnix {
namespace {

// Runs a test body with the process's current directory set to a fresh temporary one.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    Saved_ = buffer;
    ASSERT_EQ(chdir(Dir_.Path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has already left the temporary directory
  // when Dir_ goes.
  void TearDown() override { ASSERT_EQ(chdir(Saved_.c_str()), 0); }
  std::string Cwd() const { return Dir_.Path() + "/"; }

  test::TTempDir Dir_;
  std::string Saved_;
  TDataSession Session_;
};

TEST_F(SessionTest, DefaultsOfANewSession) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to "/tmp", which the session reports as "/tmp/".
  std::string expected = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (expected.back() != '/') expected += '/';
  EXPECT_EQ(Session_.PrivateDir(), expected);
  EXPECT_EQ(Session_.ProgressSteps(), 20);
  EXPECT_FALSE(Session_.ForceBufferFlush());
  EXPECT_FALSE(Session_.StrictChangeDetection());
  EXPECT_EQ(Session_.LockRetryCount(), 15);
  EXPECT_EQ(Session_.LockWaitTime(), 100);
  EXPECT_EQ(Session_.LockProtocol(), lpPessimistic);
  EXPECT_EQ(Session_.DirectoryCount(), 0u);
}

TEST_F(SessionTest, SameDirectoryIsSharedWhateverTheLetterCase) {
  TDataDirectory& first = Session_.OpenDirectory("Db", "");
  EXPECT_EQ(first.Path(), Cwd());
  std::string upper = Cwd();
  // The cast to unsigned char is needed because toupper is undefined for negative char values,
  // which a path with non-ASCII bytes can contain.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The different name does not keep the two apart: the path decides, after trimming and without
  // regard to case.
  TDataDirectory& second = Session_.OpenDirectory("Other", "  " + upper + "  ");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(Session_.OpenCount(&first), 2u);
  EXPECT_EQ(Session_.DirectoryCount(), 1u);
}

TEST_F(SessionTest, MemoryDatabaseWithoutPathHasEmptyPath) {
  TDataDirectory& memory = Session_.OpenDirectory("MEMORY", "");
  EXPECT_EQ(memory.Path(), "");
  EXPECT_TRUE(memory.IsMemoryDatabase());
}

TEST_F(SessionTest, CloseFreesWithTheLastOpenerAndIgnoresMore) {
  TDataDirectory& dir = Session_.OpenDirectory("Db", Dir_.Path());
  Session_.OpenDirectory("Db", Dir_.Path());
  Session_.CloseDirectory(&dir);
  EXPECT_EQ(Session_.OpenCount(&dir), 1u);
  Session_.CloseDirectory(&dir);
  EXPECT_EQ(Session_.DirectoryCount(), 0u);
  Session_.CloseDirectory(&dir);  // unknown now: ignored
  EXPECT_EQ(Session_.DirectoryCount(), 0u);
}

TEST_F(SessionTest, PrivateDirIsTrimmedAndEndsWithDelimiter) {
  Session_.SetPrivateDir("  /var/tmp/work  ");
  EXPECT_EQ(Session_.GetPrivateDir(), "/var/tmp/work/");
  Session_.SetPrivateDir("\\data\\temp\\");
  EXPECT_EQ(Session_.GetPrivateDir(), "/data/temp/");
  Session_.SetPrivateDir("");
  // The empty setting is kept as it is; only GetPrivateDir turns it into the current directory.
  EXPECT_EQ(Session_.PrivateDir(), "");
  EXPECT_EQ(Session_.GetPrivateDir(), Cwd());
}

TEST_F(SessionTest, ProgressStep) {
  const struct {
    std::uint16_t Steps;
    std::uint16_t Step;
  } cases[] = {{0, 100}, {20, 5}, {3, 33}, {1, 100}, {200, 0}};
  for (const auto& c : cases) {
    Session_.SetProgressSteps(c.Steps);
    EXPECT_EQ(Session_.GetProgressStep(), c.Step) << c.Steps;
  }
}

TEST_F(SessionTest, PasswordList) {
  Session_.AddPassword("Secret");
  Session_.AddPassword("Secret");
  Session_.AddPassword("");
  // The repeated password and the empty one add no entry.
  EXPECT_EQ(Session_.PasswordCount(), 1u);
  EXPECT_TRUE(Session_.FindPassword("Secret"));
  EXPECT_FALSE(Session_.FindPassword("secret"));  // case matters
  EXPECT_TRUE(Session_.HasPassword(MD5Digest("Secret")));

  Session_.RemovePassword("Secret");
  EXPECT_FALSE(Session_.FindPassword("Secret"));
  EXPECT_FALSE(Session_.HasPassword(MD5Digest("Secret")));
  Session_.AddPassword("Secret");  // back in force from the removed entries
  Session_.AddPassword("Other");
  EXPECT_EQ(Session_.PasswordCount(), 2u);
  Session_.RemoveAllPasswords();
  EXPECT_EQ(Session_.PasswordCount(), 0u);
}

TEST(EngineSessions, CreateAndFreeHandOutSessions) {
  TDataEngine& engine = DataEngine();
  // The engine is shared by the whole process, so the count is compared with its earlier value and
  // not with a fixed number.
  const std::size_t before = engine.SessionCount();
  TDataSession* session = engine.CreateSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(&session->Engine(), &engine);
  EXPECT_EQ(engine.SessionCount(), before + 1);
  engine.FreeSession(session);
  EXPECT_EQ(engine.SessionCount(), before);
}

}  // namespace
}  // namespace tarnix
