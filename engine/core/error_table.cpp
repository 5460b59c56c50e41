// The rows below are the engine's error table; the message texts are part of the engine's
// interface (callers and users see them), so they are kept verbatim.
#include "engine/core/error_table.h"

#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"

namespace tarnix {

namespace {

using enum TErrorArg;

// A row holds the code, its name, the message template and the sources of the placeholders. They
// pair by position: for 9729 the first %s takes aIndex and the second aTable, so rewording a
// message in another order means reordering its list too. Use %s for text sources and %u for
// aOSError, aLine and aColumn; a mismatch compiles, but prints nothing or 0. Rows must ascend by
// code, and a new constant in error_codes.h needs a row here or its message falls back to the one
// of code 0.
constexpr TErrorEntry Entries[] = {
    {0, "TARNIX_NONE", "An unknown error occurred", {}},
    {8705, "TARNIX_BOF", "Beginning of table '%s' unexpectedly encountered", {aTable}},
    {8706, "TARNIX_EOF", "End of table '%s' unexpectedly encountered", {aTable}},
    {8708,
     "TARNIX_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {aTable}},
    {8709, "TARNIX_NOCURRREC", "No current record in the table '%s'", {aTable}},
    {8710, "TARNIX_RECNOTFOUND", "Record not found in the table '%s'", {aTable}},
    {8711, "TARNIX_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {aTable}},
    {8961, "TARNIX_HEADERCORRUPT", "Header information corrupt in the table '%s'", {aTable}},
    {8962, "TARNIX_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {aTable}},
    {8963, "TARNIX_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {aTable}},
    {8965, "TARNIX_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {aTable}},
    {9217, "TARNIX_READERR", "Error reading from the table or backup file '%s'", {aTable}},
    {9218, "TARNIX_WRITEERR", "Error writing to the table or backup file '%s'", {aTable}},
    {9477, "TARNIX_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {aTable}},
    {9479, "TARNIX_TABLEFULL", "The table '%s' is full and cannot contain any more data", {aTable}},
    {9480,
     "TARNIX_DATABASEFULL",
     "The database '%s' is full and cannot contain any more tables",
     {aDatabase}},
    {9482, "TARNIX_INTERNALLIMIT", "Too many filters defined for the table '%s'", {aTable}},
    {9487,
     "TARNIX_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table '%s'",
     {aTable}},
    {9492,
     "TARNIX_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {aTable}},
    {9494, "TARNIX_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {aTable}},
    {9498,
     "TARNIX_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {aTable}},
    {9729,
     "TARNIX_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {aIndex, aTable}},
    {9730,
     "TARNIX_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {aField, aTable}},
    {9731,
     "TARNIX_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {aField, aTable}},
    {9732,
     "TARNIX_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {aField, aTable}},
    {9985,
     "TARNIX_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {aField, aTable}},
    {9993,
     "TARNIX_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {aTable}},
    {9998,
     "TARNIX_INVALIDBLOBOFFSET",
     "Invalid BLOB offset into the table '%s' specified",
     {aTable}},
    {10000,
     "TARNIX_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {aField, aTable}},
    {10006,
     "TARNIX_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table "
     "'%s'",
     {aField, aTable}},
    {10010,
     "TARNIX_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {aTable}},
    {10015, "TARNIX_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {aTable}},
    {10022,
     "TARNIX_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {aIndex, aTable}},
    {10023,
     "TARNIX_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {aField, aIndex, aTable}},
    {10024, "TARNIX_INVALIDTABLENAME", "Invalid table name '%s' specified", {aTable}},
    {10026,
     "TARNIX_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {aIndex, aTable}},
    {10027,
     "TARNIX_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {aIndex, aTable}},
    {10029, "TARNIX_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {aTable}},
    {10030,
     "TARNIX_INVALIDBLOBHANDLE",
     "Invalid BLOB handle for the table '%s' specified",
     {aTable}},
    {10031, "TARNIX_TABLEOPEN", "The table '%s' is already in use", {aTable}},
    {10038,
     "TARNIX_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {aField, aTable}},
    {10050, "TARNIX_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {aTable}},
    {10051,
     "TARNIX_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {aTable, aMessage, aLine, aColumn}},
    {10221,
     "TARNIX_LOCKREADLOCK",
     "Cannot read lock the lock file for the database '%s'",
     {aDatabase}},
    {10222,
     "TARNIX_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database '%s'",
     {aDatabase}},
    {10223,
     "TARNIX_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database '%s'",
     {aDatabase}},
    {10224,
     "TARNIX_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database '%s'",
     {aDatabase}},
    {10225, "TARNIX_READLOCK", "Cannot read lock the table '%s'", {aTable}},
    {10226, "TARNIX_READUNLOCK", "Cannot read unlock the table '%s'", {aTable}},
    {10227, "TARNIX_WRITELOCK", "Cannot write lock the table '%s'", {aTable}},
    {10228, "TARNIX_WRITEUNLOCK", "Cannot write unlock the table '%s'", {aTable}},
    {10229, "TARNIX_TRANSLOCK", "Transaction cannot lock the database '%s'", {aDatabase}},
    {10230, "TARNIX_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {aDatabase}},
    {10241, "TARNIX_LOCKED", "Cannot lock the table '%s'", {aTable}},
    {10242, "TARNIX_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {aTable}},
    {10253, "TARNIX_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {aTable}},
    {10258, "TARNIX_RECLOCKFAILED", "Cannot lock record in the table '%s'", {aTable}},
    {10498,
     "TARNIX_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {aTable}},
    {10753,
     "TARNIX_NOTABLOB",
     "Invalid BLOB field '%s' specified for the table '%s'",
     {aField, aTable}},
    {11010, "TARNIX_OSENOENT", "Table or backup file '%s' does not exist", {aTable}},
    {11011,
     "TARNIX_INVALIDDIRECTORY",
     "The directory '%s' cannot be used - %s",
     {aDatabase, aMessage}},
    {11012,
     "TARNIX_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {aTable}},
    {11013, "TARNIX_OSEACCES", "Access denied to table or backup file '%s'", {aTable}},
    {11014, "TARNIX_OSEBADF", "Invalid operating system file handle for the table '%s'", {aTable}},
    {11016,
     "TARNIX_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {11023,
     "TARNIX_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {aTable}},
    {11025, "TARNIX_OSENOTSAM", "The table or backup file '%s' has been moved", {aTable}},
    {11047,
     "TARNIX_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {aOSError, aTable}},
    {11276,
     "TARNIX_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {aServer}},
    {11277,
     "TARNIX_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection",
     {aServer}},
    {11279,
     "TARNIX_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {aMessage, aServer}},
    {11280,
     "TARNIX_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {aServer}},
    {11281,
     "TARNIX_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {aServer}},
    {11282,
     "TARNIX_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "server or user connections has been reached",
     {aServer}},
    {11283,
     "TARNIX_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {aServer}},
    {11284, "TARNIX_REMOTECALLBACK", "An unknown error occurred", {}},
    {11285,
     "TARNIX_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {aServer}},
    {11286,
     "TARNIX_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {aServer}},
    {11287,
     "TARNIX_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {aServer}},
    {11288,
     "TARNIX_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {aUser, aDatabase, aServer}},
    {11289,
     "TARNIX_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {aUser, aServer}},
    {11290, "TARNIX_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291,
     "TARNIX_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {aUser, aServer}},
    {11292,
     "TARNIX_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {aUser, aServer}},
    {11293, "TARNIX_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "TARNIX_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {aDatabase, aServer}},
    {11295,
     "TARNIX_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {aDatabase, aServer}},
    {11296, "TARNIX_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "TARNIX_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {aUser, aDatabase, aServer}},
    {11298,
     "TARNIX_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {aUser, aDatabase, aServer}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300,
     "",
     "The procedure '%s' does not exist on the database server at '%s'",
     {aProcedure, aServer}},
    {11301,
     "",
     "The procedure '%s' already exists on the database server at '%s'",
     {aProcedure, aServer}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303,
     "",
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'",
     {aUser, aDatabase, aServer}},
    {11304,
     "",
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'",
     {aUser, aDatabase, aServer}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {aEvent, aServer}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {aEvent, aServer}},
    {11308,
     "TARNIX_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {aServer}},
    {11309,
     "TARNIX_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {aTable, aMessage}},
    {11310,
     "TARNIX_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {aTable, aMessage}},
    {11312,
     "TARNIX_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {aTable, aMessage}},
    {11313,
     "TARNIX_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {aTable, aMessage}},
    {11314,
     "TARNIX_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s",
     {aTable, aMessage}},
    {11949,
     "TARNIX_SQLPARSE",
     "SQL parsing error - %s at line %u, column %u",
     {aMessage, aLine, aColumn}},
    {11950, "TARNIX_SQLEXEC", "SQL execution error - %s", {aMessage}},
    {12035, "TARNIX_OLDVERSION", "The table '%s' is not the correct version", {aTable}},
    {12036, "TARNIX_BADSIGNATURE", "The table or backup file '%s' is not valid", {aTable}},
    {12292,
     "TARNIX_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {aField, aIndex, aTable}},
    {13060, "TARNIX_TABLEEXISTS", "The table '%s' already exists", {aTable}},
    {15001, "TARNIX_COMPRESS", "Error compressing data", {}},
    {15002, "TARNIX_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "TARNIX_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {aTable}},
};

// FindErrorEntry searches by halving, which would miss rows in an unsorted table, so a row in the
// wrong place stops the build. Equal neighbours still pass this check: with two rows for one code,
// the search would find the first and the second would never be used.
static_assert(std::ranges::is_sorted(Entries, {}, &TErrorEntry::Code));

const TErrorEntry Unknown = Entries[0];

// Gives the text for a %s placeholder. The result is a view and owns nothing, so it must be used
// while the text behind the context is alive; FormatErrorMessage appends it at once. A field left
// empty in the context gives empty text, and the message then shows a pair of quotes with nothing
// between them.
std::string_view TextItem(TErrorArg arg, const TErrorContext& c) {
  // A new text source needs a case here. Without one it reaches the default and vanishes from
  // messages without any error.
  switch (arg) {
    case aServer:
      return c.ServerAddress;
    case aUser:
      return c.UserName;
    case aDatabase:
      return c.DatabaseName;
    case aTable:
      return c.TableName;
    case aField:
      return c.FieldName;
    case aIndex:
      return c.IndexName;
    case aMessage:
      return c.ErrorMessage;
    case aProcedure:
      return c.ProcedureName;
    case aEvent:
      return c.EventName;
    // Reached by aNone and by the numeric sources aOSError, aLine and aColumn. They yield empty
    // text, so a faulty row gives an incomplete message instead of a second failure while an error
    // is being reported.
    default:
      return {};
  }
}

// The counterpart of TextItem for %u placeholders. Text sources have no number and end in the
// default.
std::uint32_t NumberItem(TErrorArg arg, const TErrorContext& c) {
  switch (arg) {
    case aOSError:
      // The conversion matches the unsigned %u form, so a negative system code would show as a
      // large number: -1 becomes 4294967295.
      return static_cast<std::uint32_t>(c.OSErrorCode);
    case aLine:
      return c.ErrorLine;
    case aColumn:
      return c.ErrorColumn;
    // 0 is also what an unset line or column would print, so a 0 in a message does not prove that
    // the row is at fault.
    default:
      return 0;
  }
}

}  // namespace

// Hands out a view of the constant array without copying. It stays valid for the whole run, and
// callers get the rows in ascending code order, including the row of code 0 and those with empty
// names.
std::span<const TErrorEntry> ErrorTable() {
  return Entries;
}

// Returns a pointer into the constant table, which the caller must not free, or null for a code
// without a row. Code 0 has a row, so it gives a pointer and not null.
const TErrorEntry* FindErrorEntry(TErrorCode code) {
  // Finds the first row whose code is not less than the wanted one, which need not be a match. For
  // 8707 it stops at the row of 8708.
  auto it = std::ranges::lower_bound(Entries, code, {}, &TErrorEntry::Code);
  // The end test has to come first. For a code above the last row, such as 16000 against 15878,
  // the search returns the end, where there is no entry to read. The second test turns a near miss
  // like 8707 into null.
  if (it == std::end(Entries) || it->Code != code) return nullptr;
  return &*it;
}

// Expands the template in one pass, copying plain characters and replacing placeholders from the
// context. For 11047 with OSErrorCode 5 and the table name orders, %u becomes 5 and %s becomes
// orders: An unknown operating system error 5 occurred with the table or backup file 'orders'. A
// code without a row still gives a message, so callers need not check the code first.
std::string FormatErrorMessage(TErrorCode code, const TErrorContext& context) {
  const TErrorEntry* entry = FindErrorEntry(code);
  // The fallback text does not contain the number, so the unlisted code is lost unless the caller
  // keeps it beside the message.
  if (entry == nullptr) entry = &Unknown;
  std::string result;
  // The extra 64 bytes leave room for typical names and save reallocations. This is no limit:
  // longer insertions make the string grow.
  result.reserve(entry->Message.size() + 64);
  // Counts the placeholders met so far and is the index of the next source in Args. It is separate
  // from i, which is the position in the template.
  std::size_t next = 0;
  std::string_view message = entry->Message;
  for (std::size_t i = 0; i < message.size(); ++i) {
    // The length test stands before the reads of the following character, so a percent sign at the
    // very end is not looked past. A percent sign followed by anything but s or u is ordinary text
    // and is copied as it is; there are no widths, flags or doubled percent signs as in printf.
    if (message[i] == '%' && i + 1 < message.size() &&
        (message[i + 1] == 's' || message[i + 1] == 'u')) {
      // A template with more placeholders than Args has slots gets aNone for the rest, which
      // prints as empty text or 0, and the array is not read beyond its end.
      TErrorArg arg = next < std::size(entry->Args) ? entry->Args[next] : aNone;
      // Advances for %s and %u alike, as both draw on the same list. In 11949 the text takes slot
      // 0, the line slot 1 and the column slot 2.
      ++next;
      if (message[i + 1] == 's') {
        // The inserted text goes to result and is not scanned again, so a table name that contains
        // %s appears literally and uses up no source.
        result += TextItem(arg, context);
      } else {
        // Printed in plain decimal without separators or padding.
        result += std::to_string(NumberItem(arg, context));
      }
      // Steps onto the letter of the placeholder, and the loop's own increment then steps past it.
      // Without this the s or u would be printed after the inserted value.
      ++i;
      continue;
    }
    result += message[i];
  }
  // The length limit is applied last because inserted names and messages count towards it as well.
  // A long ErrorMessage can therefore cost the end of the template, such as the line and column in
  // 11949.
  return CutText(result, MaxErrorMessageLength);
}

}  // namespace tarnix
