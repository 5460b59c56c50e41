// Whole-file copies: plain and compressed round trips, format detection, progress, and
// damaged compressed input that must fail cleanly.
#include "engine/files/file_copy.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/files/engine_file.h"
#include "tests/engine/temp_dir.h"

namespace tarnix::test {
namespace {

// Exercises whole-file copies between in-memory engine files, through a stream and between files
// on disk. Input comes from a seeded generator, so a failing run repeats with the same bytes. Make
// creates a file, fills it and records its name, All reads it back for comparison, and TearDown
// deletes the recorded names. Compressed output is also checked by position: a marker, the level
// at index 16, then the pieces from index 17 on. One test replaces the engine's shared compression
// hooks and has to clear them again before other tests run.
std::vector<std::uint8_t> Content(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  // Compressible but not trivial: runs of random bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(random() % 16);
  return bytes;
}

TCopyOptions Level(int level) {
  TCopyOptions options;
  options.CompressionLevel = level;
  return options;
}

class FileCopyTest : public ::testing::Test {
 protected:
  // The caller owns the returned file, which is still open. Its name goes into Names so that
  // TearDown can reach the file after this object is gone. With empty bytes no write takes place.
  std::unique_ptr<TEngineFile> Make(const std::string& name,
                                    const std::vector<std::uint8_t>& bytes = {}) {
    auto file = std::make_unique<TEngineFile>("mem/copy/" + name, true);
    file->CreateFile();
    if (!bytes.empty()) file->WriteBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Names.push_back(file->FileName);
    return file;
  }
  // Moves the file's position: the seek is needed because an earlier write or copy can leave it
  // past the data. Callers that copy from the file afterwards rely on the copy starting at the
  // beginning by itself.
  static std::vector<std::uint8_t> All(TEngineFile& file) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetFileSize()));
    file.SeekFile(soBeginning, 0);
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
  }
  void TearDown() override {
    Files.clear();
    // A name can occur more than once, since tests call Make with the same name inside loops. An
    // engine error from one delete is dropped so that the loop still reaches the remaining names.
    for (const std::string& name : Names) {
      TEngineFile file(name, true);
      try {
        file.DeleteFile();
      } catch (const ETARNIXEngineError&) {
      }
    }
  }
  std::vector<std::unique_ptr<TEngineFile>> Files;
  std::vector<std::string> Names;
};

TEST_F(FileCopyTest, RoundTripsKeepEveryByte) {
  // The sizes sit on both sides of a piece boundary: no data, one byte, one short of a piece,
  // exactly one, one byte over, and three pieces with a 17-byte remainder.
  const std::size_t sizes[] = {
      0, 1, CopyPieceSize - 1, CopyPieceSize, CopyPieceSize + 1, 3 * CopyPieceSize + 17};
  for (std::size_t size : sizes) {
    for (int level : {0, 1, 9}) {
      const auto original = Content(size, static_cast<unsigned>(size));
      auto source = Make("source", original);
      auto copy = Make("copy", std::vector<std::uint8_t>(100, 0xEE));  // longer junk is cut
      auto back = Make("back", std::vector<std::uint8_t>(200000, 0xEE));
      const TCopyOptions options = Level(level);
      source->CopyFileTo(*copy, options);
      const auto stored = All(*copy);
      if (level > 0) {
        // Stops the test here if the header is incomplete, because the marker comparison and
        // stored[16] below read the first 17 bytes unchecked.
        ASSERT_GE(stored.size(), 17u);
        EXPECT_TRUE(
            std::equal(CompressedCopyMarker.begin(), CompressedCopyMarker.end(), stored.begin()));
        EXPECT_EQ(stored[16], level);
      } else {
        EXPECT_EQ(stored, original);
      }
      back->CopyFileFrom(*copy, options);
      EXPECT_EQ(All(*back), original) << size << " level " << level;
      // ScanCopy tells the format by itself.
      auto scanned = Make("scanned");
      copy->ScanCopy(*scanned);
      EXPECT_EQ(All(*scanned), original) << size << " level " << level;
      TearDown();
    }
  }
}

TEST_F(FileCopyTest, StreamsRoundTrip) {
  const auto original = Content(2 * CopyPieceSize + 5, 3);
  // Both levels copy from this one object, so the second pass also shows that a copy starts at the
  // beginning after an earlier one has read the file.
  auto source = Make("source", original);
  for (int level : {0, 6}) {
    std::stringstream stream;
    source->CopyToStream(stream, Level(level));
    auto back = Make("back");
    stream.seekg(0);
    back->CopyFromStream(stream, Level(level));
    EXPECT_EQ(All(*back), original) << level;
  }
}

TEST_F(FileCopyTest, ProgressStartsAtZeroStepsAndEndsAtHundred) {
  auto source = Make("source", Content(10 * CopyPieceSize, 5));
  auto dest = Make("dest");
  std::vector<int> seen;
  TCopyOptions options;
  options.ProgressStep = 25;
  options.OnProgress = [&](std::string_view name, int percent) {
    EXPECT_EQ(name, "mem/copy/source");
    seen.push_back(percent);
  };
  source->CopyFileTo(*dest, options);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  // The last step is left out because 100 is reported even when it comes early. Each of the ten
  // pieces adds 10 percent, so with a step of 25 the reports fall at 30, 60 and 90, and the final
  // one follows only 10 later.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_GE(seen[i] - seen[i - 1], 25) << i;
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 30, 60, 90, 100}));
}

TEST_F(FileCopyTest, DamagedCompressedCopiesFailCleanly) {
  auto source = Make("source", Content(2 * CopyPieceSize + 100, 9));
  auto packed = Make("packed");
  source->CopyFileTo(*packed, Level(5));
  const auto good = All(*packed);
  std::mt19937 random(11);
  int failures = 0;
  for (int round = 0; round < 200; ++round) {
    auto bad = good;
    if (round % 2 == 0) {
      // The new length lies between 17 and one less than the full size, so the header stays whole
      // and at least one byte is missing.
      bad.resize(17 + random() % (bad.size() - 17));  // cut short
    } else {
      // The mask is between 1 and 255, never 0, so the chosen byte after the header really
      // changes.
      bad[17 + random() % (bad.size() - 17)] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    auto damaged = Make("damaged", bad);
    auto out = Make("out");
    try {
      out->CopyFileFrom(*damaged, Level(5));
    } catch (const ETARNIXEngineError& error) {
      EXPECT_EQ(error.ErrorCode, TARNIX_UNCOMPRESS);
      ++failures;
    }
  }
  // A damaged copy may still unpack without an error, so not all 200 rounds have to fail, but more
  // than 150 must.
  EXPECT_GT(failures, 150);
  // Plain bytes are no compressed copy.
  auto plain = Make("plain", Content(100, 1));
  auto out = Make("out2");
  try {
    out->CopyFileFrom(*plain, Level(5));
    ADD_FAILURE() << "plain input accepted";
  } catch (const ETARNIXEngineError& error) {
    EXPECT_EQ(error.ErrorCode, TARNIX_UNCOMPRESS);
  }
}

// Replaced compression routines are what a compressed copy uses, and their failures carry
// the engine's codes.
TEST_F(FileCopyTest, CompressedCopiesGoThroughTheEngineHooks) {
  TEngineHooks& hooks = DataEngine().Hooks();
  // Runs on every way out of the test, including the early return of a failed ASSERT, so the
  // replaced hooks do not leak into later tests that use the same engine.
  struct TRestore {
    TEngineHooks& Hooks;
    ~TRestore() {
      Hooks.SetCompressHook({});
      Hooks.SetDecompressHook({});
    }
  } restore{hooks};
  // A stand-in "compressor": the level byte, then the bytes unchanged.
  hooks.SetCompressHook([](std::span<const std::uint8_t> in, int level, TBytes& out) {
    out.assign(1, static_cast<std::uint8_t>(level));
    out.insert(out.end(), in.begin(), in.end());
    return true;
  });
  hooks.SetDecompressHook([](std::span<const std::uint8_t> in, TBytes& out) {
    // Without the leading level byte there is nothing to skip, and begin() + 1 would step past the
    // end.
    if (in.empty()) return false;
    out.assign(in.begin() + 1, in.end());
    return true;
  });
  const auto original = Content(CopyPieceSize + 10, 7);
  auto source = Make("source", original);
  auto packed = Make("packed");
  auto back = Make("back");
  source->CopyFileTo(*packed, Level(3));
  const auto stored = All(*packed);
  ASSERT_EQ(stored.size(), 17u + 2 * (4 + 1) + original.size());
  EXPECT_EQ(stored[17 + 4], 3);  // the stand-in's mark on the first piece
  back->CopyFileFrom(*packed, Level(3));
  EXPECT_EQ(All(*back), original);

  const struct {
    bool FailCompress;
    TErrorCode Expected;
  } cases[] = {{true, TARNIX_COMPRESS}, {false, TARNIX_UNCOMPRESS}};
  // The failing compression hook stays set during the second case. That does no harm, because this
  // case only unpacks the copy packed earlier.
  for (const auto& c : cases) {
    if (c.FailCompress) {
      hooks.SetCompressHook([](std::span<const std::uint8_t>, int, TBytes&) { return false; });
    } else {
      hooks.SetDecompressHook([](std::span<const std::uint8_t>, TBytes&) { return false; });
    }
    auto out = Make("out");
    try {
      if (c.FailCompress) {
        source->CopyFileTo(*out, Level(3));
      } else {
        out->CopyFileFrom(*packed, Level(3));
      }
      ADD_FAILURE() << "no error for " << c.Expected;
    } catch (const ETARNIXEngineError& error) {
      EXPECT_EQ(error.ErrorCode, c.Expected);
    }
  }
}

TEST_F(FileCopyTest, PhysicalFilesCopyToo) {
  TTempDir dir;
  const auto original = Content(CopyPieceSize + 3, 4);
  TEngineFile source(dir.File("a.dat")), dest(dir.File("a.dbk"));
  source.CreateFile();
  source.WriteBuffer(original.data(), static_cast<std::uint32_t>(original.size()));
  dest.CreateFile();
  source.CopyFileTo(dest, Level(1));
  // The content uses only the values 0 to 15, four bits of each byte, so even level 1 saves more
  // than the header adds.
  EXPECT_LT(dest.GetFileSize(), static_cast<std::int64_t>(original.size()));
  source.SeekFile(soBeginning, 0);
  source.WriteBuffer(nullptr, 0);
  source.CopyFileFrom(dest, Level(1));
  EXPECT_EQ(All(source), original);
}

}  // namespace
}  // namespace tarnix::test
