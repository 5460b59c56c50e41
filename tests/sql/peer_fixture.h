// Comparing result rows with SQLite: the in-memory peer database, the normal form of a row
// (numbers by value, since our floats print with more digits), and the rows of each statement
// of a "tarnix sql --batch" run.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tarnix::peer {

inline std::string Normal(const std::string& value) {
  if (value.empty()) return value;
  char* end = nullptr;
  const double d = std::strtod(value.c_str(), &end);
  if (end == nullptr || *end != '\0') return value;
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", d == 0 ? 0.0 : d);
  return text;
}

inline std::string NormalRow(const std::string& row) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = row.find('\t', start);
    out += Normal(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    out += '\t';
    start = tab + 1;
  }
  return out;
}

class TPeer {
 public:
  TPeer() { sqlite3_open(":memory:", &Db_); }
  ~TPeer() { sqlite3_close(Db_); }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;
  void Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // The rows, sorted, in normal form.
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += '\t';
        if (sqlite3_column_type(stmt, i) != SQLITE_NULL)
          row += reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      }
      rows.push_back(NormalRow(row));
    }
    sqlite3_finalize(stmt);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  sqlite3* Db_ = nullptr;
};

// The output of each statement: its rows, sorted, up to the "#ok" or "#error" line (an error
// line is kept as the last row).
inline std::vector<std::vector<std::string>> Results(const std::string& out) {
  std::vector<std::vector<std::string>> results(1);
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#ok", 0) == 0 || line.rfind("#error", 0) == 0) {
      std::sort(results.back().begin(), results.back().end());
      if (line.rfind("#error", 0) == 0) results.back().push_back(line);
      results.emplace_back();
      continue;
    }
    results.back().push_back(NormalRow(line));
  }
  results.pop_back();
  return results;
}

}  // namespace tarnix::peer
