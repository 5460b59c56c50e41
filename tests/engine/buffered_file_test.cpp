// The unit cache of buffered files: appends, hits, misses with read-ahead, replacement,
// flush runs, growth, trimming, and how it survives failing reads and writes.
#include "engine/files/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/files/physical_file.h"
#include "tests/engine/buffered_file_fixture.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

class BufferedFileTest : public ::testing::Test {
 protected:
  // A file of `units` pattern-filled units over a fault-injecting memory file.
  void Open(std::uint32_t units, std::uint32_t capacity, TUnitKind kind = ukRecord,
            std::uint32_t pageSize = 64) {
    Name = UniqueMemoryName("cache");
    auto faulty = std::make_unique<TFaultyMemoryFile>(Name);
    Faulty = faulty.get();
    ASSERT_EQ(DataEngine().FileRegistry().AdoptFile(std::move(faulty)), 0);
    File = std::make_unique<TTestBufferedFile>(Owner, kind, pageSize);
    File->FileName = Name;
    File->InMemory = true;
    File->OpenFile();
    Owner.File = File.get();
    std::vector<std::uint8_t> image(pageSize);
    File->SeekFile(soBeginning, TTestBufferedFile::HeaderBytes);
    for (std::uint32_t u = 1; u <= units; ++u) {
      for (std::uint32_t k = 0; k < pageSize; ++k) image[k] = Pattern(u, k);
      File->WriteBuffer(image.data(), pageSize);
    }
    File->NextUnit = units + 1;
    File->MaxBuffersOverride = capacity;
    File->ResetCache();
    Faulty->ResetCounts();
  }
  void TearDown() override {
    File.reset();
    if (!Name.empty()) DataEngine().FileRegistry().DeleteSharedFile(Name, true);
  }

  TBuffer* Get(std::uint32_t n, bool readAhead = false, TReadDirection direction = rdNone) {
    TBuffer* buffer = File->GetBuffer(nullptr, n, readAhead, direction);
    if (buffer != nullptr) File->ReleaseBuffer(buffer);
    return buffer;
  }
  // Whether the buffer holds unit u's bytes as written by Open (salt 0) or by Change.
  bool Holds(const TBuffer* buffer, std::uint32_t u, std::uint32_t salt = 0) const {
    const std::uint32_t header = UnitTraits(File->Kind()).HeaderSize;
    for (std::uint32_t k = 0; k < buffer->DataSize(); ++k) {
      if (buffer->Data()[k] != Pattern(u, k + header, salt)) return false;
    }
    return true;
  }
  void Change(TBuffer* buffer, std::uint32_t salt) {
    const std::uint32_t header = UnitTraits(File->Kind()).HeaderSize;
    for (std::uint32_t k = 0; k < buffer->DataSize(); ++k) {
      buffer->Data()[k] = Pattern(buffer->Number, k + header, salt);
    }
    buffer->MarkDirty();
  }
  // Unit u as it is on disk now.
  std::vector<std::uint8_t> OnDisk(std::uint32_t u) {
    std::vector<std::uint8_t> image(File->PageSize());
    File->SeekFile(soBeginning, File->UnitOffset(u));
    File->ReadBuffer(image.data(), File->PageSize(), true);
    return image;
  }

  TStandInOwner Owner;
  std::string Name;
  TFaultyMemoryFile* Faulty = nullptr;
  std::unique_ptr<TTestBufferedFile> File;
};

TEST_F(BufferedFileTest, AppendMakesZeroFilledCleanBufferWithoutFileAccess) {
  Open(3, 8);
  TBuffer* buffer = File->GetBuffer(nullptr, 4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Number, 4u);
  EXPECT_EQ(buffer->PinCount, 1);
  EXPECT_FALSE(buffer->Dirty);
  EXPECT_EQ(std::count(buffer->Data(), buffer->Data() + buffer->DataSize(), 0),
            static_cast<std::ptrdiff_t>(buffer->DataSize()));
  EXPECT_EQ(File->PageCount(), 4u);
  EXPECT_TRUE(File->HeaderDirty);
  EXPECT_EQ(Faulty->Reads + Faulty->Writes, 0);
  EXPECT_EQ(Owner.ReadLockRequests, 0);
  EXPECT_EQ(File->Statistics().Requests, 1u);
  File->ReleaseBuffer(buffer);
  EXPECT_EQ(buffer->PinCount, 0);
  File->ReleaseBuffer(buffer);  // never below zero
  EXPECT_EQ(buffer->PinCount, 0);
}

TEST_F(BufferedFileTest, CorruptRequestsRaiseTheKindsError) {
  const struct {
    TUnitKind Kind;
    TErrorCode Code;
  } cases[] = {
      {ukRecord, TARNIX_FILECORRUPT}, {ukPage, TARNIX_INDEXCORRUPT}, {ukBlock, TARNIX_MEMOCORRUPT}};
  for (const auto& c : cases) {
    Open(3, 8, c.Kind);
    Owner.Name = "Parts";
    try {
      File->GetBuffer(nullptr, 0);
      ADD_FAILURE() << "unit 0 accepted";
    } catch (const ETARNIXEngineError& error) {
      EXPECT_EQ(error.ErrorCode, c.Code);
      EXPECT_EQ(error.TableName, "Parts");
    }
    // Past the append position is no unit at all.
    EXPECT_EQ(CodeOf([&] { File->GetBuffer(nullptr, 5); }), c.Code);
    EXPECT_EQ(File->BufferCount(), 0u);
    TearDown();
  }
}

TEST_F(BufferedFileTest, HitServesFromCacheWithoutRead) {
  Open(20, 32);
  for (std::uint32_t u = 1; u <= 20; ++u) Get(u);
  const int reads = Faulty->Reads;
  // Unit 3 is far behind the MRU scan: found by bisection.
  TBuffer* buffer = Get(3);
  EXPECT_TRUE(Holds(buffer, 3));
  EXPECT_EQ(Faulty->Reads, reads);
  EXPECT_EQ(File->Statistics().Misses, 20u);
  EXPECT_EQ(File->Statistics().Requests, 1u);
  EXPECT_EQ(Owner.ReadLockRequests, 20);
}

// The bisection over every list size up to a few dozen, with gaps: cached units are found,
// the units between them are not.
TEST_F(BufferedFileTest, LookupFindsExactlyTheCachedUnits) {
  Open(70, 70);
  for (std::uint32_t cached = 0; cached <= 34; ++cached) {
    if (cached > 0) Get(2 * cached);
    for (std::uint32_t u = 1; u <= 70; ++u) {
      const TBuffer* buffer = File->CachedBuffer(u);
      const bool expected = u % 2 == 0 && u <= 2 * cached;
      ASSERT_EQ(buffer != nullptr, expected) << cached << " cached, unit " << u;
      if (buffer != nullptr) {
        EXPECT_EQ(buffer->Number, u);
      }
    }
  }
}

TEST_F(BufferedFileTest, ReadAheadFetchesWindowInOneRead) {
  const struct {
    std::uint32_t Unit;
    TReadDirection Direction;
    std::uint32_t First, Last;  // expected cached range
  } cases[] = {
      {3, rdForward, 3, 6},  {6, rdBackward, 3, 6},
      {9, rdForward, 9, 10},  // stops at the last unit
      {2, rdBackward, 1, 2},  // stops at unit 1
      {5, rdNone, 5, 5},
  };
  for (const auto& c : cases) {
    Open(10, 32);
    File->ReadAheadUnits = 4;
    TBuffer* buffer = Get(c.Unit, true, c.Direction);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Number, c.Unit);
    EXPECT_EQ(Faulty->Reads, 1) << "unit " << c.Unit;
    EXPECT_EQ(File->BufferCount(), c.Last - c.First + 1) << "unit " << c.Unit;
    for (std::uint32_t u = c.First; u <= c.Last; ++u) {
      ASSERT_NE(File->CachedBuffer(u), nullptr) << u;
      EXPECT_TRUE(Holds(File->CachedBuffer(u), u));
    }
    EXPECT_EQ(File->Statistics().BytesRead, (c.Last - c.First + 1) * 64u);
    TearDown();
  }
}

TEST_F(BufferedFileTest, ReadAheadWithoutPermissionReadsOneUnit) {
  Open(10, 32);
  File->ReadAheadUnits = 4;
  Get(3, false, rdForward);
  EXPECT_EQ(File->BufferCount(), 1u);
}

TEST_F(BufferedFileTest, ReadAheadIsBoundedByReadAheadMax) {
  Open(40, 8);  // ReadAheadMax = 8 / 2
  File->ReadAheadUnits = 30;
  Get(1, true, rdForward);
  EXPECT_EQ(File->BufferCount(), 4u);
}

TEST_F(BufferedFileTest, ReadAheadLeavesDirtyAndPinnedUnitsUntouched) {
  Open(10, 32);
  Change(Get(4), 1);  // dirty
  TBuffer* pinned = File->GetBuffer(nullptr, 5);
  Change(pinned, 2);
  pinned->Dirty = false;  // pinned, clean, changed in memory
  TBuffer* stale = Get(6);
  Change(stale, 3);
  stale->Dirty = false;  // clean but stale: must be refreshed
  File->ReadAheadUnits = 4;
  TBuffer* buffer = Get(3, true, rdForward);
  EXPECT_TRUE(Holds(buffer, 3));
  EXPECT_TRUE(Holds(File->CachedBuffer(4), 4, 1));
  EXPECT_TRUE(File->CachedBuffer(4)->Dirty);
  EXPECT_TRUE(Holds(File->CachedBuffer(5), 5, 2));
  EXPECT_TRUE(Holds(File->CachedBuffer(6), 6));
  File->ReleaseBuffer(pinned);
}

TEST_F(BufferedFileTest, ShortReadOnlyWhenOnlyThisProcessCanHaveAppended) {
  const struct {
    bool Exclusive, Transaction, Written, Allowed;
  } cases[] = {
      {true, false, true, true},   {false, true, true, true},    {true, true, false, false},
      {false, false, true, false}, {false, false, false, false},
  };
  for (const auto& c : cases) {
    Open(3, 32);
    File->NextUnit = 6;  // units 4 and 5 exist only in the header
    File->Exclusive = c.Exclusive;
    Owner.Transaction = c.Transaction;
    Owner.Written = c.Written;
    File->ReadAheadUnits = 4;
    if (c.Allowed) {
      TBuffer* buffer = Get(2, true, rdForward);
      ASSERT_NE(buffer, nullptr);
      EXPECT_TRUE(Holds(buffer, 2));
      EXPECT_EQ(File->BufferCount(), 2u);  // the whole units read: 2 and 3
    } else {
      EXPECT_EQ(CodeOf([&] { Get(2, true, rdForward); }), TARNIX_READERR);
      EXPECT_EQ(File->BufferCount(), 0u);
    }
    Owner = TStandInOwner{};
    TearDown();
  }
}

TEST_F(BufferedFileTest, ShortReadMissingTheWantedUnitIsCorrupt) {
  Open(3, 32);
  File->NextUnit = 6;
  Owner.Transaction = true;
  Owner.Written = true;
  EXPECT_EQ(CodeOf([&] { Get(5); }), TARNIX_FILECORRUPT);
}

TEST_F(BufferedFileTest, FailedReadLeavesCacheAsItWas) {
  Open(10, 32);
  Get(1);
  Change(Get(2), 1);
  Faulty->FailRead = true;
  File->ReadAheadUnits = 4;
  EXPECT_EQ(CodeOf([&] { Get(5, true, rdForward); }), TARNIX_READERR);
  EXPECT_EQ(File->BufferCount(), 2u);
  EXPECT_TRUE(File->CachedBuffer(2)->Dirty);
  Faulty->FailRead = false;
  // The read window was cleared: a flush writes unit 2 again.
  EXPECT_TRUE(File->FlushBuffers(false));
  EXPECT_EQ(OnDisk(2)[0], Pattern(2, 0, 1));
}

TEST_F(BufferedFileTest, FlushWritesEachRunOfConsecutiveUnitsOnce) {
  Open(10, 32);
  for (std::uint32_t u : {9u, 4u, 3u, 5u}) Change(Get(u), 1);
  Get(6);  // clean, between the runs
  Faulty->ResetCounts();
  EXPECT_TRUE(File->FlushBuffers(false));
  EXPECT_EQ(Faulty->Writes, 2);
  EXPECT_EQ(File->Statistics().Writes, 2u);
  EXPECT_TRUE(Owner.Written);
  for (std::uint32_t u : {3u, 4u, 5u, 9u}) {
    EXPECT_FALSE(File->CachedBuffer(u)->Dirty);
    EXPECT_EQ(OnDisk(u)[10], Pattern(u, 10, 1)) << u;
  }
  EXPECT_EQ(OnDisk(6)[10], Pattern(6, 10));
  EXPECT_FALSE(File->FlushBuffers(false));
}

TEST_F(BufferedFileTest, FailedRunWriteLeavesItAndLaterRunsDirty) {
  const struct {
    int FailingWrite;
    bool ShortWrite;
    std::vector<std::uint32_t> StillDirty;
  } cases[] = {{1, false, {3, 4, 5, 9}}, {2, false, {9}}, {1, true, {3, 4, 5, 9}}};
  for (const auto& c : cases) {
    Open(10, 32);
    for (std::uint32_t u : {3u, 4u, 5u, 9u}) Change(Get(u), 1);
    Faulty->ResetCounts();
    Faulty->FailWriteNumber = c.FailingWrite;
    Faulty->ShortWrite = c.ShortWrite;
    EXPECT_EQ(CodeOf([&] { File->FlushBuffers(false); }), TARNIX_WRITEERR);
    for (std::uint32_t u : {3u, 4u, 5u, 9u}) {
      const bool expected =
          std::find(c.StillDirty.begin(), c.StillDirty.end(), u) != c.StillDirty.end();
      EXPECT_EQ(File->CachedBuffer(u)->Dirty, expected) << "unit " << u;
    }
    Faulty->FailWriteNumber = 0;
    EXPECT_TRUE(File->FlushBuffers(false));
    EXPECT_EQ(OnDisk(9)[1], Pattern(9, 1, 1));
    EXPECT_EQ(OnDisk(3)[1], Pattern(3, 1, 1));
    TearDown();
  }
}

TEST_F(BufferedFileTest, DirtyPinnedBufferIsCorruptUnlessForced) {
  Open(10, 32);
  Change(Get(2), 1);
  TBuffer* pinned = File->GetBuffer(nullptr, 3);
  Change(pinned, 1);
  EXPECT_EQ(CodeOf([&] { File->FlushBuffers(false); }), TARNIX_FILECORRUPT);
  EXPECT_TRUE(File->CachedBuffer(2)->Dirty);  // nothing written before the check
  EXPECT_TRUE(File->FlushBuffers(true));
  EXPECT_FALSE(File->CachedBuffer(2)->Dirty);
  EXPECT_TRUE(pinned->Dirty);
  File->ReleaseBuffer(pinned);
}

TEST_F(BufferedFileTest, VictimIsLeastRecentlyUsedCleanBuffer) {
  Open(10, 3);
  Get(1);
  Get(2);
  Get(3);
  Get(1);
  Get(4);
  EXPECT_EQ(File->CachedBuffer(2), nullptr);
  for (std::uint32_t u : {1u, 3u, 4u}) EXPECT_NE(File->CachedBuffer(u), nullptr);
  EXPECT_EQ(File->BufferCount(), 3u);
  EXPECT_EQ(File->Capacity(), 3u);
}

TEST_F(BufferedFileTest, FullDirtyCacheIsFlushedOutsideTransaction) {
  Open(0, 4);
  for (std::uint32_t u = 1; u <= 4; ++u) Change(Get(u), 1);
  EXPECT_EQ(Faulty->Writes, 0);
  Get(5);
  EXPECT_EQ(Faulty->Writes, 1);  // units 1..4 as one run
  EXPECT_EQ(File->Capacity(), 4u);
  EXPECT_EQ(File->BufferCount(), 4u);
}

// A record changed during a scan leaves the sequential run for a buffer: with room, over a
// clean victim that held another unit, after flushing a full dirty cache, or by growing it
// inside a transaction. Each way the buffer holds the file's bytes without a read, and its
// change reaches the file while the rest of the run still serves the scan.
TEST_F(BufferedFileTest, UnitTakenFromTheRunHoldsTheFileBytesWhateverMakesRoom) {
  const struct {
    const char* Name;
    std::uint32_t Prefilled;  // clean units 7, 8 cached before the scan
    bool AllDirty;
    bool Transaction;
    int FlushWrites;  // writes made while taking the unit
  } cases[] = {{"room", 0, false, false, 0},
               {"clean victim", 2, false, false, 0},
               {"flushed dirty cache", 2, true, false, 2},
               {"grown in transaction", 2, true, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(10, 4);
    Owner.Transaction = c.Transaction;
    File->ReadAheadUnits = 2;
    for (std::uint32_t u = 7; u < 7 + c.Prefilled; ++u) Get(u);
    ASSERT_NE(File->ReadData(nullptr, 1, rdForward), nullptr);  // units 1, 2 cached
    if (c.AllDirty) {
      for (std::uint32_t u : {1u, 2u, 7u, 8u}) Change(Get(u), 1);
    }
    const std::uint8_t* scanned = File->ReadData(nullptr, 3, rdForward);  // the run: 3, 4
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(scanned[0], Pattern(3, 0));
    const int reads = Faulty->Reads;
    const int writes = Faulty->Writes;
    TBuffer* taken = File->GetBuffer(nullptr, 3);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Faulty->Reads, reads);
    EXPECT_EQ(Faulty->Writes - writes, c.FlushWrites);
    EXPECT_FALSE(taken->Dirty);
    EXPECT_TRUE(Holds(taken, 3));
    Change(taken, 5);
    File->ReleaseBuffer(taken);
    ASSERT_TRUE(File->FlushBuffers(false));
    const std::vector<std::uint8_t> disk = OnDisk(3);
    for (std::uint32_t k = 0; k < disk.size(); ++k) ASSERT_EQ(disk[k], Pattern(3, k, 5)) << k;
    const int readsAfterCheck = Faulty->Reads;
    const std::uint8_t* next = File->ReadData(nullptr, 4, rdForward);
    ASSERT_NE(next, nullptr);
    for (std::uint32_t k = 0; k < File->PageSize(); ++k) ASSERT_EQ(next[k], Pattern(4, k)) << k;
    EXPECT_EQ(Faulty->Reads, readsAfterCheck);  // still in the run
  }
}

TEST_F(BufferedFileTest, FullCacheGrowsByGrowByInTransactionOrWhenAllPinned) {
  const struct {
    TUnitKind Kind;
    bool Transaction;
    std::uint32_t GrowBy;
  } cases[] = {{ukRecord, true, 64}, {ukPage, true, 4}, {ukBlock, true, 32}, {ukRecord, false, 64}};
  for (const auto& c : cases) {
    Open(0, 4, c.Kind);
    Owner.Transaction = c.Transaction;
    std::vector<TBuffer*> pins;
    for (std::uint32_t u = 1; u <= 4; ++u) {
      TBuffer* buffer = File->GetBuffer(nullptr, u);
      Change(buffer, 1);
      if (c.Transaction) {
        File->ReleaseBuffer(buffer);  // dirty, unpinned
      } else {
        pins.push_back(buffer);  // pinned
      }
    }
    Get(5);
    EXPECT_EQ(File->Capacity(), 4u + c.GrowBy);
    EXPECT_EQ(File->BufferCount(), 5u);
    EXPECT_EQ(Faulty->Writes, 0);
    for (TBuffer* pin : pins) File->ReleaseBuffer(pin);
    Owner = TStandInOwner{};
    TearDown();
  }
}

// Once a search found every buffer dirty or pinned, a buffer that becomes clean and unpinned
// later (a release, a flush) must be taken again instead of growing the cache.
TEST_F(BufferedFileTest, BufferFreedAfterGrowingIsTakenBeforeGrowingAgain) {
  Open(0, 4, ukPage);  // appends only: nothing is read into the cache
  Owner.Transaction = true;
  TBuffer* pinned = File->GetBuffer(nullptr, 1);  // clean but pinned
  for (std::uint32_t u = 2; u <= 5; ++u) Change(Get(u), 1);
  EXPECT_EQ(File->Capacity(), 8u);  // unit 5 found no victim
  for (std::uint32_t u = 6; u <= 8; ++u) Change(Get(u), 1);
  ASSERT_EQ(File->BufferCount(), 8u);

  File->ReleaseBuffer(pinned);
  Change(Get(9), 1);
  EXPECT_EQ(File->Capacity(), 8u);
  EXPECT_EQ(File->CachedBuffer(1), nullptr);
  Change(Get(10), 1);  // all dirty again: grows
  EXPECT_EQ(File->Capacity(), 12u);
  for (std::uint32_t u = 11; u <= 13; ++u) Change(Get(u), 1);
  ASSERT_EQ(File->BufferCount(), 12u);

  EXPECT_TRUE(File->FlushBuffers(false));  // everything clean now
  Get(14);
  EXPECT_EQ(File->Capacity(), 12u);
  EXPECT_EQ(File->CachedBuffer(2), nullptr);  // the least recently used
}

// A unit of the window just read may itself be the only victim left for the next one.
TEST_F(BufferedFileTest, ReadAheadMayTakeItsOwnFarUnitAsVictim) {
  Open(10, 4);
  std::vector<TBuffer*> pins;
  for (std::uint32_t u = 1; u <= 3; ++u) pins.push_back(File->GetBuffer(nullptr, u));
  Get(4);
  File->ReadAheadUnits = 2;
  EXPECT_TRUE(Holds(Get(6, true, rdForward), 6));
  EXPECT_EQ(File->CachedBuffer(4), nullptr);
  EXPECT_EQ(File->CachedBuffer(7), nullptr);
  EXPECT_EQ(File->BufferCount(), 4u);
  EXPECT_EQ(File->Capacity(), 4u);
  for (TBuffer* pin : pins) File->ReleaseBuffer(pin);
  for (std::uint32_t u = 1; u <= 10; ++u) EXPECT_TRUE(Holds(Get(u, true, rdForward), u)) << u;
  EXPECT_EQ(File->BufferCount(), 4u);
}

TEST_F(BufferedFileTest, TrimBuffersKeepsTheMostRecentlyUsed) {
  Open(10, 8);
  for (std::uint32_t u = 1; u <= 8; ++u) Get(u);
  Get(2);
  Get(5);
  File->MaxBuffersOverride = 3;
  File->TrimBuffers();
  ASSERT_EQ(File->BufferCount(), 3u);
  for (std::uint32_t u = 1; u <= 8; ++u) {
    const bool kept = u == 2 || u == 5 || u == 8;
    EXPECT_EQ(File->CachedBuffer(u) != nullptr, kept) << u;
    if (kept) {
      EXPECT_TRUE(Holds(File->CachedBuffer(u), u)) << u;
    }
  }
  for (std::uint32_t u = 1; u <= 10; ++u) EXPECT_TRUE(Holds(Get(u), u)) << u;
}

TEST_F(BufferedFileTest, TrimBuffersShrinksToMaxBuffersOutsideTransaction) {
  Open(0, 4);
  Owner.Transaction = true;
  for (std::uint32_t u = 1; u <= 10; ++u) Change(Get(u), 1);
  EXPECT_EQ(File->BufferCount(), 10u);
  // Inside the transaction dirty buffers stay in memory.
  File->TrimBuffers();
  EXPECT_EQ(File->BufferCount(), 10u);
  EXPECT_EQ(Faulty->Writes, 0);
  Owner.Transaction = false;
  File->TrimBuffers();
  EXPECT_EQ(File->BufferCount(), 4u);
  EXPECT_EQ(File->Capacity(), 4u);
  EXPECT_EQ(Faulty->Writes, 1);
  for (std::uint32_t u = 1; u <= 10; ++u) EXPECT_EQ(OnDisk(u)[0], Pattern(u, 0, 1)) << u;
}

TEST_F(BufferedFileTest, DiscardAndResetCache) {
  Open(10, 4);
  Change(Get(1), 1);
  Get(2);
  File->DiscardBuffers();
  EXPECT_EQ(File->BufferCount(), 0u);
  EXPECT_EQ(OnDisk(1)[0], Pattern(1, 0));  // dropped, not written
  EXPECT_TRUE(Holds(Get(1), 1));
  File->MaxBuffersOverride = 10;
  File->ResetCache();
  EXPECT_EQ(File->Statistics().Misses, 0u);
  EXPECT_EQ(File->Capacity(), 10u);
  EXPECT_EQ(File->ReadAheadMax(), 5u);
}

TEST_F(BufferedFileTest, ChangeFoundOnMissDropsEverythingAndReturnsNothing) {
  Open(10, 8);
  Get(1);
  Owner.ChangeOnNextMiss = true;
  EXPECT_EQ(File->GetBuffer(nullptr, 2), nullptr);
  EXPECT_EQ(File->BufferCount(), 0u);
  EXPECT_TRUE(Holds(Get(2), 2));
}

TEST_F(BufferedFileTest, GrowingPastEngineLimitsIsTableFull) {
  const struct {
    TUnitKind Kind;
    std::uint32_t PageSize;
    std::uint32_t PageCount;
    bool Full;
  } cases[] = {
      {ukRecord, 64, DataEngine().MaxTableRecordCount(), true},  // record count
      {ukPage, 16, DataEngine().MaxTableRecordCount(), false},   // counts only for records
      {ukPage, 4096, 976562, true},                              // file size
      {ukPage, 4096, 976560, false},
  };
  for (const auto& c : cases) {
    Open(0, 8, c.Kind, c.PageSize);
    File->NextUnit = c.PageCount + 1;
    const TErrorCode code = CodeOf([&] { Get(c.PageCount + 1); });
    EXPECT_EQ(code, c.Full ? TARNIX_TABLEFULL : 0) << c.PageCount;
    TearDown();
  }
}

TEST_F(BufferedFileTest, EmptyFileTruncatesAtDataStart) {
  Open(10, 8);
  Owner.ForceFlush = true;
  File->EmptyFile();
  EXPECT_TRUE(Owner.Written);
  EXPECT_EQ(File->GetFileSize(), TTestBufferedFile::HeaderBytes);
  EXPECT_EQ(File->PageCount(), 0u);
}

// A change found by a miss discards the cache while the step that missed still holds the
// page it came from; that page must stay readable until released, and never come back.
TEST_F(BufferedFileTest, DiscardKeepsPinnedBuffersAliveUntilReleased) {
  Open(6, 8);
  TBuffer* held = File->GetBuffer(nullptr, 2);
  ASSERT_NE(held, nullptr);
  Change(held, 3);
  Get(4);
  File->DiscardBuffers();
  EXPECT_EQ(File->BufferCount(), 0u);
  EXPECT_EQ(File->CachedBuffer(2), nullptr);
  EXPECT_TRUE(Holds(held, 2, 3));  // still the caller's, unwritten
  File->ReleaseBuffer(held);
  EXPECT_FALSE(File->FlushBuffers(false));
  TBuffer* again = Get(2);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(Holds(again, 2));  // read afresh; the discarded change is gone
}

// A record made by the cache keeps its bytes in its own allocation, which cannot grow; one
// made apart owns a block that can. Copies between them, of equal or different sizes, take
// what fits and never write past either.
TEST_F(BufferedFileTest, RecordCopiesBetweenInlineAndOwnedBytes) {
  Open(0, 4);
  struct Case {
    std::uint32_t from, to;
    bool inlineTarget;
  } cases[] = {{16, 16, true}, {24, 16, true}, {8, 16, true}, {24, 16, false}, {8, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " inline " << c.inlineTarget);
    std::unique_ptr<TRecord> source = TRecord::Make(*File, c.from);
    for (std::uint32_t i = 0; i < c.from; ++i) source->Data()[i] = static_cast<std::uint8_t>(i + 1);
    source->Number = 5;
    source->Dirty = true;
    std::unique_ptr<TRecord> target =
        c.inlineTarget ? TRecord::Make(*File, c.to) : std::make_unique<TRecord>(*File, c.to);
    ASSERT_EQ(target->DataSize(), c.to);
    for (std::uint32_t i = 0; i < c.to; ++i) ASSERT_EQ(target->Data()[i], 0) << i;
    target->Assign(*source);
    EXPECT_EQ(target->Number, 5u);
    EXPECT_TRUE(target->Dirty);
    const std::uint32_t size = c.inlineTarget ? c.to : c.from;
    ASSERT_EQ(target->DataSize(), size);
    for (std::uint32_t i = 0; i < size; ++i) {
      EXPECT_EQ(target->Data()[i], i < c.from ? i + 1 : 0) << i;
    }
    EXPECT_EQ(target->SameData(*source), size == c.from);
  }
}

TEST(BufferedFileSettings, MaxBuffersFollowsThePoolSettings) {
  TDataEngine& engine = DataEngine();
  const auto dataSize = engine.MaxTableDataBufferSize();
  const auto indexSize = engine.MaxTableIndexBufferSize();
  const auto blobCount = engine.MaxTableBlobBufferCount();
  engine.SetMaxTableDataBufferSize(32768);
  engine.SetMaxTableIndexBufferSize(65536);
  engine.SetMaxTableBlobBufferCount(40);
  const struct {
    TUnitKind Kind;
    std::uint32_t PageSize;
    std::uint32_t Expected;
  } cases[] = {
      {ukRecord, 100, 32768 / (100 + 36)},
      {ukPage, 4096, 65536 / (4096 - 13 + 56)},
      {ukRecord, 40000, 1},  // never below one
      {ukBlock, 18, 40},     // no data bytes: the count setting alone
      {ukBlock, 64, 40},     // 32768 / (46 + 56) = 321, capped by the count
  };
  TStandInOwner owner;
  for (const auto& c : cases) {
    TTestBufferedFile file(owner, c.Kind, c.PageSize);
    EXPECT_EQ(file.MaxBuffers(), c.Expected) << c.PageSize;
    file.ResetCache();
    EXPECT_EQ(file.ReadAheadMax(), c.Kind == ukRecord ? std::max(1u, c.Expected / 2) : 1u);
  }
  engine.SetMaxTableDataBufferSize(dataSize);
  engine.SetMaxTableIndexBufferSize(indexSize);
  engine.SetMaxTableBlobBufferCount(blobCount);
}

// Random reads, changes, appends, flushes and trims against a plain map of unit contents.
TEST_F(BufferedFileTest, MatchesReferenceModelUnderRandomOperations) {
  Open(12, 5);
  File->ReadAheadUnits = 3;
  File->Exclusive = true;  // appended units may then be missing from the file
  Owner.Written = true;
  std::map<std::uint32_t, std::uint32_t> salt;  // unit -> salt of its current content
  for (std::uint32_t u = 1; u <= 12; ++u) salt[u] = 0;
  std::mt19937 random(7);
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(random() % 10);
    const std::uint32_t count = File->PageCount();
    if (op < 5) {
      const std::uint32_t u = 1 + random() % count;
      const auto direction = static_cast<TReadDirection>(static_cast<int>(random() % 3) - 1);
      TBuffer* buffer = Get(u, random() % 2 == 0, direction);
      ASSERT_TRUE(Holds(buffer, u, salt[u])) << "step " << step << " unit " << u;
    } else if (op < 8) {
      const std::uint32_t u = 1 + random() % count;
      const std::uint32_t s = 1 + random() % 200;
      Change(Get(u), s);
      salt[u] = s;
    } else if (op == 8 && count < 40) {
      TBuffer* buffer = Get(count + 1);
      ASSERT_TRUE(Holds(buffer, count + 1, 0) || buffer->Data()[0] == 0);
      Change(buffer, 0);
      salt[count + 1] = 0;
    } else if (random() % 2 == 0) {
      File->FlushBuffers(false);
    } else {
      File->TrimBuffers();
    }
    ASSERT_LE(File->BufferCount(), File->Capacity());
  }
  File->FlushBuffers(false);
  File->DiscardBuffers();
  for (const auto& [u, s] : salt) {
    const std::vector<std::uint8_t> image = OnDisk(u);
    for (std::uint32_t k = 0; k < image.size(); ++k) {
      ASSERT_EQ(image[k], Pattern(u, k, s)) << "unit " << u;
    }
  }
}

// Which units stay cached, and how far the cache grows, against a plain least-recently-used
// list, inside and outside a transaction: dirty and pinned buffers are passed over, a commit
// (flush) makes them victims again, in their order of use.
TEST_F(BufferedFileTest, ReplacementFollowsAPlainLeastRecentlyUsedModel) {
  for (const bool transaction : {true, false}) {
    Open(60, 6);
    Owner.Transaction = transaction;
    struct TState {
      bool Dirty = false;
      bool Pinned = false;
    };
    std::list<std::uint32_t> order;  // most recently used first
    std::map<std::uint32_t, TState> cached;
    std::size_t capacity = 6;
    std::vector<TBuffer*> pins;
    const auto victim = [&]() -> std::optional<std::uint32_t> {
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!cached[*it].Dirty && !cached[*it].Pinned) return *it;
      }
      return std::nullopt;
    };
    const auto flush = [&] {
      for (auto& [unit, state] : cached) {
        if (!state.Pinned) state.Dirty = false;
      }
    };
    // The model's side of GetBuffer: a hit moves to the front, a miss takes a victim.
    const auto use = [&](std::uint32_t u) {
      if (cached.count(u) != 0) {
        order.remove(u);
      } else if (cached.size() >= capacity) {
        std::optional<std::uint32_t> out = victim();
        if (!out && !transaction) {
          flush();
          out = victim();
        }
        if (out) {
          order.remove(*out);
          cached.erase(*out);
        } else {
          capacity += UnitTraits(ukRecord).GrowBy;
        }
      }
      order.push_front(u);
      cached.emplace(u, TState{});
    };
    std::mt19937 random(transaction ? 3 : 4);
    for (int step = 0; step < 4000; ++step) {
      const int op = static_cast<int>(random() % 20);
      const std::uint32_t u = 1 + random() % 60;
      if (op < 10) {
        use(u);
        Get(u);
      } else if (op < 16) {
        use(u);
        Change(Get(u), 1);
        cached[u].Dirty = true;
      } else if (op == 16 && pins.size() < 3) {
        use(u);
        pins.push_back(File->GetBuffer(nullptr, u));
        cached[u].Pinned = true;
      } else if (op == 17 && !pins.empty()) {
        TBuffer* pin = pins.back();
        pins.pop_back();
        const std::uint32_t n = pin->Number;
        File->ReleaseBuffer(pin);
        cached[n].Pinned = std::count_if(pins.begin(), pins.end(),
                                         [n](const TBuffer* p) { return p->Number == n; }) > 0;
      } else if (op == 18 && step % 7 == 0) {
        File->FlushBuffers(true);
        flush();
      }
      ASSERT_EQ(File->BufferCount(), cached.size()) << "step " << step;
      ASSERT_EQ(File->Capacity(), capacity) << "step " << step;
      for (const auto& [unit, state] : cached) {
        ASSERT_NE(File->CachedBuffer(unit), nullptr) << "step " << step << " unit " << unit;
      }
    }
    for (TBuffer* pin : pins) File->ReleaseBuffer(pin);
    Owner = TStandInOwner{};
    TearDown();
  }
}

// Units whose numbers are 256 apart share a slot of the cache's table of recent finds; as
// they evict, re-read and trim each other, every request must still get its own unit.
TEST_F(BufferedFileTest, UnitsSharingARecentSlotNeverGetEachOther) {
  Open(800, 4);
  File->ReadAheadUnits = 3;
  const std::uint32_t family[] = {1, 257, 513, 769, 2, 258, 514, 770};
  std::mt19937 random(19);
  for (int step = 0; step < 4000; ++step) {
    const std::uint32_t u = family[random() % 8];
    switch (random() % 8) {
      case 0:
        File->TrimBuffers();
        break;
      case 1:
        if (random() % 4 == 0) File->DiscardBuffers();
        break;
      default: {
        const auto direction = static_cast<TReadDirection>(static_cast<int>(random() % 3) - 1);
        TBuffer* buffer = Get(u, random() % 2 == 0, direction);
        ASSERT_EQ(buffer->Number, u) << "step " << step;
        ASSERT_TRUE(Holds(buffer, u)) << "step " << step << " unit " << u;
      }
    }
  }
}

// On a physical file a read-ahead of c units and a flush of n consecutive units are one
// system call each.
TEST(BufferedPhysicalFile, ReadAheadAndRunAreOneSystemCallEach) {
  TTempDir dir;
  TStandInOwner owner;
  {
    TTestBufferedFile file(owner, ukRecord, 100);
    owner.File = &file;
    file.FileName = dir.File("units.dat");
    file.CreateFile();
    file.MaxBuffersOverride = 64;
    file.ResetCache();
    for (std::uint32_t u = 1; u <= 16; ++u) {
      TBufferPin pin = file.PinBuffer(nullptr, u);
      pin->Data()[0] = static_cast<std::uint8_t>(u);
      pin->MarkDirty();
    }
    auto* base = static_cast<TPhysicalFile*>(file.BaseFile());
    const std::uint64_t writes = base->WriteCalls();
    EXPECT_TRUE(file.FlushBuffers(false));
    EXPECT_EQ(base->WriteCalls() - writes, 1u);
    file.DiscardBuffers();
    file.ReadAheadUnits = 8;
    const std::uint64_t reads = base->ReadCalls();
    TBufferPin pin = file.PinBuffer(nullptr, 5, true, rdForward);
    EXPECT_EQ(base->ReadCalls() - reads, 1u);
    EXPECT_EQ(file.BufferCount(), 8u);
    EXPECT_EQ(pin->Data()[0], 5);
    EXPECT_EQ(file.CachedBuffer(12)->Data()[0], 12);
  }
}

}  // namespace
}  // namespace tarnix::test
