/*
 * Turns the database name of a table reference into an open directory of the session, where each
 * TDirectoryUse stands for one OpenDirectory call that its destructor pairs with one
 * CloseDirectory.
 */
#include "sql/statements/statement_directory.h"

#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

TDataDirectory& OpenReferencedDirectory(TDataSession& session, TDataDirectory& statementDirectory,
                                        std::string_view databaseName) {
  // Blanks around both names are ignored, so a name of blanks only counts as no name.
  if (TrimBlanks(databaseName).empty() ||
      SameText(TrimBlanks(databaseName), TrimBlanks(statementDirectory.DatabaseName()))) {
    return session.OpenDirectory(statementDirectory.DatabaseName(), statementDirectory.Path());
  }
  return session.OpenDirectory(databaseName, databaseName);
}

TDirectoryUse::TDirectoryUse(TDataSession& session, TDataDirectory& statementDirectory,
                             std::string_view databaseName)
    : Session_(session),
      Directory_(&OpenReferencedDirectory(session, statementDirectory, databaseName)) {}

}  // namespace tarnix
