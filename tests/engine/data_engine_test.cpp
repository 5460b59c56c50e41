/*
 * Checks the engine object: how it raises errors and words their messages, how its setters treat
 * bad values, and what Startup, Shutdown, signatures and sessions change. Most tests build their
 * own TDataEngine, so settings and error context do not leak between them; a few use the
 * process-wide DataEngine(). Error tests go through Catch, which raises and returns the exception,
 * and then ask the engine for its message, because GetErrorMessage fills placeholders from the
 * context the last raise stored. That context is kept per thread.
 */
#include "engine/core/data_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/data_session.h"

namespace tarnix {
namespace {

// Raises through the engine and hands back the exception.
ETARNIXEngineError Catch(TDataEngine& engine, TErrorCode code, const TErrorArgs& args = {}) {
  // The exception is returned by value, so it outlives the handler. Getting past the try block
  // means that nothing was thrown; the test is then marked as failed and an empty error is
  // returned so that the caller can go on.
  try {
    engine.RaiseError(code, args);
  } catch (const ETARNIXEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "RaiseError returned";
  return ETARNIXEngineError(TErrorContext{}, "");
}

// The exception's text has a prefix with the error number, while GetErrorMessage gives the bare
// sentence. The engine here was never started, so raising does not depend on Startup.
TEST(EngineErrors, RaiseFillsContextAndMessage) {
  TDataEngine engine;
  auto e = Catch(engine, TARNIX_KEYVIOL, {.TableName = "Parts", .IndexName = "ByName"});
  EXPECT_EQ(e.ErrorCode, TARNIX_KEYVIOL);
  EXPECT_EQ(e.TableName, "Parts");
  EXPECT_EQ(e.IndexName, "ByName");
  EXPECT_STREQ(e.what(),
               "TARNIX Engine Error # 9729 Duplicate key found in the index 'ByName' of the "
               "table 'Parts'");
  EXPECT_EQ(engine.ErrorContext().IndexName, "ByName");
  // The context stays after the error was handled.
  EXPECT_EQ(engine.GetErrorMessage(TARNIX_KEYVIOL),
            "Duplicate key found in the index 'ByName' of the table 'Parts'");
}

TEST(EngineErrors, CreatedFromACodeReadsTheProcessEngine) {
  try {
    // Raised only to leave a context in the process engine. The exception built below from a code
    // alone takes its table and field from there, although its code is a different one.
    DataEngine().RaiseError(TARNIX_REQDERR, {.TableName = "List", .FieldName = "HR"});
  } catch (const ETARNIXEngineError&) {
  }
  const ETARNIXEngineError e(TARNIX_MINVALERR);
  EXPECT_EQ(e.ErrorCode, TARNIX_MINVALERR);
  EXPECT_EQ(e.FieldName, "HR");
  EXPECT_STREQ(e.what(),
               "TARNIX Engine Error # 9730 The value for the field 'HR' in the table 'List' is "
               "below the minimum allowable value");
}

TEST(EngineErrors, IsADatabaseError) {
  TDataEngine engine;
  // Callers that know only the base class must be able to catch engine errors.
  EXPECT_THROW(engine.RaiseError(TARNIX_EOF, {.TableName = "T"}), EDatabaseError);
}

TEST(EngineErrors, MessagesFillPlaceholdersFromTheContext) {
  TDataEngine engine;
  // Each argument has its own text, so a placeholder filled from the wrong one shows up in the
  // expected message.
  const TErrorArgs all{.ServerAddress = "srv",
                       .UserName = "usr",
                       .DatabaseName = "db",
                       .TableName = "tbl",
                       .FieldName = "fld",
                       .IndexName = "idx",
                       .ErrorMessage = "msg",
                       .ProcedureName = "proc",
                       .EventName = "evt",
                       .ErrorLine = 7,
                       .ErrorColumn = 12};
  // Codes without a text of their own fall back to the unknown error message. Name and message are
  // separate: 11284 has a name but only the fallback text, while 11300 has a text but an empty
  // name.
  struct TCase {
    TErrorCode Code;
    const char* Expected;
  } cases[] = {
      {TARNIX_OSENOMEM,
       "There is insufficient operating system memory available for the current operation"},
      {TARNIX_NONE, "An unknown error occurred"},
      {TARNIX_REMOTECALLBACK, "An unknown error occurred"},
      {12345, "An unknown error occurred"},
      {TARNIX_INVALIDIDXDESC,
       "Invalid field number 'fld' specified in the index 'idx' for the "
       "table 'tbl'"},
      {TARNIX_INVALIDFILTER, "Filter error for the table 'tbl' - msg at line 7, column 12"},
      {TARNIX_SQLPARSE, "SQL parsing error - msg at line 7, column 12"},
      {TARNIX_REMOTEUNKNOWN,
       "An unknown error ('msg') occurred with the connection to the database server at 'srv', "
       "please check the server log"},
      {TARNIX_REMOTENOTAUTH,
       "The user 'usr' is not authorized to perform this operation with "
       "the database 'db' on the database server at 'srv'"},
      {11300, "The procedure 'proc' does not exist on the database server at 'srv'"},
      {11306, "The event 'evt' does not exist on the database server at 'srv'"},
      {11303,
       "The procedure user 'usr' does not exist for the database 'db' on the database "
       "server at 'srv'"},
      {TARNIX_DATABASEFULL, "The database 'db' is full and cannot contain any more tables"},
  };
  for (const auto& c : cases) {
    // The returned exception is not needed; the call stores the context that the next line
    // formats.
    Catch(engine, c.Code, all);
    EXPECT_EQ(engine.GetErrorMessage(c.Code), c.Expected) << c.Code;
  }
  EXPECT_EQ(TDataEngine::GetErrorName(11300), "");
  EXPECT_EQ(TDataEngine::GetErrorName(11284), "TARNIX_REMOTECALLBACK");
}

TEST(EngineErrors, PercentInContextTextIsNotAPlaceholder) {
  TDataEngine engine;
  // Names come from users and may contain percent signs. They must be inserted as plain text and
  // not expanded a second time.
  Catch(engine, TARNIX_KEYVIOL, {.TableName = "%s%u%n", .IndexName = "%s"});
  EXPECT_EQ(engine.GetErrorMessage(TARNIX_KEYVIOL),
            "Duplicate key found in the index '%s' of the table '%s%u%n'");
}

TEST(EngineErrors, LongMessagesAreCutTo254Bytes) {
  TDataEngine engine;
  // Two limits apply in turn. The context cuts the name from 300 to 255 bytes, then the message
  // stops at 254: 34 bytes of text up to the opening quote and 220 of the index name, so the table
  // name is never reached.
  const std::string name(300, 'x');
  auto e = Catch(engine, TARNIX_KEYVIOL, {.TableName = name, .IndexName = name});
  EXPECT_EQ(e.TableName.size(), 255u);
  const std::string message = engine.GetErrorMessage(TARNIX_KEYVIOL);
  EXPECT_EQ(message.size(), 254u);
  EXPECT_EQ(message.substr(0, 36), "Duplicate key found in the index 'xx");
  // The prefix with the error number is not counted in the 254 bytes.
  EXPECT_EQ(std::string(e.what()), "TARNIX Engine Error # 9729 " + message);

  // A cut never splits a character: 'あ' is three bytes.
  std::string wide;
  // 300 bytes in all, of which the context keeps 255.
  for (int i = 0; i < 100; ++i) wide += "あ";
  Catch(engine, TARNIX_TABLEOPEN, {.TableName = wide});
  EXPECT_EQ(engine.ErrorContext().TableName.size(), 255u);  // 85 characters
  const std::string cut = engine.GetErrorMessage(TARNIX_TABLEOPEN);
  EXPECT_LE(cut.size(), 254u);
  // Eleven bytes stand before the name. A message of 254 bytes leaves 243 for it, which is 81
  // whole characters, so the remainder must be 0.
  EXPECT_EQ((cut.size() - std::string("The table '").size()) % 3, 0u);
}

// A recorded system error is attached to the next raise and then cleared, so a later error of
// another kind does not carry a stale code. Socket errors follow the same rule.
TEST(EngineErrors, OSErrorIsKeptForOneRaiseOnly) {
  TDataEngine engine;
  EXPECT_EQ(engine.RecordOSError(EIO), TARNIX_OSUNKNOWN);
  auto first = Catch(engine, TARNIX_OSUNKNOWN, {.TableName = "T"});
  EXPECT_EQ(first.OSErrorCode, TARNIX_OSUNKNOWN);
  EXPECT_EQ(engine.GetErrorMessage(TARNIX_OSUNKNOWN),
            "An unknown operating system error 11047 occurred with the table or backup file 'T'");
  auto second = Catch(engine, TARNIX_READERR, {.TableName = "T"});
  EXPECT_EQ(second.OSErrorCode, 0);

  engine.SetSocketError(10054);
  EXPECT_EQ(Catch(engine, TARNIX_REMOTECOMMLOST).SocketErrorCode, 10054);
  EXPECT_EQ(Catch(engine, TARNIX_REMOTECOMMLOST).SocketErrorCode, 0);
}

// Eight threads share one engine and raise 300 times each. The even ones record a system error
// before each raise and the odd ones never do, so a context shared between threads would show up
// as a foreign table name or a system error on an odd thread.
TEST(EngineErrors, ConcurrentRaisesKeepTheirOwnContext) {
  TDataEngine engine;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The engine and
    // the counter are captured by reference and stay alive until the joins below.
    threads.emplace_back([&, t] {
      const std::string table = "Table" + std::to_string(t);
      for (int i = 0; i < 300; ++i) {
        if (t % 2 == 0) engine.RecordOSError(EACCES);
        auto e = Catch(engine, TARNIX_TABLEOPEN, {.TableName = table});
        const std::string expected =
            "TARNIX Engine Error # 10031 The table '" + table + "' is already in use";
        const int os = t % 2 == 0 ? TARNIX_OSEACCES : 0;
        if (e.TableName != table || e.what() != expected || e.OSErrorCode != os) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(EngineErrors, RecordOSErrorReadsErrno) {
  TDataEngine engine;
  // Set directly before the call that reads it, since other library calls in between could change
  // errno.
  errno = ENOENT;
  EXPECT_EQ(engine.RecordOSError(), TARNIX_OSENOENT);
  EXPECT_EQ(Catch(engine, TARNIX_OSENOENT).OSErrorCode, TARNIX_OSENOENT);
}

// Several system errors share one engine code: ENOTDIR counts as not found, EPERM and EEXIST as
// access denied. Values without a mapping, 0 among them, give TARNIX_OSUNKNOWN.
TEST(EngineErrors, ErrnoMapping) {
  struct TCase {
    int Errno;
    TErrorCode Code;
  } cases[] = {
      {ENOENT, TARNIX_OSENOENT},  {ENOTDIR, TARNIX_OSENOENT}, {EMFILE, TARNIX_OSEMFILE},
      {ENFILE, TARNIX_OSEMFILE},  {EACCES, TARNIX_OSEACCES},  {EPERM, TARNIX_OSEACCES},
      {EEXIST, TARNIX_OSEACCES},  {EBADF, TARNIX_OSEBADF},    {ENOMEM, TARNIX_OSENOMEM},
      {ENODEV, TARNIX_OSENODEV},  {EXDEV, TARNIX_OSENOTSAM},  {EIO, TARNIX_OSUNKNOWN},
      {ENOSPC, TARNIX_OSUNKNOWN}, {0, TARNIX_OSUNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(TDataEngine::MapOSError(c.Errno), c.Code) << c.Errno;
}

TEST(EngineSettings, Defaults) {
  TDataEngine engine;
  EXPECT_FALSE(engine.Active());
  EXPECT_FALSE(engine.LargeFileSupport());
  EXPECT_TRUE(engine.FilterRecordCounts());
  EXPECT_EQ(engine.LockFileName(), "tarnix.lck");
  EXPECT_EQ(engine.MaxTableDataBufferSize(), 32768);
  EXPECT_EQ(engine.MaxTableDataBufferCount(), 8192);
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 65536);
  EXPECT_EQ(engine.MaxTableIndexBufferCount(), 8192);
  EXPECT_EQ(engine.MaxTableBlobBufferSize(), 32768);
  EXPECT_EQ(engine.MaxTableBlobBufferCount(), 8192);
  using X = TDataEngine::TExtension;
  // The temporary extensions start out equal to the ordinary ones, so a temporary table has its
  // own file extensions only after they are set.
  const std::pair<X, const char*> extensions[] = {
      {X::Data, ".dat"},        {X::Index, ".idx"},        {X::Blob, ".blb"},
      {X::DataBackup, ".dbk"},  {X::IndexBackup, ".ibk"},  {X::BlobBackup, ".bbk"},
      {X::DataUpgrade, ".dup"}, {X::IndexUpgrade, ".iup"}, {X::BlobUpgrade, ".bup"},
      {X::DataTemp, ".dat"},    {X::IndexTemp, ".idx"},    {X::BlobTemp, ".blb"}};
  for (const auto& [which, text] : extensions) EXPECT_EQ(engine.Extension(which), text);
  EXPECT_FALSE(engine.CreateTempTablesInDatabase());
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 1);
  EXPECT_EQ(engine.TableReadLockWaitTime(), 3);
  EXPECT_EQ(engine.TableReadLockRetryCount(), 32768);
  EXPECT_EQ(engine.TableWriteLockWaitTime(), 3);
  EXPECT_EQ(engine.TableWriteLockRetryCount(), 32768);
  EXPECT_EQ(engine.TableTransLockWaitTime(), 3);
  EXPECT_EQ(engine.TableTransLockRetryCount(), 32768);
  EXPECT_EQ(engine.TableMaxReadLockCount(), 100);
}

// Setters treat bad values in different ways: buffer settings are raised to their minimum, while
// the filter threshold and the read lock count ignore the call and keep the old value.
TEST(EngineSettings, SetterRules) {
  TDataEngine engine;
  struct TBufferCase {
    // Pointers to the setter and getter let one loop check all six settings. One below the minimum
    // and -5 both give the minimum; one above it is kept as it is, without rounding.
    void (TDataEngine::*Set)(std::int32_t);
    std::int32_t (TDataEngine::*Get)() const;
    std::int32_t Minimum;
  } buffers[] = {
      {&TDataEngine::SetMaxTableDataBufferSize, &TDataEngine::MaxTableDataBufferSize, 8192},
      {&TDataEngine::SetMaxTableDataBufferCount, &TDataEngine::MaxTableDataBufferCount, 16},
      {&TDataEngine::SetMaxTableIndexBufferSize, &TDataEngine::MaxTableIndexBufferSize, 32768},
      {&TDataEngine::SetMaxTableIndexBufferCount, &TDataEngine::MaxTableIndexBufferCount, 8},
      {&TDataEngine::SetMaxTableBlobBufferSize, &TDataEngine::MaxTableBlobBufferSize, 8192},
      {&TDataEngine::SetMaxTableBlobBufferCount, &TDataEngine::MaxTableBlobBufferCount, 32},
  };
  for (const auto& b : buffers) {
    (engine.*b.Set)(b.Minimum - 1);
    EXPECT_EQ((engine.*b.Get)(), b.Minimum);
    (engine.*b.Set)(-5);
    EXPECT_EQ((engine.*b.Get)(), b.Minimum);
    (engine.*b.Set)(b.Minimum + 1);
    EXPECT_EQ((engine.*b.Get)(), b.Minimum + 1);
  }
  engine.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 32768);

  engine.SetTableFilterIndexThreshhold(40);
  // Out of range, so the 40 stays. Both ends, 0 and 100, are accepted below.
  engine.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 40);
  engine.SetTableFilterIndexThreshhold(100);
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 100);
  engine.SetTableFilterIndexThreshhold(0);
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 0);

  engine.SetTableMaxReadLockCount(7);
  // Zero is refused and the earlier 7 stays.
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.TableMaxReadLockCount(), 7);

  using X = TDataEngine::TExtension;
  // A missing leading dot is added. An empty extension therefore becomes a single dot, as the
  // index case below shows.
  engine.SetExtension(X::Data, "dat");
  EXPECT_EQ(engine.TableDataExtension(), ".dat");
  engine.SetExtension(X::BlobTemp, ".tmp");
  EXPECT_EQ(engine.Extension(X::BlobTemp), ".tmp");
  engine.SetExtension(X::Index, "");
  EXPECT_EQ(engine.TableIndexExtension(), ".");

  engine.SetLockFileName(std::string(300, 'l'));
  EXPECT_EQ(engine.LockFileName().size(), 255u);
}

TEST(EngineLifeCycle, LimitsFollowLargeFileSupport) {
  // Top is the highest lock offset, and the lock regions are measured down from it. Without large
  // files the record region starts at 4294967295 - 200000000 = 4094967295, above the largest table
  // file of 4000000000 bytes, so record locks do not fall on table data.
  struct TCase {
    bool Large;
    std::uint64_t FileSize;
    std::uint32_t Records;
    std::uint64_t Top;
  } cases[] = {{false, 4000000000ULL, 200000000u, 4294967295ULL},
               {true, 128000000000ULL, 1000000000u, 9223372036854775807ULL}};
  TDataEngine engine;
  for (const auto& c : cases) {
    // Set while the engine is stopped; the limits are read after the Startup that follows, and
    // each round shuts down again before the next switch.
    engine.SetLargeFileSupport(c.Large);
    engine.Startup();
    EXPECT_TRUE(engine.Active());
    EXPECT_EQ(engine.MaxTableFileSize(), c.FileSize);
    EXPECT_EQ(engine.MaxTableRecordCount(), c.Records);
    EXPECT_EQ(engine.MaxLockOffset(), c.Top);
    EXPECT_EQ(engine.LockRegionTop(), c.Top - 65535);
    EXPECT_EQ(engine.LockRegionTransactions(), c.Top - 65535 - 4096);
    EXPECT_EQ(engine.LockRegionRecords(), c.Top - c.Records);
    engine.Shutdown();
    EXPECT_FALSE(engine.Active());
  }
  EXPECT_EQ(TDataEngine::LockRegionProduct, 65535u * 4096u);
}

// A new lock file name is only stored at first. The name in use stays the default until Startup
// takes it over, so renaming alone does not change which name is in use.
TEST(EngineLifeCycle, LockFileNameIsTakenOverAtStartup) {
  TDataEngine engine;
  engine.SetLockFileName("other.lck");
  EXPECT_EQ(engine.StartupLockFileName(), "tarnix.lck");
  engine.Startup();
  EXPECT_EQ(engine.StartupLockFileName(), "other.lck");
  engine.Shutdown();
}

TEST(EngineSignature, DigestFollowsTheText) {
  TDataEngine engine;
  EXPECT_EQ(engine.SignatureDigest(), engine.DefaultSignatureDigest());
  engine.SetEngineSignature("my own signature");
  EXPECT_EQ(engine.SignatureDigest(), MD5Digest("my own signature"));
  EXPECT_NE(engine.SignatureDigest(), engine.DefaultSignatureDigest());
  // The text is cut to 255 bytes before the digest is made, so the digest is that of the shortened
  // signature.
  engine.SetEngineSignature(std::string(300, 's'));
  EXPECT_EQ(engine.EngineSignature().size(), 255u);
  EXPECT_EQ(engine.SignatureDigest(), MD5Digest(std::string(255, 's')));
}

TEST(EngineSignature, VersionTexts) {
  const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // The stored version byte is the index: 0 is "1.00" and the current 6 is "4.00". A number past
  // the end gives an empty text.
  for (std::uint8_t v = 0; v < 7; ++v) EXPECT_EQ(TDataEngine::TableVersionText(v), texts[v]);
  EXPECT_EQ(TDataEngine::TableVersionText(7), "");
  EXPECT_EQ(TDataEngine::CurrentTableVersion, 6);
}

TEST(EngineSessions, CreateAndFree) {
  TDataEngine engine;
  TDataSession* a = engine.CreateSession();
  TDataSession* b = engine.CreateSession();
  EXPECT_NE(a, b);
  EXPECT_EQ(engine.SessionCount(), 2u);
  engine.FreeSession(a);
  EXPECT_EQ(engine.SessionCount(), 1u);
  // The session is already destroyed, so the pointer may serve only to search the list and must
  // not be followed. Null is ignored as well.
  engine.FreeSession(a);  // no longer in the list: ignored
  engine.FreeSession(nullptr);
  EXPECT_EQ(engine.SessionCount(), 1u);
  // b is freed by the engine's destructor.
}

TEST(EngineSessions, ProcessEngineIsOne) {
  // Settings changed through DataEngine() reach other callers only because each call returns the
  // same object.
  EXPECT_EQ(&DataEngine(), &DataEngine());
}

}  // namespace
}  // namespace tarnix
