// TSessionSettings: the few settings of a session that its directories and tables read at
// each operation (lock retries, change detection, flush mode, the private directory, table
// passwords). The session object implements it; TDefaultSessionSettings holds the defaults
// a new session starts with, for directories made without a session and for tests.
//
// Read by the thread that uses the session; the session may change a value between two
// operations, never during one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/md5.h"

namespace tarnix {

class TSessionSettings {
 public:
  virtual ~TSessionSettings() = default;
  // Where temporary tables go, with a trailing separator.
  virtual std::string GetPrivateDir() const = 0;
  // Write buffers through to the operating system's disk after every change.
  virtual bool ForceBufferFlush() const = 0;
  // Navigation re-reads the header under a read lock; cache misses then take none.
  virtual bool StrictChangeDetection() const = 0;
  // Attempts and pause for record, whole-table and semaphore locks.
  virtual std::uint8_t LockRetryCount() const = 0;
  virtual std::uint16_t LockWaitTime() const = 0;
  // A password in force whose digest is the one an encrypted table stores.
  virtual bool HasPassword(const TMD5Digest& digest) const = 0;
  // Puts a table password in force (creating an encrypted table registers its password).
  virtual void AddPassword(std::string_view password) = 0;
};

class TDefaultSessionSettings : public TSessionSettings {
 public:
  std::string GetPrivateDir() const override { return PrivateDir; }
  bool ForceBufferFlush() const override { return ForceFlush; }
  bool StrictChangeDetection() const override { return StrictChanges; }
  std::uint8_t LockRetryCount() const override { return RetryCount; }
  std::uint16_t LockWaitTime() const override { return WaitTime; }
  bool HasPassword(const TMD5Digest& digest) const override {
    return !Password.empty() && MD5Digest(Password) == digest;
  }
  void AddPassword(std::string_view password) override { Password = std::string(password); }

  std::string PrivateDir = "/tmp/";
  bool ForceFlush = false;
  bool StrictChanges = false;
  std::uint8_t RetryCount = 15;
  std::uint16_t WaitTime = 100;
  std::string Password;
};

}  // namespace tarnix
