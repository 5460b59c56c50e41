// TTARNIXDBDataSet: a cursor dataset that finds its database by DatabaseName and
// SessionName (both empty: the default session's temporary database of the working
// directory). It holds the database while it needs it, for up to 16 purposes, each at
// most once: 0 while the cursor is open, 3 during a table maintenance operation, others for
// further table operations. The first purpose held opens the database through its session
// and registers the dataset with it; the last one released unregisters and closes it.
//
// The database is a link (its session owns it); it closes this dataset when it disconnects.
// A subclass with its own close work (DestroyHandle, UseDatabase) closes in its own
// destructor: by the time this one runs, its overrides are gone. The dataset's thread only.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

#include "components/tarnix/cursor_dataset.h"

namespace tarnix {

class TTARNIXDatabase;
class TTARNIXSession;

class TTARNIXDBDataSet : public TTARNIXDataSet {
 public:
  static constexpr int OpenPurpose = 0;
  static constexpr int MaintenancePurpose = 3;

  ~TTARNIXDBDataSet() override;

  const std::string& DatabaseName() const { return DatabaseName_; }
  // Closed only; "\" is taken as "/".
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view name);
  // The database while a purpose is held, else null.
  TTARNIXDatabase* Database() const { return Database_; }
  TTARNIXSession& DBSession() const;
  bool HoldsPurpose(int purpose) const { return Purposes_.test(purpose); }
  bool HoldsDatabase() const { return Purposes_.any(); }

  // Called by the database when it disconnects.
  virtual void CloseForDatabase();

 protected:
  // AcquireDatabase (acquire) or ReleaseDatabase; false for a purpose outside 0..15.
  virtual bool UseDatabase(int purpose, bool acquire);
  void AcquireDatabase(int purpose) { UseDatabase(purpose, true); }
  void ReleaseDatabase(int purpose) { UseDatabase(purpose, false); }
  // Holds a purpose for one operation and lets it go on every path.
  class TPurposeGuard {
   public:
    TPurposeGuard(TTARNIXDBDataSet& set, int purpose) : Set_(set), Purpose_(purpose) {
      Set_.AcquireDatabase(purpose);
    }
    ~TPurposeGuard() {
      try {
        Set_.ReleaseDatabase(Purpose_);
      } catch (...) {
      }
    }
    TPurposeGuard(const TPurposeGuard&) = delete;
    TPurposeGuard& operator=(const TPurposeGuard&) = delete;

   private:
    TTARNIXDBDataSet& Set_;
    int Purpose_;
  };
  // The open database's directory ("Cannot perform this operation on a closed database").
  TDataDirectory& Directory() const;
  // Mark the table definitions out of date (tables).
  virtual void NamesChanged() {}

  void InternalOpen() override;
  void InternalClose() override;

 private:
  std::string DatabaseName_;
  std::string SessionName_;
  TTARNIXDatabase* Database_ = nullptr;
  std::bitset<16> Purposes_;
};

}  // namespace tarnix
