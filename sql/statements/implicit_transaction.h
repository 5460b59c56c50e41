// The transaction a data-changing statement runs in, and the progress of its row loop.
//
// TImplicitTransaction: unless the target's directory is inside a transaction already (the
// caller's, called outer here), Start opens one restricted to the target table, and every
// commit-interval changed rows are committed as one portion: written (flushed to the disk
// with FLUSH) while the table stays in the transaction, a fresh change snapshot taken on the
// target cursor, rows affected moved on. Finish commits the last portion and ends the
// transaction; RollBack, and the destructor of an unfinished one, undo the rows changed since
// the last portion. Inside an outer transaction nothing is started or ended; an explicit
// COMMIT INTERVAL still commits portions of it. A transaction of its own covers each
// portion's records with the whole-table lock when nothing of the table is locked anywhere
// (the portion's end releases it), so its rows take no record lock each.
//
// TRowProgress: percent of the rows visited, reported through the hook whenever it has grown
// by the session's progress step; the hook may ask to abort.
//
// Both are links to the caller's directory, cursor and counters; the session's thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/parser/data_query.h"

namespace tarnix {

// Rows per portion: what twice the data buffer size holds, at most the buffer count.
std::uint32_t ComputedCommitInterval(std::uint16_t recordSize);

class TImplicitTransaction {
 public:
  // rowsAffected is the statement's counter, kept current at each portion.
  TImplicitTransaction(TDataDirectory& directory, TDataCursor& target, const TDataQuery& query,
                       std::uint32_t& rowsAffected);
  ~TImplicitTransaction();
  TImplicitTransaction(const TImplicitTransaction&) = delete;
  TImplicitTransaction& operator=(const TImplicitTransaction&) = delete;

  void Start();
  // After each changed row.
  void RowChanged();
  void Finish();
  // An abort or an error: the current portion is undone (outside an outer transaction).
  void RollBack();

  bool Outer() const { return Outer_; }
  std::uint32_t CommitInterval() const { return Interval_; }
  std::uint32_t Count() const { return Count_; }

 private:
  void CommitPortion();
  // The whole-table lock for the portion's rows, when it can be had at once.
  void CoverRecords();

  TDataDirectory& Directory_;
  TDataCursor& Target_;
  const TDataQuery& Query_;
  std::uint32_t& RowsAffected_;
  bool Outer_ = false;
  bool Open_ = false;  // started by this object and not yet ended
  std::uint32_t Interval_ = 0;
  std::uint32_t Count_ = 0;
};

class TRowProgress {
 public:
  using THook = std::function<void(unsigned percent, bool& abort)>;

  TRowProgress(const THook& hook, std::uint32_t total, const TDataSession& session);
  // The loop reached another record; true when the hook asked to abort.
  bool Visit();
  // 100 percent, unless that was the last report.
  void Finish();
  bool Aborted() const { return Abort_; }

 private:
  const THook& Hook_;
  std::uint32_t Total_;
  unsigned Step_;
  std::uint32_t Visits_ = 1;
  unsigned Reported_ = 0;
  bool ReportedFull_ = false;
  bool Abort_ = false;
};

}  // namespace tarnix
