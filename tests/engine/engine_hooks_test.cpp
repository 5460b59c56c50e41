/*
 * Checks the points where an application can replace engine behaviour: compression, encryption,
 * word and token filters, triggers, error events and custom functions. Each test builds its own
 * TDataEngine, so a hook set in one test does not reach another. Where built-in behaviour exists
 * it is tested before or without a replacement. The failure rules differ by kind: compression
 * failures become engine error codes, while filter failures are swallowed. Custom functions also
 * depend on order, since their list is read by Startup and emptied by Shutdown.
 */
#include "engine/core/engine_hooks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/core/data_engine.h"
#include "tests/engine/raised_error.h"

namespace tarnix {
namespace {

using test::CodeOf;

TBytes Bytes(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

TEST(CompressionHooks, BuiltInZlibRoundTrip) {
  TDataEngine engine;
  std::string text;
  // The text repeats every 37 numbers, so real compression must shrink it to under a quarter.
  for (int i = 0; i < 2000; ++i) text += "material " + std::to_string(i % 37) + ";";
  const TBytes original = Bytes(text);
  for (int level : {0, 1, 6, 9}) {
    const TBytes packed = engine.Hooks().Compress(original, level);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0] & 0x0F, 8) << "zlib stream with header";  // deflate method
    // Level 0 stores the data without compressing it, so the result is no smaller than the input
    // and the size check is left out.
    if (level > 0) {
      EXPECT_LT(packed.size(), original.size() / 4);
    }
    EXPECT_EQ(engine.Hooks().Decompress(packed), original) << level;
  }
  // Empty input still gives a valid stream, which unpacks to nothing.
  EXPECT_EQ(engine.Hooks().Decompress(engine.Hooks().Compress({}, 6)), TBytes{});
}

TEST(CompressionHooks, FailuresRaiseTheirCodes) {
  TDataEngine engine;
  const TBytes packed = engine.Hooks().Compress(Bytes(std::string(5000, 'x')), 9);
  // A zlib stream ends with a 4-byte checksum, so cutting 5 bytes removes it and one byte of the
  // compressed data.
  TBytes truncated(packed.begin(), packed.end() - 5);
  TBytes damaged = packed;
  damaged[packed.size() / 2] ^= 0x5A;
  TBytes trailing = packed;
  trailing.push_back(0);
  struct TCase {
    const char* What;
    std::function<void()> Action;
    TErrorCode Code;
  } cases[] = {
      {"bad level", [&] { engine.Hooks().Compress(packed, 12); }, TARNIX_COMPRESS},
      {"not zlib", [&] { engine.Hooks().Decompress(Bytes("plain text")); }, TARNIX_UNCOMPRESS},
      {"truncated", [&] { engine.Hooks().Decompress(truncated); }, TARNIX_UNCOMPRESS},
      {"damaged", [&] { engine.Hooks().Decompress(damaged); }, TARNIX_UNCOMPRESS},
      {"trailing bytes", [&] { engine.Hooks().Decompress(trailing); }, TARNIX_UNCOMPRESS},
      {"over the limit", [&] { engine.Hooks().Decompress(packed, 4999); }, TARNIX_UNCOMPRESS},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeOf(c.Action), c.Code) << c.What;
  // The limit is inclusive: 5000 bytes of output pass with a limit of 5000 and fail with 4999.
  EXPECT_EQ(engine.Hooks().Decompress(packed, 5000).size(), 5000u);
  EXPECT_EQ(engine.GetErrorMessage(TARNIX_UNCOMPRESS), "Error uncompressing data");
}

TEST(CompressionHooks, ReplacedRoutinesAndTheirFailures) {
  TDataEngine engine;
  int calls = 0;
  engine.Hooks().SetCompressHook([&](std::span<const std::uint8_t> in, int level, TBytes& out) {
    ++calls;
    if (level == 7) throw std::runtime_error("refused");
    out.assign(in.rbegin(), in.rend());
    return level != 3;
  });
  engine.Hooks().SetDecompressHook([](std::span<const std::uint8_t> in, TBytes& out) {
    out.assign(in.rbegin(), in.rend());
    return !in.empty();
  });
  EXPECT_EQ(engine.Hooks().Compress(Bytes("abc"), 1), Bytes("cba"));
  EXPECT_EQ(engine.Hooks().Decompress(Bytes("cba")), Bytes("abc"));
  EXPECT_EQ(CodeOf([&] { engine.Hooks().Compress(Bytes("abc"), 3); }), TARNIX_COMPRESS);
  EXPECT_EQ(CodeOf([&] { engine.Hooks().Compress(Bytes("abc"), 7); }), TARNIX_COMPRESS);
  EXPECT_EQ(CodeOf([&] { engine.Hooks().Decompress({}); }), TARNIX_UNCOMPRESS);
  // One success and two failures make three calls, so a failed compression is not tried again.
  EXPECT_EQ(calls, 3);
}

TEST(EncryptionHooks, BuiltInCipherRoundTrip) {
  TDataEngine engine;
  TCipherState state;
  engine.Hooks().StartEncryption(MD5Digest("secret"), state);
  std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::array<std::uint8_t, 8> plain{1, 2, 3, 4, 5, 6, 7, 8};
  engine.Hooks().EncryptBlock(state, block);
  EXPECT_FALSE(std::equal(plain.begin(), plain.end(), block));
  // Decryption has to start from the state in which encryption started, so the state is reset
  // between the two.
  engine.Hooks().ResetEncryption(state);
  engine.Hooks().DecryptBlock(state, block);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), block));

  TCipherState other;
  // The key comes from the MD5 digest of the password, so changing the case of one letter gives
  // another key.
  engine.Hooks().StartEncryption(MD5Digest("Secret"), other);
  std::uint8_t a[8] = {}, b[8] = {};
  engine.Hooks().EncryptBlock(state, a);
  engine.Hooks().EncryptBlock(other, b);
  EXPECT_FALSE(std::equal(a, a + 8, b)) << "passwords compare with regard to case";
}

TEST(FilterHooks, FailuresAreSwallowed) {
  TDataEngine engine;
  std::string text = "Iron Ore";
  engine.Hooks().FilterWords(text);
  EXPECT_EQ(text, "Iron Ore");
  EXPECT_TRUE(engine.Hooks().AcceptToken("anything"));

  // The hook changes its argument before it throws, yet the caller's text must stay "Iron Ore": a
  // half-done change is not kept.
  engine.Hooks().SetWordFilterHook([](std::string& t) {
    t = "half-changed";
    throw std::runtime_error("broken filter");
  });
  engine.Hooks().SetTokenFilterHook([](std::string_view t) -> bool {
    // A filter that throws counts as accepting the token, so "bad" passes. "of" has 2 characters
    // and is refused by the size test; "iron" has 4 and passes.
    if (t == "bad") throw std::runtime_error("broken filter");
    return t.size() > 2;
  });
  engine.Hooks().FilterWords(text);
  EXPECT_EQ(text, "Iron Ore");
  EXPECT_TRUE(engine.Hooks().AcceptToken("bad"));
  EXPECT_FALSE(engine.Hooks().AcceptToken("of"));
  EXPECT_TRUE(engine.Hooks().AcceptToken("iron"));
}

TEST(RecordHooks, TriggersAndErrorEvents) {
  TDataEngine engine;
  std::uint8_t record[4] = {};
  EXPECT_FALSE(engine.Hooks().HasTrigger());
  engine.Hooks().FireTrigger(TTriggerKind::tkBeforeInsert, nullptr, {}, record, 1, nullptr,
                             nullptr);  // nothing happens
  const std::runtime_error failure("post failed");
  // With no error event hook the answer is daFail.
  EXPECT_EQ(engine.Hooks().RecordError(TErrorEventKind::ekInsertError, failure),
            TDataAction::daFail);

  std::vector<TTriggerKind> fired;
  engine.Hooks().SetTriggerHook([&](TTriggerKind kind, TDataSession*, std::span<const std::uint8_t>,
                                    std::span<std::uint8_t> newRecord, std::uint32_t number,
                                    TDataCursor*, TDataDirectory*) {
    fired.push_back(kind);
    // The span refers to the caller's record, so a trigger can edit it in place: record number 9
    // ends up in record[0].
    newRecord[0] = static_cast<std::uint8_t>(number);
  });
  engine.Hooks().SetErrorEventHook([](TErrorEventKind kind, const std::exception&,
                                      TDataAction& action) {
    action = kind == TErrorEventKind::ekUpdateError ? TDataAction::daRetry : TDataAction::daAbort;
  });
  engine.Hooks().FireTrigger(TTriggerKind::tkAfterUpdate, nullptr, {}, record, 9, nullptr, nullptr);
  EXPECT_EQ(fired, std::vector<TTriggerKind>{TTriggerKind::tkAfterUpdate});
  EXPECT_EQ(record[0], 9);
  EXPECT_EQ(engine.Hooks().RecordError(TErrorEventKind::ekUpdateError, failure),
            TDataAction::daRetry);
  EXPECT_EQ(engine.Hooks().RecordError(TErrorEventKind::ekDeleteError, failure),
            TDataAction::daAbort);
}

TEST(CustomFunctions, LoadedAtStartupFreedAtShutdown) {
  TDataEngine engine;
  engine.Hooks().SetFunctionListHook([] {
    std::vector<TCustomFunction> list;
    // More functions are offered than the table takes. Fn1022 is found and Fn1023 is not, so the
    // first 1023 are kept and the rest dropped without an error.
    for (int i = 0; i < 1100; ++i) {
      list.push_back({"Fn" + std::to_string(i), dtInteger, stNone, {{dtString, stNone}}});
    }
    return list;
  });
  engine.Hooks().SetFunctionCallHook(
      [](const TCustomFunction& fn, std::span<const TFunctionArg> args, TFunctionArg& result) {
        result.IsNull = false;
        result.DataType = fn.ResultType;
        result.Value = {static_cast<std::uint8_t>(args.size())};
      });
  EXPECT_EQ(engine.Functions().Count(), 0u);
  engine.Startup();
  EXPECT_EQ(engine.Functions().Count(), TCustomFunctionTable::MaxCount);
  // Lookup ignores case, but the entry keeps the spelling it was declared with.
  const TCustomFunction* fn = engine.Functions().Find("fN12");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->Name, "Fn12");
  EXPECT_EQ(engine.Functions().Find("Fn1022") != nullptr, true);
  EXPECT_EQ(engine.Functions().Find("Fn1023"), nullptr);
  TFunctionArg args[2];
  TFunctionArg result;
  // The function declares one parameter but two arguments are passed. The hook stores the number
  // it received, so the result 2 shows that the whole span reaches it.
  engine.Hooks().CallFunction(*fn, args, result);
  EXPECT_FALSE(result.IsNull);
  EXPECT_EQ(result.Value, TBytes{2});
  engine.Shutdown();
  EXPECT_EQ(engine.Functions().Count(), 0u);
}

TEST(CustomFunctions, NoneWithoutHooks) {
  TDataEngine engine;
  engine.Startup();
  EXPECT_EQ(engine.Functions().Count(), 0u);
  EXPECT_EQ(engine.Functions().Find("Anything"), nullptr);
  TCustomFunction fn{"Lost", dtInteger, stNone, {}};
  TFunctionArg result;
  // A call with no call hook set raises an SQL execution error and does not return a null result.
  EXPECT_EQ(CodeOf([&] { engine.Hooks().CallFunction(fn, {}, result); }), TARNIX_SQLEXEC);
  engine.Shutdown();
}

}  // namespace
}  // namespace tarnix
