// Single-table expressions, conditions, sub-queries, grouping and ordering against SQLite:
// random tables of every numeric type and text, set up by CREATE TABLE, CREATE INDEX,
// INSERT ... VALUES, INSERT ... SELECT and DELETE, then random queries run through
// "tarnix sql --batch"; each statement's rows (sorted, or in order along the ORDER BY
// columns) and counts must agree. TARNIX_PEER_SEEDS asks for a longer run.
#include "tests/sql/peer_single_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace tarnix {
namespace {

using peer::TPeerStatement;
using peer::TSingleTableGenerator;
using tool::test::TToolDir;
using tool::test::WriteFile;

using TRow = std::vector<std::string>;

// Numbers compare by value: the two print floats with different digits. A string result
// column stores no trailing blanks here, so they go on both sides.
std::string Normal(std::string value) {
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (value.empty()) return value;
  char* end = nullptr;
  const double d = std::strtod(value.c_str(), &end);
  if (end == nullptr || *end != '\0' || value.find_first_of("xXnN") != std::string::npos)
    return value;
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", d == 0 ? 0.0 : d);
  return text;
}

TRow Cells(const std::string& line) {
  TRow row;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    row.push_back(
        Normal(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return row;
}

struct TOutcome {
  std::vector<TRow> Rows;
  std::string Status;  // "#ok N" or the error
};

class TPeer {
 public:
  TPeer() {
    sqlite3_open(":memory:", &Db_);
    // LIKE tells case apart here.
    sqlite3_exec(Db_, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
  }
  ~TPeer() { sqlite3_close(Db_); }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  TOutcome Run(const std::string& sql, bool select) {
    TOutcome out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(Db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      out.Status = std::string("#peer-error ") + sqlite3_errmsg(Db_);
      return out;
    }
    const int before = sqlite3_total_changes(Db_);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      TRow row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.push_back(Normal(text != nullptr ? text : ""));
      }
      out.Rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      out.Status = std::string("#peer-error ") + sqlite3_errmsg(Db_);
    } else {
      out.Status = "#ok " + std::to_string(select ? static_cast<int>(out.Rows.size())
                                                  : sqlite3_total_changes(Db_) - before);
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* Db_ = nullptr;
};

// The batch output split per statement.
std::vector<TOutcome> Outcomes(const std::string& out) {
  std::vector<TOutcome> results(1);
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#ok", 0) == 0 || line.rfind("#error", 0) == 0) {
      results.back().Status = line;
      results.emplace_back();
      continue;
    }
    results.back().Rows.push_back(Cells(line));
  }
  results.pop_back();
  return results;
}

std::string Show(const std::vector<TRow>& rows) {
  std::string s;
  for (const TRow& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) s += (i ? "|" : "") + row[i];
    s += "\n";
  }
  return s;
}

// The rows as a set, and along the ORDER BY columns as a sequence.
bool Agree(const TPeerStatement& s, TOutcome ours, TOutcome peer) {
  if (ours.Status != peer.Status) return false;
  if (s.Exact) return ours.Rows == peer.Rows;
  if (!s.OrderKeys.empty()) {
    auto keys = [&](const std::vector<TRow>& rows) {
      std::vector<TRow> k;
      for (const TRow& row : rows) {
        TRow key;
        for (int i : s.OrderKeys) key.push_back(i < static_cast<int>(row.size()) ? row[i] : "?");
        k.push_back(key);
      }
      return k;
    };
    if (keys(ours.Rows) != keys(peer.Rows)) return false;
  }
  std::sort(ours.Rows.begin(), ours.Rows.end());
  std::sort(peer.Rows.begin(), peer.Rows.end());
  return ours.Rows == peer.Rows;
}

TEST(PeerSingleTableTest, ExpressionsConditionsAndOrderingAgreeWithSqlite) {
  const char* seeds = std::getenv("TARNIX_PEER_SEEDS");
  const unsigned last = seeds != nullptr ? static_cast<unsigned>(std::atoi(seeds)) : 8;
  int differences = 0;
  for (unsigned seed = 1; seed <= last && differences < 20; ++seed) {
    TSingleTableGenerator gen(seed);
    TPeer peer;
    const std::string create = gen.CreateTable();
    std::vector<TPeerStatement> statements{{create, create, {}}};
    for (auto& s : gen.Setup()) statements.push_back(s);
    const std::size_t setup = statements.size();
    for (int q = 0; q < 60; ++q) statements.push_back(gen.Query());

    std::string script;
    for (const TPeerStatement& s : statements) script += s.Ours + ";\n";
    TToolDir dir;
    WriteFile(dir.File("peer.sql"), script);
    // TARNIX_PEER_KEEP names a folder that keeps each seed's script for a rerun by hand.
    if (const char* keep = std::getenv("TARNIX_PEER_KEEP"))
      WriteFile(std::string(keep) + "/seed" + std::to_string(seed) + ".sql", script);
    const auto run = dir.Run({"sql", "db", dir.File("peer.sql"), "--batch"}, {}, dir.File(""));
    const auto ours = Outcomes(run.Out);
    ASSERT_EQ(ours.size(), statements.size())
        << "seed " << seed << ", status " << run.Status << "\n"
        << run.Err;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const TPeerStatement& s = statements[i];
      const TOutcome theirs = peer.Run(s.Peer, i >= setup);
      if (i < setup) {
        ASSERT_EQ(ours[i].Status, theirs.Status)
            << "seed " << seed << ": " << s.Ours << "\npeer: " << s.Peer;
        continue;
      }
      if (!Agree(s, ours[i], theirs)) {
        ++differences;
        ADD_FAILURE() << "seed " << seed << ": " << s.Ours << "\npeer: " << s.Peer << "\nours "
                      << ours[i].Status << ":\n"
                      << Show(ours[i].Rows) << "peer " << theirs.Status << ":\n"
                      << Show(theirs.Rows);
      }
    }
  }
}

}  // namespace
}  // namespace tarnix
