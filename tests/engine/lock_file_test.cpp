/*
 * Tests the byte format of the lock file and the directory lock object that reads, extends and
 * rebuilds it. The format tests work on byte vectors alone, while the fixture tests open a lock
 * file through TDataDirectoryLocks and check slots, error codes and the bytes left behind. A slot
 * number is the 1-based position of a name in the list, so new names go at the end. A damaged list
 * has two outcomes: an error while another open holds the file, and a rebuild from the directory's
 * tables when none does.
 */
#include "engine/locks/lock_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/little_endian.h"
#include "engine/files/engine_file.h"
#include "engine/locks/directory_locks.h"
#include "engine/locks/table_locks.h"
#include "tests/engine/file_lock_client.h"
#include "tests/engine/lock_test_support.h"
#include "tests/engine/raised_error.h"

namespace tarnix {
namespace {

using test::CodeOf;

// Drops the two 4-byte header fields, change count and length, because DecodeNameList takes the
// name bytes alone. The image must hold at least NamesOffset bytes, or the begin iterator would
// pass the end.
std::vector<std::uint8_t> NamePart(const std::vector<std::uint8_t>& image) {
  return {image.begin() + TLockFileLayout::NamesOffset, image.end()};
}

TEST(LockFileFormat, ImageHoldsCountLengthAndNamesInSlotOrder) {
  const std::vector<std::string> names = {"List", "Orders", ""};
  const std::vector<std::uint8_t> image = EncodeLockFile(7, names);
  const std::vector<std::uint8_t> expected = {7,
                                              0,
                                              0,
                                              0,  // change count
                                              4 + 5 + 7 + 1,
                                              0,
                                              0,
                                              0,  // 4 + name bytes
                                              4,
                                              'L',
                                              'i',
                                              's',
                                              't',  //
                                              6,
                                              'O',
                                              'r',
                                              'd',
                                              'e',
                                              'r',
                                              's',
                                              0};  // the empty name is one length byte
  EXPECT_EQ(image, expected);

  std::vector<std::string> decoded;
  ASSERT_TRUE(DecodeNameList(NamePart(image), decoded));
  EXPECT_EQ(decoded, names);
  // The length field counts its own 4 bytes as well as the names: 4 + 5 ("List") + 7 ("Orders") +
  // 1 (empty) = 17.
  EXPECT_EQ(ReadLockFileInt(std::span<const std::uint8_t, 4>(image.data() + 4, 4)), 17);
}

TEST(LockFileFormat, LongNamesAreCutWithoutSplittingACharacter) {
  // 127 two-byte characters and one more: 256 bytes, cut to 254 (not 255, mid-character).
  std::string name;
  for (int i = 0; i < 128; ++i) name += "\xC3\xA9";
  const std::vector<std::uint8_t> image = EncodeLockFile(1, std::vector<std::string>{name});
  std::vector<std::string> decoded;
  ASSERT_TRUE(DecodeNameList(NamePart(image), decoded));
  ASSERT_EQ(decoded.size(), 1u);
  // A name's length is stored in one byte, so 255 is the ceiling, and 254 bytes are the 127 whole
  // characters that fit below it.
  EXPECT_EQ(decoded[0], name.substr(0, 254));
}

// The count stays positive: after the largest 32-bit value it starts again at 1, so neither 0 nor
// a negative number follows a written count.
TEST(LockFileFormat, ChangeCountWrapsToOne) {
  EXPECT_EQ(NextLockFileChangeCount(0), 1);
  EXPECT_EQ(NextLockFileChangeCount(41), 42);
  EXPECT_EQ(NextLockFileChangeCount(std::numeric_limits<std::int32_t>::max()), 1);
}

TEST(LockFileFormat, NonsenseLengthsAreRefused) {
  // Names is the number of entries decoded before the result is known. A failed decode keeps the
  // names it had already read, as in {1, 'a', 200}, where "a" is kept and the length 200 then
  // fails.
  struct Case {
    const char* What;
    std::vector<std::uint8_t> Bytes;
    bool Ok;
    std::size_t Names;
  } cases[] = {
      {"empty list", {}, true, 0},
      {"name runs past the end", {5, 'a', 'b'}, false, 0},
      {"second name runs past the end", {1, 'a', 200}, false, 1},
      {"trailing length byte 0 is an empty name", {1, 'a', 0}, true, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(DecodeNameList(c.Bytes, names), c.Ok) << c.What;
    EXPECT_EQ(names.size(), c.Names) << c.What;
  }
  // Each zero byte is a complete empty name, so this list is well formed but holds one name more
  // than there are slots. It fails on the slot limit alone.
  std::vector<std::uint8_t> tooMany(TLockFileLayout::MaxSlots + 1, 0);
  std::vector<std::string> names;
  EXPECT_FALSE(DecodeNameList(tooMany, names));

  for (std::int32_t length :
       {std::numeric_limits<std::int32_t>::min(), -1, 0, 3, TLockFileLayout::MaxNameListLength + 1,
        std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_FALSE(ValidNameListLength(length)) << length;
  }
  // The smallest valid length is 4, the field itself with no names after it; 3 and below could not
  // even cover the field.
  EXPECT_TRUE(ValidNameListLength(4));
  EXPECT_TRUE(ValidNameListLength(TLockFileLayout::MaxNameListLength));
}

// --- the lock file of a directory ------------------------------------------------------

using testing::FakeLockDirectory;
using testing::TempDir;

// Returns an empty vector when the file can't be opened, so a missing lock file shows up as a
// failed comparison and not as an exception.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters when the new image is shorter than the old one, since leftover bytes would
// otherwise follow it. The stream closes on return, so the bytes are written out before a lock
// object opens the file.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own fixture object and so its own temporary directory; no lock file is
// carried from one test to the next. LockPath joins its two parts without a separator because
// Dir.Path() already ends in "/".
class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override { DataEngine().Startup(); }
  std::string LockPath() const { return Dir.Path() + DataEngine().StartupLockFileName(); }

  TempDir Dir;
};

TEST_F(LockFileTest, FirstOpenCreatesASlotPerTableAndLaterTablesAreAppended) {
  FakeLockDirectory directory(Dir.Path(), {"List", "Maps", "Areas"});
  TDataDirectoryLocks locks(directory);
  locks.OpenLockFile();
  ASSERT_TRUE(locks.IsOpen());
  EXPECT_FALSE(locks.LockingDisabled());
  // Creating the file counts as the first change, so the image starts at change count 1 with the
  // tables in the order the directory gave them.
  EXPECT_EQ(FileBytes(LockPath()),
            EncodeLockFile(1, std::vector<std::string>{"List", "Maps", "Areas"}));
  EXPECT_EQ(locks.FindOrAddSlot("maps").Slot(), 2u);  // names compare without case
  // Blanks around the name are dropped before the comparison, so this finds slot 3 and adds
  // nothing. The image checked below would otherwise hold a fifth name.
  EXPECT_EQ(locks.FindOrAddSlot(" Areas ").Slot(), 3u);

  TDataTableLocks& added = locks.FindOrAddSlot("Seasons");
  EXPECT_EQ(added.Slot(), 4u);
  EXPECT_EQ(FileBytes(LockPath()),
            EncodeLockFile(2, std::vector<std::string>{"List", "Maps", "Areas", "Seasons"}));

  // A second directory object (or process) reads the list as it is now.
  FakeLockDirectory other(Dir.Path(), {"ignored"});
  TDataDirectoryLocks second(other);
  second.OpenLockFile();
  ASSERT_EQ(second.SlotCount(), 4u);
  EXPECT_EQ(second.Slot(4).TableName(), "Seasons");
  EXPECT_EQ(second.LastChangeCount(), 2);

  // Slots added by one are seen by the other when its change count moved.
  EXPECT_EQ(locks.FindOrAddSlot("Times").Slot(), 5u);
  // The second object still holds 4 slots and count 2, while the file now says 3. Reading again
  // picks up "Times", and the lookup below then finds it without adding, which is why the count
  // stays at 3.
  second.ReadSlots();
  ASSERT_EQ(second.SlotCount(), 5u);
  EXPECT_EQ(second.FindOrAddSlot("times").Slot(), 5u);
  EXPECT_EQ(second.LastChangeCount(), 3);
}

TEST_F(LockFileTest, UnusableLockFileSwitchesLockingOff) {
  {
    FakeLockDirectory directory(Dir.Path(), {"List"});
    TDataDirectoryLocks locks(directory);
    // The scope closes this object before the permissions change, leaving a valid one-slot file on
    // disk for the read-only open.
    locks.OpenLockFile();
  }
  std::filesystem::permissions(
      LockPath(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  // The directory offers no tables, so the one slot counted below can only have come from the
  // file.
  FakeLockDirectory directory(Dir.Path(), {});
  TDataDirectoryLocks readOnly(directory);
  readOnly.OpenLockFile();
  EXPECT_TRUE(readOnly.LockingDisabled());
  ASSERT_EQ(readOnly.SlotCount(), 1u);  // still read from the file
  TDataTableLocks& list = readOnly.FindOrAddSlot("List");
  // With locking switched off a lock request still succeeds, so callers need no separate path for
  // a read-only directory.
  EXPECT_TRUE(list.WriteLock(true));
  // Another table gets a slot in memory only; the file is not touched.
  const auto before = FileBytes(LockPath());
  EXPECT_EQ(readOnly.FindOrAddSlot("New").Slot(), 2u);
  EXPECT_EQ(FileBytes(LockPath()), before);

  // Here the file can be neither read nor created, as its directory does not exist. Opening must
  // still return normally, with locking off and slots kept in memory.
  FakeLockDirectory missing(Dir.Path() + "no/such/dir/", {"List"});
  TDataDirectoryLocks nowhere(missing);
  nowhere.OpenLockFile();
  EXPECT_TRUE(nowhere.LockingDisabled());
  EXPECT_TRUE(nowhere.FindOrAddSlot("List").ReadLock());
}

// While another open holds the file its slot numbers are in use: the damage stays an error.
TEST_F(LockFileTest, DamagedNameListsAreRefusedWhileTheFileIsInUse) {
  // Builds a header and name bytes that need not agree, which EncodeLockFile can't do because it
  // works out the length itself. With length 4 + 50 and four name bytes, the header promises 50
  // bytes and the file holds 4.
  const auto image = [](std::int32_t count, std::int32_t length, std::vector<std::uint8_t> names) {
    std::vector<std::uint8_t> bytes(8);
    StoreU32(bytes.data(), static_cast<std::uint32_t>(count));
    StoreU32(bytes.data() + 4, static_cast<std::uint32_t>(length));
    bytes.insert(bytes.end(), names.begin(), names.end());
    return bytes;
  };
  struct Case {
    const char* What;
    std::vector<std::uint8_t> Bytes;
    TErrorCode Expected;
    std::size_t Slots;
  } cases[] = {
      {"negative length", image(1, -5, {}), TARNIX_HEADERCORRUPT, 0},
      {"length below 4", image(1, 2, {}), TARNIX_HEADERCORRUPT, 0},
      {"huge length", image(1, 0x7FFFFFFF, {}), TARNIX_HEADERCORRUPT, 0},
      {"list longer than the file", image(1, 4 + 50, {3, 'a', 'b', 'c'}), TARNIX_READERR, 0},
      {"name past the list", image(1, 4 + 3, {9, 'a', 'b'}), TARNIX_HEADERCORRUPT, 0},
      {"not yet written", {1, 0, 0}, TARNIX_NONE, 0},
      {"valid", image(1, 4 + 4, {3, 'a', 'b', 'c'}), TARNIX_NONE, 1},
  };
  for (const Case& c : cases) {
    WriteFileBytes(LockPath(), c.Bytes);
    // The holder must be open before OpenLockFile runs and stay open through it; without it the
    // damaged cases would be rebuilt and report no error. It is declared before the lock object
    // and so outlives it.
    TEngineFile holder(LockPath());
    holder.OpenFile();
    FakeLockDirectory directory(Dir.Path(), {});
    TDataDirectoryLocks locks(directory);
    EXPECT_EQ(CodeOf([&] { locks.OpenLockFile(); }), c.Expected) << c.What;
    EXPECT_EQ(locks.SlotCount(), c.Slots) << c.What;
    // The directory read lock taken for reading is gone again.
    if (locks.IsOpen()) {
      EXPECT_NO_THROW(locks.DirWriteLock()) << c.What;
      locks.DirWriteUnlock();
    }
  }
}

// Damage of every kind: bytes changed, the file cut short or grown, a range overwritten.
void Damage(std::vector<std::uint8_t>& bytes, std::mt19937& random) {
  // Draws from 0 to n - 1. The check for 0 is needed because n - 1 would wrap round to the largest
  // size_t.
  const auto below = [&](std::size_t n) {
    return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const auto byte = [&] { return static_cast<std::uint8_t>(below(256)); };
  switch (below(4)) {
    case 0:
      for (std::size_t i = 0, n = 1 + below(4); i < n; ++i) bytes[below(bytes.size())] = byte();
      break;
    case 1:
      // The new size is always below the old one and may be 0. A cut to fewer than 8 bytes makes
      // the file look unwritten, not damaged.
      bytes.resize(below(bytes.size()));
      break;
    case 2:
      for (std::size_t i = 0, n = 1 + below(40); i < n; ++i) bytes.push_back(byte());
      break;
    default:
      // Overwrites 1 to 12 neighbouring bytes and stops at the end of the vector, so the size
      // stays the same.
      for (std::size_t at = below(bytes.size()), n = 1 + below(12); n > 0 && at < bytes.size();
           --n, ++at) {
        bytes[at] = byte();
      }
  }
}

// Whether the engine's reading of the name list fails on these bytes.
bool Unreadable(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < TLockFileLayout::NamesOffset) return false;  // not written yet
  const std::int32_t length = LoadI32(bytes.data() + 4);
  if (!ValidNameListLength(length)) return true;
  // The subtraction can't go below zero, because ValidNameListLength has already refused lengths
  // under 4.
  const auto listBytes = static_cast<std::size_t>(length) - 4;
  if (listBytes > bytes.size() - TLockFileLayout::NamesOffset) return true;
  std::vector<std::string> names;
  return !DecodeNameList({bytes.data() + TLockFileLayout::NamesOffset, listBytes}, names);
}

// A damaged list that nobody else has open is written anew from the directory's tables.
TEST_F(LockFileTest, RandomDamagesAreRebuiltWhenNobodyHasTheFileOpen) {
  const std::vector<std::string> tables = {"List", "Maps", "Areas", "Seasons"};
  std::mt19937 random(19);
  int unreadable = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::uint8_t> bytes = EncodeLockFile(5, tables);
    Damage(bytes, random);
    WriteFileBytes(LockPath(), bytes);
    const bool rebuild = Unreadable(bytes);
    unreadable += rebuild ? 1 : 0;
    FakeLockDirectory directory(Dir.Path(), tables);
    TDataDirectoryLocks locks(directory);
    ASSERT_NO_THROW(locks.OpenLockFile());
    ASSERT_FALSE(locks.LockingDisabled());
    // A rebuilt file starts again at count 1 with the tables in directory order, so "Maps" is slot
    // 2. In a list that is damaged but still readable its name may have been altered, and it then
    // gets a new slot at the end, so no number is checked there.
    if (rebuild) {
      EXPECT_EQ(FileBytes(LockPath()), EncodeLockFile(1, tables));
      EXPECT_EQ(locks.FindOrAddSlot("Maps").Slot(), 2u);
    }
    TDataTableLocks& maps = locks.FindOrAddSlot("Maps");
    EXPECT_TRUE(maps.ReadLock());
    maps.ReadUnlock();
    EXPECT_FALSE(Unreadable(FileBytes(LockPath())));
  }
  // Guards the test itself: if nearly all damages left the list readable, the rebuild path would
  // hardly run and the rounds would still pass.
  EXPECT_GT(unreadable, 50);
}

TEST_F(LockFileTest, ADamagedListInUseByAnotherProcessStaysAnErrorNamingTheFile) {
  const std::vector<std::string> tables = {"List"};
  {
    FakeLockDirectory first(Dir.Path(), tables);
    TDataDirectoryLocks locks(first);
    locks.OpenLockFile();
  }
  test::TLockHelper helper;
  // The helper process keeps the file open from here until "close". That alone makes the list
  // count as in use, with no lock taken on it.
  ASSERT_EQ(helper.Send("open " + LockPath() + " rw shared").substr(0, 2), "ok");
  std::vector<std::uint8_t> bytes = FileBytes(LockPath());
  StoreU32(bytes.data() + 4, 0x7FFFFFF0);
  WriteFileBytes(LockPath(), bytes);
  FakeLockDirectory directory(Dir.Path(), tables);
  {
    TDataDirectoryLocks locks(directory);
    const ETARNIXEngineError error = test::Raised([&] { locks.OpenLockFile(); });
    EXPECT_EQ(error.ErrorCode, TARNIX_HEADERCORRUPT);
    EXPECT_NE(std::string(error.what()).find(LockPath()), std::string::npos) << error.what();
  }
  // A refused list must be left byte for byte as it was, because the other process may still be
  // using slot numbers from it.
  EXPECT_EQ(FileBytes(LockPath()), bytes);
  ASSERT_EQ(helper.Send("close").substr(0, 2), "ok");
  TDataDirectoryLocks locks(directory);
  EXPECT_NO_THROW(locks.OpenLockFile());
  EXPECT_EQ(FileBytes(LockPath()), EncodeLockFile(1, tables));
}

TEST_F(LockFileTest, AtMost4095Slots) {
  FakeLockDirectory directory("/locktest/", {}, true);  // memory files: no disk flushes
  TDataDirectoryLocks locks(directory);
  locks.OpenLockFile();
  ASSERT_FALSE(locks.LockingDisabled());
  // The directory starts with no tables, so T1 gets slot 1 and T4095 the last one.
  for (int i = 1; i <= 4095; ++i) locks.FindOrAddSlot("T" + std::to_string(i));
  EXPECT_EQ(locks.SlotCount(), 4095u);
  EXPECT_EQ(CodeOf([&] { locks.FindOrAddSlot("One too many"); }), TARNIX_DATABASEFULL);
  EXPECT_EQ(locks.SlotCount(), 4095u);
  // A full list still answers for names it holds; only adding fails.
  EXPECT_EQ(locks.FindOrAddSlot("t4095").Slot(), 4095u);
  // The directory write lock was released on the error path too.
  FakeLockDirectory same("/locktest/", {}, true);
  TDataDirectoryLocks other(same);
  other.OpenLockFile();
  EXPECT_EQ(other.SlotCount(), 4095u);
}

}  // namespace
}  // namespace tarnix
