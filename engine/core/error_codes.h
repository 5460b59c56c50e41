// Engine error codes: 16-bit numbers whose high byte groups related codes. The names,
// messages and placeholder sources live in error_table.cpp; GetErrorName/GetErrorMessage
// of TDataEngine read them.
#pragma once

#include <cstdint>

namespace tarnix {

using TErrorCode = std::uint16_t;

// Row 0 of the error table also serves codes that have no row, so FormatErrorMessage words them
// all as an unknown error.
inline constexpr TErrorCode TARNIX_NONE = 0;
// 8705 is 0x2201, so this group has the high byte 0x22. Values need not be contiguous: 8707 has no
// constant and no table row.
inline constexpr TErrorCode TARNIX_BOF = 8705;
inline constexpr TErrorCode TARNIX_EOF = 8706;
inline constexpr TErrorCode TARNIX_KEYORRECDELETED = 8708;
inline constexpr TErrorCode TARNIX_NOCURRREC = 8709;
inline constexpr TErrorCode TARNIX_RECNOTFOUND = 8710;
inline constexpr TErrorCode TARNIX_ENDOFBLOB = 8711;
// IsCorruptionError names the four codes of this group one by one. A further one, such as 8964,
// would not count as corruption until it is added there.
inline constexpr TErrorCode TARNIX_HEADERCORRUPT = 8961;
inline constexpr TErrorCode TARNIX_FILECORRUPT = 8962;
inline constexpr TErrorCode TARNIX_MEMOCORRUPT = 8963;
inline constexpr TErrorCode TARNIX_INDEXCORRUPT = 8965;
inline constexpr TErrorCode TARNIX_READERR = 9217;
inline constexpr TErrorCode TARNIX_WRITEERR = 9218;
inline constexpr TErrorCode TARNIX_RECTOOBIG = 9477;
inline constexpr TErrorCode TARNIX_TABLEFULL = 9479;
inline constexpr TErrorCode TARNIX_DATABASEFULL = 9480;
inline constexpr TErrorCode TARNIX_INTERNALLIMIT = 9482;
inline constexpr TErrorCode TARNIX_INDEXLIMIT = 9487;
inline constexpr TErrorCode TARNIX_FLDLIMIT = 9492;
inline constexpr TErrorCode TARNIX_OPENBLOBLIMIT = 9494;
inline constexpr TErrorCode TARNIX_BLOBLIMIT = 9498;
// The message names the index before the table, so the error context needs both to read properly.
inline constexpr TErrorCode TARNIX_KEYVIOL = 9729;
inline constexpr TErrorCode TARNIX_MINVALERR = 9730;
inline constexpr TErrorCode TARNIX_MAXVALERR = 9731;
inline constexpr TErrorCode TARNIX_REQDERR = 9732;
inline constexpr TErrorCode TARNIX_OUTOFRANGE = 9985;
inline constexpr TErrorCode TARNIX_PRIMARYKEYREDEFINE = 9993;
inline constexpr TErrorCode TARNIX_INVALIDBLOBOFFSET = 9998;
inline constexpr TErrorCode TARNIX_INVALIDFLDTYPE = 10000;
inline constexpr TErrorCode TARNIX_INVALIDVCHKSTRUCT = 10006;
inline constexpr TErrorCode TARNIX_INDEXNAMEREQUIRED = 10010;
// Also raised by the built-in EncryptBlock and DecryptBlock when no cipher can be made or a block
// fails, not just for a mistyped password.
inline constexpr TErrorCode TARNIX_INVALIDPASSWORD = 10015;
inline constexpr TErrorCode TARNIX_INVALIDINDEXNAME = 10022;
inline constexpr TErrorCode TARNIX_INVALIDIDXDESC = 10023;
// A table name that is no plain name of a file in the database directory.
inline constexpr TErrorCode TARNIX_INVALIDTABLENAME = 10024;
inline constexpr TErrorCode TARNIX_INVALIDKEY = 10026;
inline constexpr TErrorCode TARNIX_INDEXEXISTS = 10027;
inline constexpr TErrorCode TARNIX_INVALIDBLOBLEN = 10029;
inline constexpr TErrorCode TARNIX_INVALIDBLOBHANDLE = 10030;
inline constexpr TErrorCode TARNIX_TABLEOPEN = 10031;
inline constexpr TErrorCode TARNIX_INVALIDFIELDNAME = 10038;
inline constexpr TErrorCode TARNIX_NOSUCHFILTER = 10050;
// Its message takes the table, a text, a line and a column, the longest argument list in the error
// table.
inline constexpr TErrorCode TARNIX_INVALIDFILTER = 10051;
// The four LOCK codes from here concern the lock file and name the database in their messages;
// 10225 to 10228 concern a table and name that.
inline constexpr TErrorCode TARNIX_LOCKREADLOCK = 10221;
inline constexpr TErrorCode TARNIX_LOCKREADUNLOCK = 10222;
inline constexpr TErrorCode TARNIX_LOCKWRITELOCK = 10223;
inline constexpr TErrorCode TARNIX_LOCKWRITEUNLOCK = 10224;
inline constexpr TErrorCode TARNIX_READLOCK = 10225;
inline constexpr TErrorCode TARNIX_READUNLOCK = 10226;
inline constexpr TErrorCode TARNIX_WRITELOCK = 10227;
inline constexpr TErrorCode TARNIX_WRITEUNLOCK = 10228;
inline constexpr TErrorCode TARNIX_TRANSLOCK = 10229;
inline constexpr TErrorCode TARNIX_TRANSUNLOCK = 10230;
// 10241 is 0x2801 and so opens a new group, while the lock codes up to 10230 still have the high
// byte 0x27.
inline constexpr TErrorCode TARNIX_LOCKED = 10241;
inline constexpr TErrorCode TARNIX_UNLOCKFAILED = 10242;
inline constexpr TErrorCode TARNIX_NEEDEXCLACCESS = 10253;
inline constexpr TErrorCode TARNIX_RECLOCKFAILED = 10258;
inline constexpr TErrorCode TARNIX_NOTSUFFTABLERIGHTS = 10498;
inline constexpr TErrorCode TARNIX_NOTABLOB = 10753;
inline constexpr TErrorCode TARNIX_OSENOENT = 11010;
// The database directory is missing, not a directory or closed to this user.
inline constexpr TErrorCode TARNIX_INVALIDDIRECTORY = 11011;
inline constexpr TErrorCode TARNIX_OSEMFILE = 11012;
inline constexpr TErrorCode TARNIX_OSEACCES = 11013;
inline constexpr TErrorCode TARNIX_OSEBADF = 11014;
inline constexpr TErrorCode TARNIX_OSENOMEM = 11016;
inline constexpr TErrorCode TARNIX_OSENODEV = 11023;
inline constexpr TErrorCode TARNIX_OSENOTSAM = 11025;
// The one code whose message prints the operating system's own error number, taken from
// OSErrorCode in the context.
inline constexpr TErrorCode TARNIX_OSUNKNOWN = 11047;
inline constexpr TErrorCode TARNIX_REMOTECOMMLOST = 11276;
inline constexpr TErrorCode TARNIX_REMOTEENCRYPTREQ = 11277;
inline constexpr TErrorCode TARNIX_REMOTEUNKNOWN = 11279;
inline constexpr TErrorCode TARNIX_REMOTECONNECT = 11280;
inline constexpr TErrorCode TARNIX_REMOTENOLOGIN = 11281;
inline constexpr TErrorCode TARNIX_REMOTEMAXCONNECT = 11282;
inline constexpr TErrorCode TARNIX_REMOTEADDRESSBLOCK = 11283;
inline constexpr TErrorCode TARNIX_REMOTECALLBACK = 11284;
inline constexpr TErrorCode TARNIX_REMOTECALLBACKERR = 11285;
inline constexpr TErrorCode TARNIX_REMOTEVERSION = 11286;
inline constexpr TErrorCode TARNIX_REMOTEINVLOGIN = 11287;
inline constexpr TErrorCode TARNIX_REMOTENOTAUTH = 11288;
inline constexpr TErrorCode TARNIX_REMOTENOTADMIN = 11289;
inline constexpr TErrorCode TARNIX_REMOTEINVUSER = 11290;
inline constexpr TErrorCode TARNIX_REMOTENOUSER = 11291;
inline constexpr TErrorCode TARNIX_REMOTEDUPUSER = 11292;
inline constexpr TErrorCode TARNIX_REMOTEINVDB = 11293;
inline constexpr TErrorCode TARNIX_REMOTENODB = 11294;
inline constexpr TErrorCode TARNIX_REMOTEDUPDB = 11295;
inline constexpr TErrorCode TARNIX_REMOTEINVDBUSER = 11296;
inline constexpr TErrorCode TARNIX_REMOTENODBUSER = 11297;
inline constexpr TErrorCode TARNIX_REMOTEDUPDBUSER = 11298;
// The numbers 11299 to 11307 are taken: the error table has messages for them under empty names. A
// new constant must not reuse them for something else.
inline constexpr TErrorCode TARNIX_REMOTEINVREQUEST = 11308;
inline constexpr TErrorCode TARNIX_IMPORTERROR = 11309;
inline constexpr TErrorCode TARNIX_EXPORTERROR = 11310;
inline constexpr TErrorCode TARNIX_LOADSTREAMERROR = 11312;
inline constexpr TErrorCode TARNIX_SAVESTREAMERROR = 11313;
inline constexpr TErrorCode TARNIX_TRIGGERERROR = 11314;
inline constexpr TErrorCode TARNIX_SQLPARSE = 11949;
// CallFunction raises this with its own text in ErrorMessage when no call hook is set; the table
// adds only the words in front of it.
inline constexpr TErrorCode TARNIX_SQLEXEC = 11950;
inline constexpr TErrorCode TARNIX_OLDVERSION = 12035;
inline constexpr TErrorCode TARNIX_BADSIGNATURE = 12036;
inline constexpr TErrorCode TARNIX_SEARCHCOLREQD = 12292;
inline constexpr TErrorCode TARNIX_TABLEEXISTS = 13060;
// This and the next code take no arguments, so the message cannot tell which data failed.
inline constexpr TErrorCode TARNIX_COMPRESS = 15001;
inline constexpr TErrorCode TARNIX_UNCOMPRESS = 15002;
inline constexpr TErrorCode TARNIX_CANNOTLOADLDDRV = 15878;

// The codes of damaged files; their error context's message says what is wrong, and where.
constexpr bool IsCorruptionError(TErrorCode code) {
  // Compares single codes instead of the high byte. Read and write errors, 9217 and 9218, are
  // therefore not corruption, even when a damaged file led to them.
  return code == TARNIX_HEADERCORRUPT || code == TARNIX_FILECORRUPT || code == TARNIX_MEMOCORRUPT ||
         code == TARNIX_INDEXCORRUPT;
}

}  // namespace tarnix
