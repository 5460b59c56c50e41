// TTARNIXDatabase: the database component. It names a database (DatabaseName) and its
// directory (Directory; empty: the process's working directory at connect time; the name
// "Memory": the engine's in-memory database) and, while connected, holds the engine's
// TDataDirectory from its session (DataDirectory()). Datasets register with it; a
// disconnect closes them first. A temporary database is one OpenDatabase made for a name
// no database component had; it is destroyed when its last use goes and KeepConnection is
// false, or when its session deactivates.
//
// Names and directories take "\" as "/"; a Directory is trimmed of blanks and trailing "/".
// Owned by its session component (moved to another session's list when SessionName says
// so); the directory object belongs to the engine session. The session's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/dataset/custom_connection.h"

namespace tarnix {

class TDataDirectory;
class TTARNIXSession;
class TTARNIXQuery;
class TTARNIXParams;

class TTARNIXDatabase : public TCustomConnection {
 public:
  ~TTARNIXDatabase() override;

  TTARNIXSession& Session() const { return *Session_; }
  const void* Owner() const { return Owner_; }
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(std::string_view name);
  const std::string& Directory() const { return Directory_; }
  void SetDirectory(std::string_view directory);
  const std::string& RemoteDatabase() const { return RemoteDatabase_; }
  void SetRemoteDatabase(std::string_view name);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view name);
  bool KeepConnection = true;
  bool KeepTablesOpen() const { return KeepTablesOpen_; }
  void SetKeepTablesOpen(bool value);

  // The engine's directory while connected, else null.
  TDataDirectory* DataDirectory() const { return DataDirectory_; }
  // Uses the directory of someone else (not closed by this component).
  void AttachDirectory(TDataDirectory& directory);
  bool Temporary() const { return Temporary_; }
  int UseCount() const { return UseCount_; }

  // --- transactions ----------------------------------------------------------------------------
  // tables: the names of the tables taking part; empty: the whole database.
  void StartTransaction(const std::vector<std::string>& tables = {});
  void Commit(bool forceFlush = false);
  void Rollback();
  bool InTransaction() const;

  // --- SQL (database_execute.cpp) --------------------------------------------------------------
  // Runs SQL text in this database through query (or a temporary one), with params copied
  // into the query's parameters by name; returns the rows affected over the text.
  std::uint32_t Execute(std::string_view sql, const TTARNIXParams* params = nullptr,
                        TTARNIXQuery* query = nullptr);

 protected:
  bool GetConnected() const override { return DataDirectory_ != nullptr; }
  void DoConnect() override;
  void DoDisconnect() override;
  void CloseClient(TDataSet& dataSet) override;

 private:
  friend class TTARNIXSession;
  TTARNIXDatabase(TTARNIXSession& session, const void* owner);
  void CheckDisconnected() const;
  void CheckTransaction() const;

  TTARNIXSession* Session_;
  const void* Owner_;
  std::string DatabaseName_;
  std::string Directory_;
  std::string RemoteDatabase_;
  std::string SessionName_;
  bool KeepTablesOpen_ = false;
  TDataDirectory* DataDirectory_ = nullptr;
  int UseCount_ = 0;
  bool Temporary_ = false;
  bool Attached_ = false;
  bool Destroying_ = false;
};

// A name that is a path: it holds ":" or "/".
bool IsPathName(std::string_view name);

}  // namespace tarnix
