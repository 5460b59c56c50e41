// TLockRegions: where every lock byte lives. Pure arithmetic over two start-up values of the
// engine: T, the highest lockable offset, and R, the most records a table may hold. Nothing
// here touches a file; any thread may call.
//
// Lock file (s = table slot 1..4095):
//
//   T-65535-4096-268431360 .. +268431360   all tables (write lock of every table at once)
//   T-65535-4096-s*65535   .. +65535        table s: read = 1 random byte, write = all
//   T-65535-4096           .. +4096         transaction: database = all, table s = T-65535-s
//   T-65535                .. +65535        directory: read = 1 random byte, write = all
//
// Data file (B = T):
//
//   B-R-k   semaphore k (1..1024)           B-R .. +R   whole table (covers every record)
//   B-n     record n (n >= 1)
#pragma once

#include <cstdint>

namespace tarnix {

class TDataEngine;

// One byte range to lock: first offset and length.
struct TLockRange {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
  friend bool operator==(const TLockRange&, const TLockRange&) = default;
};

class TLockRegions {
 public:
  static constexpr std::uint64_t RegionSize = 65535;
  static constexpr std::uint64_t TransRegionSize = 4096;
  static constexpr std::uint64_t AllTablesSize = RegionSize * TransRegionSize;  // 268431360
  static constexpr std::uint32_t MaxSlots = 4095;
  static constexpr std::uint32_t SemaphoreCount = 1024;
  // A read-lock pick r lies in 1..MaxReadPick (r = max(1, random below 65535)).
  static constexpr std::uint32_t MaxReadPick = 65534;

  // The values of both settings, as the engine sets them at start-up.
  static constexpr std::uint64_t SmallMaxLockOffset = 4294967295ULL;
  static constexpr std::uint64_t LargeMaxLockOffset = 9223372036854775807ULL;
  static constexpr std::uint32_t SmallMaxRecordCount = 200000000;
  static constexpr std::uint32_t LargeMaxRecordCount = 1000000000;

  constexpr TLockRegions(std::uint64_t maxLockOffset, std::uint32_t maxRecordCount)
      : T_(maxLockOffset), R_(maxRecordCount) {}
  static constexpr TLockRegions ForLargeFileSupport(bool large) {
    return large ? TLockRegions(LargeMaxLockOffset, LargeMaxRecordCount)
                 : TLockRegions(SmallMaxLockOffset, SmallMaxRecordCount);
  }
  // From the engine's limits (valid once it started).
  static TLockRegions FromEngine(const TDataEngine& engine);

  constexpr std::uint64_t MaxLockOffset() const { return T_; }
  constexpr std::uint32_t MaxRecordCount() const { return R_; }

  // --- lock file ---------------------------------------------------------------------
  constexpr TLockRange Directory() const { return {T_ - RegionSize, RegionSize}; }
  constexpr TLockRange Transaction() const {
    return {T_ - RegionSize - TransRegionSize, TransRegionSize};
  }
  // Requires slot in 1..MaxSlots.
  constexpr TLockRange TableTransByte(std::uint32_t slot) const {
    return {T_ - RegionSize - slot, 1};
  }
  constexpr TLockRange Table(std::uint32_t slot) const {
    return {T_ - RegionSize - TransRegionSize - std::uint64_t{slot} * RegionSize, RegionSize};
  }
  constexpr TLockRange AllTables() const {
    return {T_ - RegionSize - TransRegionSize - AllTablesSize, AllTablesSize};
  }
  // The read-lock byte for pick r (1..MaxReadPick) of a region starting at regionStart.
  static constexpr TLockRange ReadByte(std::uint64_t regionStart, std::uint32_t pick) {
    return {regionStart + pick - 1, 1};
  }

  // --- data file ---------------------------------------------------------------------
  // Requires record in 1..R.
  constexpr TLockRange Record(std::uint32_t record) const { return {T_ - record, 1}; }
  constexpr TLockRange WholeTable() const { return {T_ - R_, R_}; }
  // Requires semaphore in 1..SemaphoreCount.
  constexpr TLockRange Semaphore(std::uint32_t semaphore) const { return {T_ - R_ - semaphore, 1}; }
  static constexpr bool ValidSemaphore(std::uint32_t semaphore) {
    return semaphore >= 1 && semaphore <= SemaphoreCount;
  }

 private:
  std::uint64_t T_;
  std::uint32_t R_;
};

// Picks r for a read lock: uniform in 1..MaxReadPick. Thread-safe, does not allocate.
std::uint32_t RandomReadPick();

}  // namespace tarnix
