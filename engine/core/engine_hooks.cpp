/*
 * Compression, block encryption, word filters, triggers, error events and custom functions go
 * through replaceable routines, with zlib and OpenSSL standing in where the compression or cipher
 * slots are empty. Compressed data is built in a fresh buffer, and a false result or an exception
 * becomes an engine error. Cipher calls share a TCipherState: StartEncryption derives its key from
 * a digest, then blocks of 8 bytes are changed in place. Custom functions are first listed into
 * the engine's table by LoadFunctions, then found there by name and run through CallFunction.
 */
#include "engine/core/engine_hooks.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"

namespace tarnix {

namespace {

bool ZlibCompress(std::span<const std::uint8_t> in, int level, TBytes& out) {
  // Levels outside 0..9 are refused, which includes zlib's own -1 for its default level.
  if (level < 0 || level > 9 || in.size() > std::numeric_limits<uLong>::max()) return false;
  // compressBound gives the worst-case length, so incompressible input still fits; compress2 then
  // puts the real length in its place and the buffer shrinks to it.
  uLongf length = compressBound(static_cast<uLong>(in.size()));
  out.resize(length);
  if (compress2(out.data(), &length, in.data(), static_cast<uLong>(in.size()), level) != Z_OK) {
    return false;
  }
  out.resize(length);
  return true;
}

bool ZlibDecompress(std::span<const std::uint8_t> in, std::size_t maxSize, TBytes& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  out.clear();
  std::uint8_t chunk[16384];
  const std::uint8_t* next = in.data();
  std::size_t left = in.size();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // Input is handed over only once the last piece is used up. avail_in is a uInt, narrower than
    // size_t on 64-bit platforms, so pieces stop at 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5.
    if (stream.avail_in == 0) {
      if (left == 0) break;  // input ends before the stream does
      const auto piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      stream.next_in = const_cast<Bytef*>(next);
      stream.avail_in = piece;
      next += piece;
      left -= piece;
    }
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const std::size_t produced = sizeof chunk - stream.avail_out;
    // Checked before the chunk is appended, so out stays within maxSize however far the input
    // would expand.
    if (out.size() + produced > maxSize) {
      status = Z_DATA_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (status == Z_OK && produced == 0 && stream.avail_in == 0 && left == 0) break;
  }
  // Bytes after the end of the stream count as damage: a complete stream followed by one extra
  // byte returns false.
  const bool trailing = stream.avail_in != 0 || left != 0;
  inflateEnd(&stream);
  return status == Z_STREAM_END && !trailing;
}

// Built-in block cipher: two-key triple DES in ECB mode over single 8-byte blocks.
struct TBuiltInCipher {
  EVP_CIPHER_CTX* Encrypt = nullptr;
  EVP_CIPHER_CTX* Decrypt = nullptr;
  ~TBuiltInCipher() {
    EVP_CIPHER_CTX_free(Encrypt);
    EVP_CIPHER_CTX_free(Decrypt);
  }
};

std::shared_ptr<TBuiltInCipher> MakeCipher(const std::array<std::uint8_t, 24>& key) {
  auto cipher = std::make_shared<TBuiltInCipher>();
  cipher->Encrypt = EVP_CIPHER_CTX_new();
  cipher->Decrypt = EVP_CIPHER_CTX_new();
  if (cipher->Encrypt == nullptr || cipher->Decrypt == nullptr ||
      EVP_EncryptInit_ex(cipher->Encrypt, EVP_des_ede3_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(cipher->Decrypt, EVP_des_ede3_ecb(), nullptr, key.data(), nullptr) != 1) {
    return nullptr;
  }
  // With padding on, decryption holds back the last full block, and RunBlock would see a length of
  // 0 instead of 8.
  EVP_CIPHER_CTX_set_padding(cipher->Encrypt, 0);
  EVP_CIPHER_CTX_set_padding(cipher->Decrypt, 0);
  return cipher;
}

// Works through a local buffer, so block8 keeps its old bytes on failure. The buffer is 16 bytes
// because an EVP update may write up to one block more than it was given.
bool RunBlock(EVP_CIPHER_CTX* context, std::uint8_t* block8) {
  std::uint8_t out[16];
  int length = 0;
  if (EVP_CipherUpdate(context, out, &length, block8, 8) != 1 || length != 8) return false;
  std::copy(out, out + 8, block8);
  return true;
}

}  // namespace

TBytes TEngineHooks::Compress(std::span<const std::uint8_t> data, int level) const {
  TBytes out;
  bool ok = false;
  try {
    ok = Compress_ ? Compress_(data, level, out) : ZlibCompress(data, level, out);
  } catch (...) {
    ok = false;
  }
  // Raised outside the try block, since the catch-all above would swallow an exception thrown from
  // here.
  if (!ok) Engine_.RaiseError(TARNIX_COMPRESS);
  return out;
}

TBytes TEngineHooks::Decompress(std::span<const std::uint8_t> data, std::size_t maxSize) const {
  TBytes out;
  bool ok = false;
  try {
    ok = Decompress_ ? Decompress_(data, out) : ZlibDecompress(data, maxSize, out);
  } catch (...) {
    ok = false;
  }
  // The hook is not told maxSize, so its result is measured here after it returns.
  if (!ok || out.size() > maxSize) Engine_.RaiseError(TARNIX_UNCOMPRESS);
  return out;
}

// Replace the four routines as a set: the built-in block calls cast Context to TBuiltInCipher and
// cannot work on a context that another start routine put there.
void TEngineHooks::SetEncryptionHooks(TStartEncryptionHook start, TBlockCipherHook encrypt,
                                      TBlockCipherHook decrypt, TResetEncryptionHook reset) {
  StartEncryption_ = std::move(start);
  Encrypt_ = std::move(encrypt);
  Decrypt_ = std::move(decrypt);
  ResetEncryption_ = std::move(reset);
}

void TEngineHooks::StartEncryption(const TMD5Digest& key, TCipherState& state) const {
  if (StartEncryption_) {
    StartEncryption_(key, state);
    return;
  }
  // The 16 digest bytes fill key bytes 0..15 and the first 8 are repeated at 16..23, so the first
  // and third DES keys are equal.
  std::copy(key.begin(), key.end(), state.Key.begin());
  std::copy(key.begin(), key.begin() + 8, state.Key.begin() + 16);
  state.Context = MakeCipher(state.Key);
}

void TEngineHooks::EncryptBlock(TCipherState& state, std::uint8_t* block8) const {
  if (Encrypt_) {
    Encrypt_(state, block8);
    return;
  }
  // Key alone is enough to go on: a state without a context gets one here, and a failed MakeCipher
  // is reported just below.
  if (!state.Context) state.Context = MakeCipher(state.Key);
  auto* cipher = static_cast<TBuiltInCipher*>(state.Context.get());
  if (cipher == nullptr || !RunBlock(cipher->Encrypt, block8)) {
    Engine_.RaiseError(TARNIX_INVALIDPASSWORD);
  }
}

void TEngineHooks::DecryptBlock(TCipherState& state, std::uint8_t* block8) const {
  if (Decrypt_) {
    Decrypt_(state, block8);
    return;
  }
  if (!state.Context) state.Context = MakeCipher(state.Key);
  auto* cipher = static_cast<TBuiltInCipher*>(state.Context.get());
  if (cipher == nullptr || !RunBlock(cipher->Decrypt, block8)) {
    Engine_.RaiseError(TARNIX_INVALIDPASSWORD);
  }
}

void TEngineHooks::ResetEncryption(TCipherState& state) const {
  if (ResetEncryption_) {
    ResetEncryption_(state);
    return;
  }
  // ECB keeps no chaining state; a fresh context is the same cipher.
  state.Context = MakeCipher(state.Key);
}

void TEngineHooks::FilterWords(std::string& text) const {
  if (!WordFilter_) return;
  // The filter edits a copy, so one that throws halfway leaves the caller's text whole.
  std::string filtered = text;
  try {
    WordFilter_(filtered);
  } catch (...) {
    return;
  }
  text = std::move(filtered);
}

bool TEngineHooks::AcceptToken(std::string_view token) const {
  if (!TokenFilter_) return true;
  try {
    return TokenFilter_(token);
  } catch (...) {
    return true;
  }
}

void TEngineHooks::FireTrigger(TTriggerKind kind, TDataSession* session,
                               std::span<const std::uint8_t> oldRecord,
                               std::span<std::uint8_t> newRecord, std::uint32_t recordNumber,
                               TDataCursor* cursor, TDataDirectory* directory) const {
  // Exceptions are not caught here, unlike in the filters, so a throwing trigger reaches the
  // caller.
  if (Trigger_) Trigger_(kind, session, oldRecord, newRecord, recordNumber, cursor, directory);
}

TDataAction TEngineHooks::RecordError(TErrorEventKind kind, const std::exception& error) const {
  TDataAction action = TDataAction::daFail;
  if (ErrorEvent_) ErrorEvent_(kind, error, action);
  return action;
}

std::vector<TCustomFunction> TEngineHooks::ListFunctions() const {
  return FunctionList_ ? FunctionList_() : std::vector<TCustomFunction>{};
}

void TEngineHooks::CallFunction(const TCustomFunction& function, std::span<const TFunctionArg> args,
                                TFunctionArg& result) const {
  if (!FunctionCall_) {
    const std::string message = "The function " + function.Name + " is not available";
    Engine_.RaiseError(TARNIX_SQLEXEC, {.ErrorMessage = message});
  }
  FunctionCall_(function, args, result);
}

// --- custom function table ---------------------------------------------------------------------

void TCustomFunctionTable::Load(std::vector<TCustomFunction> functions) {
  // Surplus entries are dropped without an error: of 1500 functions the first 1023 stay.
  if (functions.size() > MaxCount) functions.resize(MaxCount);
  Functions_ = std::move(functions);
}

const TCustomFunction* TCustomFunctionTable::Find(std::string_view name) const {
  // The first match wins when names differ only in case. The returned pointer is into the vector,
  // so it ends with the next Load or Clear.
  for (const auto& function : Functions_) {
    if (SameText(function.Name, name)) return &function;
  }
  return nullptr;
}

// --- engine side --------------------------------------------------------------------------------

void TDataEngine::LoadFunctions() {
  // Replaces the whole table; without a list hook it becomes empty.
  Functions_.Load(Hooks_.ListFunctions());
}
void TDataEngine::FreeFunctions() {
  Functions_.Clear();
}

}  // namespace tarnix
