/*
 * Exercises index files held in memory: their byte layout, their checks on opening, their index
 * definitions and the B-trees stored in their pages. A harness creates a file over a table of an
 * Integer N, a String(16) S and a BLOB B. Closing writes pages, header and descriptors, after
 * which a test can take the raw bytes, alter them, write them back and reopen. Trees are made over
 * a file and a slot number, so the root page kept for that slot is what ties a tree to its index.
 * Keys must be built with the format of the slot they go into.
 */
#include "engine/formats/index_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/formats/btree/btree.h"
#include "tests/engine/index_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix {
namespace {

using test::CodeOf;
using testing::TIndexFileHarness;
using Bytes = std::vector<std::uint8_t>;

// Field entries are a field number and a descending flag, so {2, true} is S in descending order.
// Key size and uniqueness are not given here; the index file works them out when it takes the
// definition.
TIndexDefinition Def(std::string name, std::vector<TIndexFieldDef> fields) {
  TIndexDefinition def;
  def.Name = std::move(name);
  def.Fields = std::move(fields);
  return def;
}

TEST(IndexFileTest, NewFileLayout) {
  TIndexFileHarness h("layout");
  TIndexFile& f = h.Create();
  EXPECT_EQ(f.PageCount(), 0u);
  // A page of 1024 bytes loses 13 to its own header, which leaves 1011 for entries.
  EXPECT_EQ(f.BufferDataSize(), 1011u);
  h.Close();
  Bytes bytes = h.ReadAll();
  // With no pages the file is just the header and 32 descriptor slots: 512 + 32 * 768 = 25088.
  // Pages start right after that.
  ASSERT_EQ(bytes.size(), 25088u);
  EXPECT_EQ(bytes[0], 1);   // ChangeCount after one write
  EXPECT_EQ(bytes[8], 6);   // FormatVersion
  EXPECT_EQ(bytes[29], 1);  // NextPageNumber
  // Slot 0: the default primary index, RecordID only, KeySize 5, unique.
  const std::size_t d = 512;
  // Within a descriptor, byte 0 is the name length, 61 the key size, 128 the unique flag, 130 the
  // field count and 259 the first two-byte field number, where 0xFFFF means RecordID. Later tests
  // damage these same offsets.
  EXPECT_EQ(bytes[d + 0], 0);
  EXPECT_EQ(bytes[d + 61], 5);
  EXPECT_EQ(bytes[d + 128], 1);
  EXPECT_EQ(bytes[d + 130], 1);
  EXPECT_EQ(bytes[d + 259], 0xFF);
  EXPECT_EQ(bytes[d + 260], 0xFF);
  TIndexFile& again = h.Open();
  again.VerifyHeader();
  // Opening and verifying must leave the count as it was on disk; it moves on header changes.
  EXPECT_EQ(again.ChangeCount(), 1);
}

// These faults must stop the open itself, before a caller can use the file. Faults inside a
// descriptor are left to VerifyHeader, which the next test covers.
TEST(IndexFileTest, OpenRefusesForeignOrBrokenHeaders) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
    TErrorCode code;
  };
  // A cut at 300 ends inside the 512-byte header, one at 10000 inside the descriptors that run to
  // 25088. Version 4 has a code of its own, while 9 counts as a bad signature. Byte 33 is the
  // number of secondary indexes, of which 30 are allowed.
  const Case cases[] = {
      {"truncated header", [](Bytes& b) { b.resize(300); }, TARNIX_READERR},
      {"truncated descriptors", [](Bytes& b) { b.resize(10000); }, TARNIX_READERR},
      {"older version", [](Bytes& b) { b[8] = 4; }, TARNIX_OLDVERSION},
      {"unknown version", [](Bytes& b) { b[8] = 9; }, TARNIX_BADSIGNATURE},
      {"foreign signature", [](Bytes& b) { b[9] ^= 0x55; }, TARNIX_BADSIGNATURE},
      {"31 secondary indexes", [](Bytes& b) { b[33] = 31; }, TARNIX_HEADERCORRUPT},
  };
  TIndexFileHarness h("headers");
  h.Create();
  h.Close();
  const Bytes good = h.ReadAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.mutate(bad);
    h.WriteAll(bad);
    EXPECT_EQ(CodeOf([&] { h.Open(); }), c.code);
    // The file object goes before the next round, so that WriteAll does not recreate the file
    // under an object still attached to it.
    h.File.reset();
  }
}

TEST(IndexFileTest, VerifyHeaderRefusesBadDescriptors) {
  const std::size_t s1 = 512 + 768;  // slot 1
  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
  };
  // The mutations are written against slot 1 holding "byN" on field 1 and slot 2 holding
  // "bySecond" on field 2. Field 3 is the BLOB and there is no field 9. Root pages are four bytes
  // per slot from byte 34, so 34 + 4 is the root of slot 1, and byte 25 starts the free page
  // number. The file has no pages, so page 200 cannot exist.
  const Case cases[] = {
      {"name starts with a digit", [&](Bytes& b) { b[s1 + 1] = '1'; }},
      {"name longer than 60", [&](Bytes& b) { b[s1] = 61; }},
      {"same name as slot 2, other case", [&](Bytes& b) { b[s1 + 1] = 'B'; }},
      {"primary with a name",
       [](Bytes& b) {
         b[512] = 1;
         b[513] = 'P';
       }},
      {"primary not unique", [](Bytes& b) { b[512 + 128] = 0; }},
      {"key size off", [&](Bytes& b) { b[s1 + 61] += 1; }},
      {"no key fields", [&](Bytes& b) { b[s1 + 130] = 0; }},
      {"field after a zero", [&](Bytes& b) { b[s1 + 259 + 2] = 1; }},
      {"BLOB key field", [&](Bytes& b) { b[s1 + 259] = 3; }},
      {"unknown key field", [&](Bytes& b) { b[s1 + 259] = 9; }},
      {"root page past the end", [](Bytes& b) { b[34 + 4] = 200; }},
      {"free page past the end", [](Bytes& b) { b[25] = 200; }},
      {"text slot misnamed",
       [](Bytes& b) {
         // Slot 31, the last one, is kept for the text index and lies beyond the 30 secondary
         // slots. The descriptor is filled in so that it is not empty, under the one-letter name
         // X.
         const std::size_t t = 512 + 31 * 768;
         b[t] = 1;
         b[t + 1] = 'X';
         b[t + 61] = 68;
         b[t + 129] = 3;
         b[t + 130] = 1;
         b[t + 259] = 2;
         b[t + 515] = 1;
       }},
  };
  TIndexFileHarness h("verify");
  TIndexFile& f = h.Create();
  TIndexDefinition a = Def("byN", {{1, false}});
  TIndexDefinition b = Def("bySecond", {{2, false}});
  f.AddSecondaryIndex(a);
  f.AddSecondaryIndex(b);
  h.Close();
  const Bytes good = h.ReadAll();
  h.Open().VerifyHeader();
  h.File.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    // "byN" vs "BySecond" would differ; make slot 2 "byN" first for the duplicate case.
    if (std::string_view(c.name).starts_with("same")) {
      // Slot 2 is renamed by setting its length to 3 and writing the letters. The mutation then
      // turns slot 1 into "ByN", so the two names differ only in case.
      bad[512 + 2 * 768] = 3;
      bad[512 + 2 * 768 + 1] = 'b';
      bad[512 + 2 * 768 + 2] = 'y';
      bad[512 + 2 * 768 + 3] = 'N';
    }
    c.mutate(bad);
    h.WriteAll(bad);
    // The open stands outside CodeOf on purpose: it has to succeed with the damaged bytes, and
    // only VerifyHeader may refuse them.
    TIndexFile& opened = h.Open();
    EXPECT_EQ(CodeOf([&] { opened.VerifyHeader(); }), TARNIX_HEADERCORRUPT);
    h.File.reset();
  }
}

TEST(IndexFileTest, DefinitionErrorsLeaveDescriptorsUnchanged) {
  TIndexFileHarness h("definitions");
  TIndexFile& f = h.Create();
  TIndexDefinition ok = Def("  ByN ", {{1, false}});
  ASSERT_EQ(f.AddSecondaryIndex(ok), 1u);
  EXPECT_EQ(f.GetIndexDesc(1).Name(), "ByN");
  // One has-value byte, four bytes of integer and a four-byte RecordID, which a non-unique key
  // carries to tell duplicates apart.
  EXPECT_EQ(f.GetIndexDesc(1).KeySize(), 1u + 4 + 4);
  TIndexDefinition tooMany = Def("Wide", {});
  // One more than the 128 fields a descriptor can hold.
  tooMany.Fields.assign(129, {1, false});
  struct Case {
    const char* name;
    TIndexDefinition def;
    TErrorCode code;
  };
  const Case cases[] = {
      {"no name", Def("  ", {{1, false}}), TARNIX_INDEXNAMEREQUIRED},
      {"bad first character", Def("9lives", {{1, false}}), TARNIX_INVALIDINDEXNAME},
      {"existing name", Def("byn", {{2, false}}), TARNIX_INDEXEXISTS},
      {"BLOB field", Def("ByBlob", {{3, false}}), TARNIX_SEARCHCOLREQD},
      {"129 fields", tooMany, TARNIX_INDEXLIMIT},
      {"no fields", Def("Empty", {}), TARNIX_INDEXLIMIT},
  };
  // Slot 2 is the one a second index would take. Comparing its bytes after each refusal shows that
  // nothing was written there before the error was raised.
  const TIndexDesc before = f.GetIndexDesc(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeOf([&] { f.AddSecondaryIndex(c.def); }), c.code);
    EXPECT_EQ(f.SecondaryIndexCount(), 1);
    EXPECT_EQ(f.GetIndexDesc(2).Bytes, before.Bytes);
  }
  try {
    f.SetPrimaryIndex(Def("", {{3, false}}));
    ADD_FAILURE() << "a BLOB primary key was taken";
  } catch (const ETARNIXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, TARNIX_SEARCHCOLREQD);
    // The definition has an empty name, so the error must supply "Primary" itself for the message
    // to name an index.
    EXPECT_EQ(e.IndexName, "Primary");
    EXPECT_EQ(e.FieldName, "B");
  }
  // The default primary may be replaced once; a defined one not again.
  f.SetPrimaryIndex(Def("", {{1, false}, {2, true}}));
  EXPECT_TRUE(f.GetIndexDesc(0).Unique());
  // N takes 1 + 4 bytes and S takes 1 + 16 + 1, the last for the closing zero. A primary key is
  // unique, so no RecordID follows.
  EXPECT_EQ(f.GetIndexDesc(0).KeySize(), 5u + 18);
  EXPECT_TRUE(f.GetIndexDesc(0).FieldDescending(1));
  EXPECT_EQ(CodeOf([&] { f.SetPrimaryIndex(Def("", {{2, false}})); }), TARNIX_PRIMARYKEYREDEFINE);
  // ByN already holds slot 1, so these 29 fill slots 2 to 30 and the next one has to be refused.
  for (int i = 2; i <= 30; ++i) f.AddSecondaryIndex(Def("I" + std::to_string(i), {{1, false}}));
  EXPECT_EQ(CodeOf([&] { f.AddSecondaryIndex(Def("Last", {{1, false}})); }), TARNIX_INDEXLIMIT);
}

TEST(IndexFileTest, DropIndexMovesLaterSlotsDown) {
  TIndexFileHarness h("drop");
  TIndexFile& f = h.Create();
  for (const char* name : {"A", "B", "C"}) f.AddSecondaryIndex(Def(name, {{1, false}}));
  // Plain numbers are enough here, as no pages exist: the drop has to move the roots along with
  // the descriptors. B's root 7 goes from slot 2 to 1, C's root 9 from 3 to 2, and slot 3 is
  // cleared.
  f.SetRootPage(2, 7);
  f.SetRootPage(3, 9);
  f.DropIndex(1, true);
  EXPECT_EQ(f.SecondaryIndexCount(), 2);
  EXPECT_EQ(f.GetIndexDesc(1).Name(), "B");
  EXPECT_EQ(f.GetIndexDesc(2).Name(), "C");
  EXPECT_TRUE(f.GetIndexDesc(3).IsEmpty());
  EXPECT_EQ(f.GetRootPage(1), 7u);
  EXPECT_EQ(f.GetRootPage(2), 9u);
  EXPECT_EQ(f.GetRootPage(3), 0u);
  EXPECT_EQ(f.FindIndex("c"), 2);
  // Without remove only the root goes; slot 0 falls back to the default primary.
  f.SetPrimaryIndex(Def("", {{1, false}}));
  f.SetRootPage(0, 5);
  f.DropIndex(0, false);
  EXPECT_EQ(f.GetRootPage(0), 0u);
  EXPECT_EQ(f.GetIndexDesc(0).Bytes, DefaultPrimaryIndex().Bytes);
  f.DropIndex(2, false);
  EXPECT_EQ(f.GetIndexDesc(2).Name(), "C");
  EXPECT_EQ(f.GetRootPage(2), 0u);
}

// The trees of later slots stay usable while their pages are cached.
TEST(IndexFileTest, DroppedSlotLeavesLaterTreesUsable) {
  TIndexFileHarness h("dropcached");
  TIndexFile& f = h.Create();
  f.AddSecondaryIndex(Def("A", {{1, false}}));
  f.AddSecondaryIndex(Def("B", {{1, false}}));
  // The key is built with the format of the slot as it stands at the time of the call. After the
  // drop, slot 1 means B, so the same call then gives keys for B's tree.
  auto keyOf = [&](unsigned slot, std::int32_t n) {
    Bytes rec = h.Table.NewRecord(n), key(f.KeyFormat(slot).KeySize());
    SetFieldInteger(rec.data(), h.Table.Field(1), n);
    f.KeyFormat(slot).BuildKey(rec.data(), rec.size(), key.data());
    return key;
  };
  {
    TBTree a(f, 1), b(f, 2);
    for (std::int32_t n = 1; n <= 300; ++n) {
      a.InsertKey(keyOf(1, n).data(), n);
      b.InsertKey(keyOf(2, n).data(), n);
    }
  }
  f.DropIndex(1, true);
  TBTree b(f, 1);
  // Pages are numbered from 1, so the list needs one entry more than there are pages.
  std::vector<bool> used(f.PageCount() + 1, false);
  EXPECT_EQ(b.CheckTree(used).Keys, 300u);
  TKeyPosition pos = b.FindKey(keyOf(1, 150).data());
  EXPECT_TRUE(pos.Found);
  // Ordinals count from 0, so the key for 150 stands at 149 among 1 to 300.
  EXPECT_EQ(pos.Ordinal, 149u);
  b.InsertKey(keyOf(1, 301).data(), 301);
  b.DeleteKey(keyOf(1, 1).data());
  // 300 keys, plus 301, less 1. Both changes go through slot 1 to pages that were built for slot
  // 2.
  EXPECT_EQ(b.KeyCount(), 300u);
}

// ChangeCount comes from disk and may stand at its maximum.
TEST(IndexFileTest, ChangeCountWraps) {
  TIndexFileHarness h("wrap");
  h.Create();
  h.Close();
  Bytes bytes = h.ReadAll();
  StoreI32(&bytes[0], INT32_MAX);
  h.WriteAll(bytes);
  TIndexFile& f = h.Open();
  // Stepping a signed INT32_MAX by plain addition is undefined in C++, so the count has to wrap by
  // other means: INT32_MAX becomes INT32_MIN, and the next change goes on from there.
  f.WriteHeader(true);
  EXPECT_EQ(f.ChangeCount(), INT32_MIN);
  f.MarkHeaderChanged();
  EXPECT_EQ(f.ChangeCount(), INT32_MIN + 1);
}

TEST(IndexFileTest, LeafSplitSizesAndNewRoot) {
  TIndexFileHarness h("split");
  TIndexFile& f = h.Create();
  // A leaf entry of the default primary takes 9 bytes: a 5-byte key and 4 more.
  const unsigned c = f.PageFormat(0).LeafCapacity();  // 1011 / 9 = 112
  ASSERT_EQ(c, 112u);
  TBTree tree(f, 0);
  for (unsigned id = 1; id <= c; ++id) tree.InsertKey(h.PrimaryKey(id).data(), id);
  EXPECT_EQ(f.PageCount(), 1u);
  // The 113th key does not fit, so the leaf splits and a root is put above the two halves: one
  // page becomes three.
  tree.InsertKey(h.PrimaryKey(c + 1).data(), c + 1);
  ASSERT_EQ(f.PageCount(), 3u);
  const std::uint32_t root = f.GetRootPage(0);
  EXPECT_EQ(root, 3u);
  TBufferPin rootPin = f.PinPage(nullptr, root, 0);
  const TPageContent& r = rootPin.As<TIndexPage>()->Content;
  ASSERT_EQ(r.Type, ptRootBranch);
  ASSERT_EQ(r.KeyCount(), 2u);
  // The odd key stays on the left: of 113 keys, 114 / 2 = 57 go left and 113 / 2 = 56 go right.
  EXPECT_EQ(r.SubCount(0), (c + 2) / 2);
  EXPECT_EQ(r.SubCount(1), (c + 1) / 2);
  EXPECT_EQ(tree.SubtreeCount(r.Pointer(0)), (c + 2) / 2);
  // A branch holds the lowest key of each child. The left leaf ends at id 57, so the right one is
  // listed under 58.
  EXPECT_EQ(Bytes(r.Key(1), r.Key(1) + 5), h.PrimaryKey((c + 2) / 2 + 1));
  TBufferPin left = f.PinPage(nullptr, r.Pointer(0), 0);
  EXPECT_EQ(left.As<TIndexPage>()->Content.Type, ptLeaf);
  EXPECT_EQ(left.As<TIndexPage>()->Content.NextPage, r.Pointer(1));
  TKeyPosition last = tree.FindKey(h.PrimaryKey(c + 1).data());
  EXPECT_TRUE(last.Found);
  EXPECT_EQ(last.Ordinal, c);
}

TEST(IndexFileTest, DeletingEverythingFreesEveryPage) {
  TIndexFileHarness h("freeall");
  TIndexFile& f = h.Create();
  TBTree tree(f, 0);
  const int n = 2000;
  for (int id = 1; id <= n; ++id) tree.InsertKey(h.PrimaryKey(id).data(), id);
  const std::uint32_t pages = f.PageCount();
  ASSERT_GT(pages, 3u);
  for (int id = 1; id <= n; ++id) tree.DeleteKey(h.PrimaryKey(id).data());
  EXPECT_EQ(f.GetRootPage(0), 0u);
  std::vector<bool> used(pages + 1, false);
  // Freed pages stay in the file, so the chain must count as many as the file has, and the file
  // does not shrink.
  EXPECT_EQ(f.CheckFreeChain(nullptr, used), pages);
  const std::uint32_t lastFreed = f.GetFirstFreePage();
  tree.InsertKey(h.PrimaryKey(1).data(), 1);
  // The chain works from its head: the page freed last is the first to be used again, and the file
  // does not grow while free pages remain.
  EXPECT_EQ(f.GetRootPage(0), lastFreed);
  EXPECT_EQ(f.PageCount(), pages);
  // A key that is not there cannot be deleted.
  EXPECT_EQ(CodeOf([&] { tree.DeleteKey(h.PrimaryKey(2).data()); }), TARNIX_INDEXCORRUPT);
}

TEST(IndexFileTest, EmptyFileKeepsDescriptors) {
  TIndexFileHarness h("empty");
  TIndexFile& f = h.Create();
  f.AddSecondaryIndex(Def("ByN", {{1, false}}));
  TBTree tree(f, 0);
  for (int id = 1; id <= 500; ++id) tree.InsertKey(h.PrimaryKey(id).data(), id);
  h.Close();
  TIndexFile& g = h.Open();
  g.EmptyFile();
  EXPECT_EQ(g.PageCount(), 0u);
  EXPECT_EQ(g.GetRootPage(0), 0u);
  EXPECT_EQ(g.GetFirstFreePage(), 0u);
  EXPECT_EQ(g.SecondaryIndexCount(), 1);
  EXPECT_EQ(g.GetIndexDesc(1).Name(), "ByN");
  h.Close();
  // The size is back to header and descriptors alone, so the pages are really cut off and not
  // merely forgotten.
  EXPECT_EQ(h.ReadAll().size(), 25088u);
}

// Pages with nonsense in them raise the index corruption error, never more.
TEST(IndexFileTest, CorruptPagesRaiseIndexCorrupt) {
  TIndexFileHarness h("corrupt");
  TIndexFile& f = h.Create();
  {
    TBTree tree(f, 0);
    for (int id = 1; id <= 400; ++id) tree.InsertKey(h.PrimaryKey(id).data(), id);
  }
  const std::uint32_t root = f.GetRootPage(0);
  h.Close();
  const Bytes good = h.ReadAll();
  const std::int64_t r = h.PageOffset(root);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
  };
  // A page starts with its type byte and a two-byte key count, and its entries start at byte 13.
  // In the root an entry begins with a 5-byte key followed by the child's page number, low byte
  // first. Setting the third byte of that number to 0x7F thus gives a page above eight million.
  const Case cases[] = {
      {"root count zero",
       [&](Bytes& b) {
         b[r + 1] = 0;
         b[r + 2] = 0;
       }},
      {"root count huge",
       [&](Bytes& b) {
         b[r + 1] = 0xFF;
         b[r + 2] = 0xFF;
       }},
      {"root typed as a leaf of a deeper tree", [&](Bytes& b) { b[r] = ptBranch; }},
      {"child past the end", [&](Bytes& b) { b[r + 13 + 5 + 2] = 0x7F; }},
      {"child is page 0", [&](Bytes& b) { std::fill_n(&b[r + 13 + 5], 4, 0); }},
      {"child loops to the root",
       [&](Bytes& b) {
         b[r + 13 + 5] = static_cast<std::uint8_t>(root);
         std::fill_n(&b[r + 13 + 6], 3, 0);
       }},
      {"leaf type 7", [&](Bytes& b) { b[h.PageOffset(1)] = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.mutate(bad);
    h.WriteAll(bad);
    TIndexFile& g = h.Open();
    TBTree tree(g, 0);
    // Lookups and the full check run together, as either one may be the first to meet the damage.
    // The step of 7 starts at 1 and ends exactly on 400, so both ends of the tree are visited.
    TErrorCode code = CodeOf([&] {
      for (int id = 1; id <= 400; id += 7) tree.FindKey(h.PrimaryKey(id).data());
      std::vector<bool> used(g.PageCount() + 1, false);
      tree.CheckTree(used);
    });
    EXPECT_EQ(code, TARNIX_INDEXCORRUPT);
    g.DiscardBuffers();
    h.File.reset();
  }
}

TEST(IndexFileTest, DescentDeeperThan64LevelsIsCorrupt) {
  // A root branch whose only path runs through a branch page that points to itself.
  TIndexFileHarness h("deep");
  TIndexFile& f = h.Create();
  const Bytes key = h.PrimaryKey(1);
  {
    TBufferPin a = f.AllocatePage(nullptr, 0, ptRootBranch);
    TBufferPin b = f.AllocatePage(nullptr, 0, ptBranch);
    // Both pages claim one key below them, and b names itself as its child. No leaf is ever
    // reached, so without a limit on depth the descent would never end.
    a.As<TIndexPage>()->Content.Insert(0, key.data(), b->Number, 1);
    b.As<TIndexPage>()->Content.Insert(0, key.data(), b->Number, 1);
    f.SetRootPage(0, a->Number);
  }
  TBTree tree(f, 0);
  // The pins are released by now. Lookup and insert are both tried, since each has to give up on
  // the endless path.
  EXPECT_EQ(CodeOf([&] { tree.FindKey(key.data()); }), TARNIX_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { tree.InsertKey(key.data(), 1); }), TARNIX_INDEXCORRUPT);
}

}  // namespace
}  // namespace tarnix
