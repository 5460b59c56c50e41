// Walks the whole error table: every code with its name and message, checked against an
// independent copy of the published table below.
#include "engine/core/error_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"

namespace tarnix {
namespace {

// code | name | message (name empty for codes without one)
constexpr const char* ExpectedTable = R"(
0 | TARNIX_NONE | An unknown error occurred
8705 | TARNIX_BOF | Beginning of table '%s' unexpectedly encountered
8706 | TARNIX_EOF | End of table '%s' unexpectedly encountered
8708 | TARNIX_KEYORRECDELETED | Record has been changed or deleted by another user, session, or table cursor in the table '%s'
8709 | TARNIX_NOCURRREC | No current record in the table '%s'
8710 | TARNIX_RECNOTFOUND | Record not found in the table '%s'
8711 | TARNIX_ENDOFBLOB | End of BLOB field in the table '%s' reached prematurely
8961 | TARNIX_HEADERCORRUPT | Header information corrupt in the table '%s'
8962 | TARNIX_FILECORRUPT | Data record buffers corrupt in the table '%s'
8963 | TARNIX_MEMOCORRUPT | BLOB block buffers corrupt in the table '%s'
8965 | TARNIX_INDEXCORRUPT | Index page buffers corrupt in the table '%s'
9217 | TARNIX_READERR | Error reading from the table or backup file '%s'
9218 | TARNIX_WRITEERR | Error writing to the table or backup file '%s'
9477 | TARNIX_RECTOOBIG | Maximum record size exceeded in the table '%s'
9479 | TARNIX_TABLEFULL | The table '%s' is full and cannot contain any more data
9480 | TARNIX_DATABASEFULL | The database '%s' is full and cannot contain any more tables
9482 | TARNIX_INTERNALLIMIT | Too many filters defined for the table '%s'
9487 | TARNIX_INDEXLIMIT | Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'
9492 | TARNIX_FLDLIMIT | Maximum or minimum limits on number of fields exceeded in the table '%s'
9494 | TARNIX_OPENBLOBLIMIT | Too many BLOBs opened in the table '%s'
9498 | TARNIX_BLOBLIMIT | Too many BLOB fields or invalid BLOB block size specified for the table '%s'
9729 | TARNIX_KEYVIOL | Duplicate key found in the index '%s' of the table '%s'
9730 | TARNIX_MINVALERR | The value for the field '%s' in the table '%s' is below the minimum allowable value
9731 | TARNIX_MAXVALERR | The value for the field '%s' in the table '%s' is above the maximum allowable value
9732 | TARNIX_REQDERR | A value must be provided for the field '%s' in the table '%s'
9985 | TARNIX_OUTOFRANGE | Invalid field number or name '%s' specified for the table '%s'
9993 | TARNIX_PRIMARYKEYREDEFINE | A primary index is already defined for the table '%s' and cannot be added again
9998 | TARNIX_INVALIDBLOBOFFSET | Invalid BLOB offset into the table '%s' specified
10000 | TARNIX_INVALIDFLDTYPE | Invalid field definition specified for the field '%s' in the table '%s'
10006 | TARNIX_INVALIDVCHKSTRUCT | Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'
10010 | TARNIX_INDEXNAMEREQUIRED | The secondary index name is missing or not specified for the table '%s'
10015 | TARNIX_INVALIDPASSWORD | Password provided for the table '%s' is invalid
10022 | TARNIX_INVALIDINDEXNAME | Invalid secondary index name '%s' specified for the table '%s'
10023 | TARNIX_INVALIDIDXDESC | Invalid field number '%s' specified in the index '%s' for the table '%s'
10024 | TARNIX_INVALIDTABLENAME | Invalid table name '%s' specified
10026 | TARNIX_INVALIDKEY | Invalid key size specified in the index '%s' for the table '%s'
10027 | TARNIX_INDEXEXISTS | The secondary index '%s' already exists for the table '%s'
10029 | TARNIX_INVALIDBLOBLEN | Invalid BLOB length in the table '%s'
10030 | TARNIX_INVALIDBLOBHANDLE | Invalid BLOB handle for the table '%s' specified
10031 | TARNIX_TABLEOPEN | The table '%s' is already in use
10038 | TARNIX_INVALIDFIELDNAME | Invalid or duplicate field name '%s' specified for the table '%s'
10050 | TARNIX_NOSUCHFILTER | Invalid filter handle specified for the table '%s'
10051 | TARNIX_INVALIDFILTER | Filter error for the table '%s' - %s at line %u, column %u
10221 | TARNIX_LOCKREADLOCK | Cannot read lock the lock file for the database '%s'
10222 | TARNIX_LOCKREADUNLOCK | Cannot read unlock the lock file for the database '%s'
10223 | TARNIX_LOCKWRITELOCK | Cannot write lock the lock file for the database '%s'
10224 | TARNIX_LOCKWRITEUNLOCK | Cannot write unlock the lock file for the database '%s'
10225 | TARNIX_READLOCK | Cannot read lock the table '%s'
10226 | TARNIX_READUNLOCK | Cannot read unlock the table '%s'
10227 | TARNIX_WRITELOCK | Cannot write lock the table '%s'
10228 | TARNIX_WRITEUNLOCK | Cannot write unlock the table '%s'
10229 | TARNIX_TRANSLOCK | Transaction cannot lock the database '%s'
10230 | TARNIX_TRANSUNLOCK | Transaction cannot unlock the database '%s'
10241 | TARNIX_LOCKED | Cannot lock the table '%s'
10242 | TARNIX_UNLOCKFAILED | Cannot unlock the table or record in the table '%s'
10253 | TARNIX_NEEDEXCLACCESS | The table '%s' must be opened exclusively
10258 | TARNIX_RECLOCKFAILED | Cannot lock record in the table '%s'
10498 | TARNIX_NOTSUFFTABLERIGHTS | Insufficient rights to the table '%s', a password is required
10753 | TARNIX_NOTABLOB | Invalid BLOB field '%s' specified for the table '%s'
11010 | TARNIX_OSENOENT | Table or backup file '%s' does not exist
11011 | TARNIX_INVALIDDIRECTORY | The directory '%s' cannot be used - %s
11012 | TARNIX_OSEMFILE | Too many operating system files open while attempting to open the table '%s'
11013 | TARNIX_OSEACCES | Access denied to table or backup file '%s'
11014 | TARNIX_OSEBADF | Invalid operating system file handle for the table '%s'
11016 | TARNIX_OSENOMEM | There is insufficient operating system memory available for the current operation
11023 | TARNIX_OSENODEV | Access denied to logical operating system device for the table '%s'
11025 | TARNIX_OSENOTSAM | The table or backup file '%s' has been moved
11047 | TARNIX_OSUNKNOWN | An unknown operating system error %u occurred with the table or backup file '%s'
11276 | TARNIX_REMOTECOMMLOST | The connection to the database server at '%s' has been lost
11277 | TARNIX_REMOTEENCRYPTREQ | The database server at '%s' requires an encrypted connection
11279 | TARNIX_REMOTEUNKNOWN | An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log
11280 | TARNIX_REMOTECONNECT | A connection to the database server at '%s' cannot be established
11281 | TARNIX_REMOTENOLOGIN | A connection to the database server at '%s' cannot be established, the server is not accepting new logins
11282 | TARNIX_REMOTEMAXCONNECT | A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached
11283 | TARNIX_REMOTEADDRESSBLOCK | A connection to the database server at '%s' cannot be established, the client address is blocked
11284 | TARNIX_REMOTECALLBACK | An unknown error occurred
11285 | TARNIX_REMOTECALLBACKERR | A server callback error occurred for the database server at '%s'
11286 | TARNIX_REMOTEVERSION | A call to the database server at '%s' failed, the client engine version does not match the server
11287 | TARNIX_REMOTEINVLOGIN | A connection to the database server at '%s' cannot be established, the login information provided is invalid
11288 | TARNIX_REMOTENOTAUTH | The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'
11289 | TARNIX_REMOTENOTADMIN | The user '%s' is not authorized to perform administration functions on the database server at '%s'
11290 | TARNIX_REMOTEINVUSER | The user name is either invalid or blank
11291 | TARNIX_REMOTENOUSER | The user '%s' does not exist on the database server at '%s'
11292 | TARNIX_REMOTEDUPUSER | The user '%s' already exists on the database server at '%s'
11293 | TARNIX_REMOTEINVDB | The database name or directory is either invalid or blank
11294 | TARNIX_REMOTENODB | The database '%s' does not exist on the database server at '%s'
11295 | TARNIX_REMOTEDUPDB | The database '%s' already exists on the database server at '%s'
11296 | TARNIX_REMOTEINVDBUSER | The database user name is either invalid or blank
11297 | TARNIX_REMOTENODBUSER | The database user '%s' does not exist for the database '%s' on the database server at '%s'
11298 | TARNIX_REMOTEDUPDBUSER | The database user '%s' already exists for the database '%s' on the database server at '%s'
11299 |  | The procedure name is either invalid or blank
11300 |  | The procedure '%s' does not exist on the database server at '%s'
11301 |  | The procedure '%s' already exists on the database server at '%s'
11302 |  | The procedure user name is either invalid or blank
11303 |  | The procedure user '%s' does not exist for the database '%s' on the database server at '%s'
11304 |  | The procedure user '%s' already exists for the database '%s' on the database server at '%s'
11305 |  | The event name is either invalid or blank
11306 |  | The event '%s' does not exist on the database server at '%s'
11307 |  | The event '%s' already exists on the database server at '%s'
11308 | TARNIX_REMOTEINVREQUEST | An invalid or unknown request was made to the database server at '%s'
11309 | TARNIX_IMPORTERROR | An error occurred during the import into the table '%s' - %s
11310 | TARNIX_EXPORTERROR | An error occurred during the export from the table '%s' - %s
11312 | TARNIX_LOADSTREAMERROR | An error occurred during the loading of a stream into the table '%s' - %s
11313 | TARNIX_SAVESTREAMERROR | An error occurred during the saving of the table '%s' to a stream - %s
11314 | TARNIX_TRIGGERERROR | An error occurred during a trigger on the table '%s' - %s
11949 | TARNIX_SQLPARSE | SQL parsing error - %s at line %u, column %u
11950 | TARNIX_SQLEXEC | SQL execution error - %s
12035 | TARNIX_OLDVERSION | The table '%s' is not the correct version
12036 | TARNIX_BADSIGNATURE | The table or backup file '%s' is not valid
12292 | TARNIX_SEARCHCOLREQD | Invalid field '%s' specified for the index '%s' in the table '%s'
13060 | TARNIX_TABLEEXISTS | The table '%s' already exists
15001 | TARNIX_COMPRESS | Error compressing data
15002 | TARNIX_UNCOMPRESS | Error uncompressing data
15878 | TARNIX_CANNOTLOADLDDRV | The locale support for the table '%s' is not available or installed)";

// One parsed row of ExpectedTable. It owns its strings, since the line it was cut from is
// overwritten by the next one read. The code stays a plain number and is cast to TErrorCode only
// at the lookups, which also lets it be printed in a failure trace.
struct TExpectedRow {
  unsigned Code;
  // Empty for codes 11299 to 11307, which have a message but no name; the test expects the same
  // empty name from the engine.
  std::string Name;
  std::string Message;
};

// Removes spaces from both ends and leaves those inside, so messages keep their wording. Only the
// space character is removed: a tab or carriage return would stay and make the comparison fail.
// For " TARNIX_BOF " b is 1 and e is 10, so 10 characters are taken from index 1.
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  // A field of spaces alone is a valid case, the missing name, and has to be answered here because
  // there is no first character to count from.
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Turns the text table into rows, one per line and in the same order. A row must begin with its
// number, since std::stoul throws when it finds no digits, and must have both bars, since the name
// and message are cut by their positions. Nothing is checked here for duplicates or a lost row;
// the caller compares the number of rows.
std::vector<TExpectedRow> ParseExpected() {
  std::vector<TExpectedRow> rows;
  std::istringstream in(ExpectedTable);
  std::string line;
  while (std::getline(in, line)) {
    // The raw string opens with a line break, so the first line read is empty. The last row has no
    // line break after it, but std::getline still delivers it before the loop ends.
    if (line.empty()) continue;
    // Only the first two bars separate fields, so a message could itself contain one. In the row
    // for 8705 the bars are at 5 and 18: the code is read from the first 5 characters, the name
    // from the 12 between the bars, and the message from index 19 on. For 11299 they are at 6 and
    // 9, which leaves two spaces, and Trim makes these an empty name.
    auto p1 = line.find('|');
    auto p2 = line.find('|', p1 + 1);
    // std::stoul stops at the space after the digits, so the code needs no trimming. The other two
    // fields do, because the text puts a space on each side of a bar.
    rows.push_back({static_cast<unsigned>(std::stoul(line.substr(0, p1))),
                    Trim(line.substr(p1 + 1, p2 - p1 - 1)), Trim(line.substr(p2 + 1))});
  }
  return rows;
}

// Compares the engine's table with the text row by row, and looks each code up in two ways:
// through FindErrorEntry for name and message, and through TDataEngine::GetErrorName for the name
// alone. Adding, removing or rewording an error therefore means changing the text above as well,
// and the row count when the number of codes changes.
TEST(ErrorTable, EveryCodeHasItsNameAndMessage) {
  const auto expected = ParseExpected();
  // Guards the expected text itself. If a row were lost in editing, the loop below would simply
  // check one code fewer and still pass, so the number of rows is fixed here.
  ASSERT_EQ(expected.size(), 114u);
  // The loop starts from the expected rows, so it would not notice an additional entry in the
  // engine's table. Equal sizes close that gap: with different codes in the text and each of them
  // found, no room is left for another.
  ASSERT_EQ(ErrorTable().size(), expected.size()) << "codes missing or extra";
  for (const auto& row : expected) {
    // Adds the code to the report of a failure in this pass, as the comparisons below show only
    // the strings.
    SCOPED_TRACE(row.Code);
    const TErrorEntry* entry = FindErrorEntry(static_cast<TErrorCode>(row.Code));
    // A failed ASSERT leaves the test at once, which is needed because the next lines read through
    // the pointer. The comparisons after it use EXPECT, so one wrong message does not hide later
    // ones.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name, row.Name);
    EXPECT_EQ(entry->Message, row.Message);
    EXPECT_EQ(TDataEngine::GetErrorName(static_cast<TErrorCode>(row.Code)), row.Name);
  }
}

// A message is a format whose %s and %u are filled from the sources listed in Args, so the two
// numbers have to agree for each entry. Only the number is compared: a wrong kind of source or a
// wrong order would not be noticed here.
TEST(ErrorTable, PlaceholdersHaveASourceEach) {
  for (const auto& entry : ErrorTable()) {
    SCOPED_TRACE(entry.Code);
    std::size_t placeholders = 0;
    // Written as i + 1 < size() so that the next character can be read at the last step, and so
    // that an empty message gives no steps; size() - 1 would wrap round to a huge number there.
    for (std::size_t i = 0; i + 1 < entry.Message.size(); ++i) {
      if (entry.Message[i] == '%' && (entry.Message[i + 1] == 's' || entry.Message[i + 1] == 'u'))
        ++placeholders;
    }
    // Counts the sources up to the first aNone, or to the end of the array when it is full. A
    // source placed after an aNone is not counted, so the list must have no gaps.
    std::size_t sources = 0;
    while (sources < std::size(entry.Args) && entry.Args[sources] != TErrorArg::aNone) ++sources;
    // The message of 8705 has one placeholder and needs one source, while that of 0 has none and
    // must start with aNone. The message of 10051 has two %s and two %u, so Args must have room
    // for at least four.
    EXPECT_EQ(sources, placeholders);
  }
}

// The codes are chosen at the edges, where a lookup that takes the nearest entry would go wrong: 1
// and 8704 lie on both sides of the first gap, 8707 and 11311 are single holes between used codes,
// 15879 follows the last one, and 65535 is the largest 16-bit number.
TEST(ErrorTable, UnknownCodesHaveNoEntry) {
  for (unsigned code : {1u, 8704u, 8707u, 11311u, 15879u, 65535u}) {
    EXPECT_EQ(FindErrorEntry(static_cast<TErrorCode>(code)), nullptr) << code;
    // An unknown code gives an empty name and raises nothing. Codes 11299 to 11307 give an empty
    // name too, so only FindErrorEntry can tell an unknown code from one without a name.
    EXPECT_EQ(TDataEngine::GetErrorName(static_cast<TErrorCode>(code)), "") << code;
  }
}

}  // namespace
}  // namespace tarnix
