// TDirectoryUse: one opening of the directory a table reference of a statement names, held
// for as long as the statement needs it. A reference without a directory part, or one naming
// the statement's own database, shares the statement's directory; any other is opened by
// its path. The session's thread only.
#pragma once

#include <string_view>

#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

class TDirectoryUse {
 public:
  TDirectoryUse(TDataSession& session, TDataDirectory& statementDirectory,
                std::string_view databaseName);
  ~TDirectoryUse() { Session_.CloseDirectory(Directory_); }
  TDirectoryUse(const TDirectoryUse&) = delete;
  TDirectoryUse& operator=(const TDirectoryUse&) = delete;

  TDataDirectory& operator*() const { return *Directory_; }
  TDataDirectory* operator->() const { return Directory_; }
  TDataDirectory* Get() const { return Directory_; }

 private:
  TDataSession& Session_;
  TDataDirectory* Directory_;
};

// The directory a table reference names, opened once more (close it with CloseDirectory).
TDataDirectory& OpenReferencedDirectory(TDataSession& session, TDataDirectory& statementDirectory,
                                        std::string_view databaseName);

}  // namespace tarnix
