// Starting a step again when the table changed under the cache: one limit, and one error
// naming the unit once it is reached.
#include "engine/files/unit_retry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/buffered_file_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix::test {
namespace {

// The kind passed to the file selects both the error code and the word that opens the message.
TEST(UnitRetry, ExhaustedRetriesRaiseTheKindsCorruptionNamingTheUnit) {
  struct TCase {
    TUnitKind Kind;
    TErrorCode Code;
    const char* Unit;
  };
  const TCase cases[] = {{ukRecord, TARNIX_FILECORRUPT, "record 3: "},
                         {ukPage, TARNIX_INDEXCORRUPT, "page 3: "},
                         {ukBlock, TARNIX_MEMOCORRUPT, "block 3: "}};
  for (const TCase& c : cases) {
    TStandInOwner owner;
    TTestBufferedFile file(owner, c.Kind, 64);
    int attempts = 0;
    const ETARNIXEngineError error = Raised([&] {
      // A false result asks for another attempt, so this step never succeeds and only the limit
      // ends it.
      RetryUnitChange(file, 3, [&] {
        ++attempts;
        return false;
      });
    });
    EXPECT_EQ(error.ErrorCode, c.Code);
    EXPECT_EQ(error.TableName, "Cache");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.ErrorMessage.rfind(c.Unit, 0), 0u) << error.ErrorMessage;
    EXPECT_NE(error.ErrorMessage.find(std::to_string(UnitRetryLimit)), std::string::npos);
    // The first attempt counts towards the limit too.
    EXPECT_EQ(attempts, UnitRetryLimit);
  }
}

// Zero means try again, and the first non-zero result is handed back. Success on the very last
// permitted attempt must still count, not raise.
TEST(UnitRetry, ALaterAttemptsResultIsReturned) {
  TStandInOwner owner;
  TTestBufferedFile file(owner, ukRecord, 64);
  int attempts = 0;
  const std::uint32_t got = RetryUnitChange(file, 1, [&] {
    ++attempts;
    return attempts == UnitRetryLimit ? 7u : 0u;
  });
  EXPECT_EQ(got, 7u);
}

TEST(UnitRetry, LoopRoundsStopAtTheLimitAtTheLastUnitReached) {
  TStandInOwner owner;
  TTestBufferedFile file(owner, ukPage, 64);
  int rounds = 0;
  const ETARNIXEngineError error = Raised([&] {
    // The loop has no condition: only the error raised by Again() leaves it.
    for (TUnitRetry retry(file, 1);; retry.Again()) {
      ++rounds;
      // Moves the retry to another unit without resetting its count. Round 1 names page 41, round
      // 2 page 42, and the error must name the last one, not the page 1 it began with.
      retry.At(40 + rounds);
    }
  });
  EXPECT_EQ(rounds, UnitRetryLimit);
  EXPECT_EQ(error.ErrorCode, TARNIX_INDEXCORRUPT);
  EXPECT_EQ(error.ErrorMessage.rfind("page " + std::to_string(40 + UnitRetryLimit), 0), 0u);
}

}  // namespace
}  // namespace tarnix::test
