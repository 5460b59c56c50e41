// The first bytes of a file seen through a mapping of its first page: what others write is
// seen without a read, and a file cut below the page by someone else falls back on the read
// instead of ending the process. "Someone else" is another open of the file: the mapping
// reacts to the file, not to who changed it.
#include "engine/os/head_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/os/bus_fault_guard.h"
#include "engine/os/os_file.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

constexpr std::size_t Head = 512;

std::string Bytes(char fill, std::size_t count = Head) {
  return std::string(count, fill);
}

class HeadMappingTest : public ::testing::Test {
 protected:
  void Write(const std::string& bytes, off_t at = 0) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // The head as CopyHead gives it, "" when it says it must be read.
  std::string Peek(TOsFile& file, std::size_t count = Head) {
    std::string out(count, '\0');
    return file.CopyHead(out.data(), count) ? out : "";
  }

  TTempDir Dir;
  std::string Path = Dir.Make("t.dat", Bytes('a', 4096 + 100));
};

TEST_F(HeadMappingTest, OthersChangesAreSeenWithoutARead) {
  TOsFile file;
  ASSERT_EQ(file.Open(Path, false, false, false), 0);
  EXPECT_EQ(Peek(file), Bytes('a'));
  const std::uint64_t reads = file.ReadCalls();
  Write("bc", 10);
  EXPECT_EQ(Peek(file).substr(9, 4), "abca");
  EXPECT_EQ(file.ReadCalls(), reads);
  // Past one page there is no mapping to look at.
  EXPECT_EQ(Peek(file, 4097), "");
}

// Each case changes the open file and says what the head shows afterwards ("": it must be
// read), then whether a write of a whole head through the open brings the mapping back.
TEST_F(HeadMappingTest, ACutFileFallsBackOnTheRead) {
  const struct {
    const char* What;
    std::function<void(TOsFile&)> Change;
    std::string After;
    bool BackAfterWrite;
  } cases[] = {
      {"cut to nothing by someone else",
       [&](TOsFile&) { ASSERT_EQ(::truncate(Path.c_str(), 0), 0); }, "", false},
      // Within the page nothing faults: the bytes past the end read as zeros, as the read
      // that follows a change check finds the file short.
      {"cut inside the first page by someone else",
       [&](TOsFile&) { ASSERT_EQ(::truncate(Path.c_str(), 100), 0); },
       Bytes('a', 100) + std::string(Head - 100, '\0'), true},
      {"cut to nothing by its own open", [](TOsFile& f) { ASSERT_EQ(f.Truncate(0), 0); }, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Write(Bytes('a', 4096 + 100));
    TOsFile file;
    ASSERT_EQ(file.Open(Path, true, false, false), 0);
    ASSERT_EQ(Peek(file), Bytes('a'));
    c.Change(file);
    EXPECT_EQ(Peek(file), c.After);
    std::array<char, Head> read{};
    EXPECT_LT(file.ReadAt(read.data(), Head, 0), static_cast<std::int64_t>(Head));
    ASSERT_EQ(file.WriteAt(Bytes('z').data(), Head, 0), static_cast<std::int64_t>(Head));
    EXPECT_EQ(Peek(file), c.BackAfterWrite ? Bytes('z') : "");
    file.Close();
    // A new open maps the file anew.
    ASSERT_EQ(file.Open(Path, false, false, false), 0);
    EXPECT_EQ(Peek(file), Bytes('z'));
  }
}

TEST_F(HeadMappingTest, AFileShorterThanTheHeadIsMappedOnceItGrows) {
  const std::string path = Dir.Make("short.dat", Bytes('s', 100));
  TOsFile file;
  ASSERT_EQ(file.Open(path, true, false, false), 0);
  EXPECT_EQ(Peek(file), "");
  EXPECT_EQ(Peek(file, 100), "") << "the first answer holds until the file is written";
  ASSERT_EQ(file.WriteAt(Bytes('t').data(), Head, 0), static_cast<std::int64_t>(Head));
  EXPECT_EQ(Peek(file), Bytes('t'));
}

// A fault outside the guarded pages still reaches the handler that was there before; run
// in a process of its own so that this one's handler is installed after the test's.
TEST_F(HeadMappingTest, FaultsOutsideTheGuardGoToTheHandlerBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto faultElsewhere = [&] {
    struct sigaction before {};
    before.sa_flags = SA_SIGINFO;
    before.sa_sigaction = [](int, siginfo_t*, void*) { _exit(42); };
    sigemptyset(&before.sa_mask);
    sigaction(SIGBUS, &before, nullptr);
    TOsFile guarded;
    if (guarded.Open(Path, false, false, false) != 0) _exit(1);
    std::array<char, Head> head{};
    if (!guarded.CopyHead(head.data(), Head)) _exit(2);  // installs the guard
    const std::string other = Dir.Make("other.dat", Bytes('o', 4096));
    const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED || ::truncate(other.c_str(), 0) != 0) _exit(3);
    volatile char byte = *static_cast<volatile char*>(page);
    (void)byte;
    _exit(4);
  };
  EXPECT_EXIT(faultElsewhere(), ::testing::ExitedWithCode(42), "");
}

TEST(BusFaultGuard, SlotsAreReusedAndRefusedWhenAllAreTaken) {
  static char area[4096];
  std::vector<int> slots;
  for (;;) {
    const int slot = RegisterBusGuard(area, sizeof area);
    if (slot < 0) break;
    slots.push_back(slot);
  }
  EXPECT_LE(slots.size(), static_cast<std::size_t>(BusGuardSlots));
  EXPECT_GT(slots.size(), static_cast<std::size_t>(BusGuardSlots) - 8);  // few others in use
  UnregisterBusGuard(slots.back());
  EXPECT_EQ(RegisterBusGuard(area, sizeof area), slots.back());
  for (int slot : slots) UnregisterBusGuard(slot);
  EXPECT_EQ(RegisterBusGuard(nullptr, 10), -1);
}

}  // namespace
}  // namespace tarnix::test
