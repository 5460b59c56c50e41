// The hook slots through which the component layer replaces engine behaviour, with the
// built-in behaviour of each empty slot, and the custom function table.
//
// The owner of a routine is whatever the std::function captures. Slots are set while the
// engine is inactive (normally once, when the engine component is created) and then read
// without locking from any thread; the routines themselves must be safe to call from the
// threads of all sessions.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/md5.h"
#include "engine/formats/field_types.h"

namespace tarnix {

class TDataEngine;
class TDataSession;
class TDataCursor;
class TDataDirectory;

enum class TTriggerKind : std::uint8_t {
  tkBeforeInsert,
  tkAfterInsert,
  tkBeforeUpdate,
  tkAfterUpdate,
  tkBeforeDelete,
  tkAfterDelete
};
enum class TErrorEventKind : std::uint8_t { ekInsertError, ekUpdateError, ekDeleteError };
// What a failed record change does next, as the error event answers it.
enum class TDataAction : std::uint8_t { daFail, daAbort, daRetry };

// Cipher state of one password or table key; what Context holds belongs to the routine that
// started it (the built-in cipher keeps its cipher contexts there).
struct TCipherState {
  std::array<std::uint8_t, 24> Key{};
  std::shared_ptr<void> Context;
};

using TBytes = std::vector<std::uint8_t>;

// Routines return false (or throw) on failure.
using TCompressHook = std::function<bool(std::span<const std::uint8_t> in, int level, TBytes& out)>;
using TDecompressHook = std::function<bool(std::span<const std::uint8_t> in, TBytes& out)>;
using TStartEncryptionHook = std::function<void(const TMD5Digest& key, TCipherState& state)>;
using TBlockCipherHook = std::function<void(TCipherState& state, std::uint8_t* block8)>;
using TResetEncryptionHook = std::function<void(TCipherState& state)>;
using TWordFilterHook = std::function<void(std::string& text)>;
using TTokenFilterHook = std::function<bool(std::string_view token)>;
using TTriggerHook =
    std::function<void(TTriggerKind kind, TDataSession* session,
                       std::span<const std::uint8_t> oldRecord, std::span<std::uint8_t> newRecord,
                       std::uint32_t recordNumber, TDataCursor* cursor, TDataDirectory* directory)>;
using TErrorEventHook =
    std::function<void(TErrorEventKind kind, const std::exception& error, TDataAction& action)>;

// --- custom functions ------------------------------------------------------------------------

struct TCustomParam {
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
};

struct TCustomFunction {
  std::string Name;
  TDataType ResultType = dtNone;
  TSubType ResultSubType = stNone;
  std::vector<TCustomParam> Params;
};

// One value passed to or returned from a custom function. Value holds the field value in
// its record-image form; Name of a column argument is correlation + "_" + column + "_" +
// argument number.
struct TFunctionArg {
  std::string Name;
  std::uint16_t Number = 0;
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
  std::uint32_t Size = 0;
  bool IsNull = true;
  TBytes Value;
};

using TFunctionListHook = std::function<std::vector<TCustomFunction>()>;
using TFunctionCallHook = std::function<void(
    const TCustomFunction& function, std::span<const TFunctionArg> args, TFunctionArg& result)>;

class TEngineHooks {
 public:
  explicit TEngineHooks(TDataEngine& engine) : Engine_(engine) {}

  void SetCompressHook(TCompressHook hook) { Compress_ = std::move(hook); }
  void SetDecompressHook(TDecompressHook hook) { Decompress_ = std::move(hook); }
  void SetEncryptionHooks(TStartEncryptionHook start, TBlockCipherHook encrypt,
                          TBlockCipherHook decrypt, TResetEncryptionHook reset);
  void SetWordFilterHook(TWordFilterHook hook) { WordFilter_ = std::move(hook); }
  void SetTokenFilterHook(TTokenFilterHook hook) { TokenFilter_ = std::move(hook); }
  void SetTriggerHook(TTriggerHook hook) { Trigger_ = std::move(hook); }
  void SetErrorEventHook(TErrorEventHook hook) { ErrorEvent_ = std::move(hook); }
  void SetFunctionListHook(TFunctionListHook hook) { FunctionList_ = std::move(hook); }
  void SetFunctionCallHook(TFunctionCallHook hook) { FunctionCall_ = std::move(hook); }

  // zlib stream (with header) at level 0..9 unless replaced; raises TARNIX_COMPRESS.
  TBytes Compress(std::span<const std::uint8_t> data, int level) const;
  // Raises TARNIX_UNCOMPRESS on a failure, on damaged input and when the result would be
  // longer than maxSize (stored bytes are not trusted to announce a sane size).
  TBytes Decompress(std::span<const std::uint8_t> data,
                    std::size_t maxSize = std::numeric_limits<std::uint32_t>::max()) const;

  // Built-in: triple DES over the 8-byte blocks, keyed from the digest.
  void StartEncryption(const TMD5Digest& key, TCipherState& state) const;
  void EncryptBlock(TCipherState& state, std::uint8_t* block8) const;
  void DecryptBlock(TCipherState& state, std::uint8_t* block8) const;
  void ResetEncryption(TCipherState& state) const;

  // Failures inside the filters are swallowed: the text stays, the token is accepted.
  void FilterWords(std::string& text) const;
  bool AcceptToken(std::string_view token) const;

  // Nothing happens when no trigger hook is set.
  void FireTrigger(TTriggerKind kind, TDataSession* session,
                   std::span<const std::uint8_t> oldRecord, std::span<std::uint8_t> newRecord,
                   std::uint32_t recordNumber, TDataCursor* cursor,
                   TDataDirectory* directory) const;
  bool HasTrigger() const { return static_cast<bool>(Trigger_); }
  // daFail unless the hook answers otherwise.
  TDataAction RecordError(TErrorEventKind kind, const std::exception& error) const;

  // Used by the engine's custom function table.
  std::vector<TCustomFunction> ListFunctions() const;
  void CallFunction(const TCustomFunction& function, std::span<const TFunctionArg> args,
                    TFunctionArg& result) const;

 private:
  TDataEngine& Engine_;
  TCompressHook Compress_;
  TDecompressHook Decompress_;
  TStartEncryptionHook StartEncryption_;
  TBlockCipherHook Encrypt_;
  TBlockCipherHook Decrypt_;
  TResetEncryptionHook ResetEncryption_;
  TWordFilterHook WordFilter_;
  TTokenFilterHook TokenFilter_;
  TTriggerHook Trigger_;
  TErrorEventHook ErrorEvent_;
  TFunctionListHook FunctionList_;
  TFunctionCallHook FunctionCall_;
};

// Filled from the function list hook at start-up (at most MaxCount entries), emptied at
// shutdown; names are looked up without regard to case. Read-only while the engine is
// active, so lookups need no lock.
class TCustomFunctionTable {
 public:
  static constexpr std::size_t MaxCount = 1023;

  void Load(std::vector<TCustomFunction> functions);
  void Clear() { Functions_.clear(); }
  const TCustomFunction* Find(std::string_view name) const;
  std::size_t Count() const { return Functions_.size(); }

 private:
  std::vector<TCustomFunction> Functions_;
};

}  // namespace tarnix
