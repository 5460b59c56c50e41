// Warm cache lookups stay free of heap allocation: a hit among thousands of cached units,
// whether the MRU scan or the bisection finds it. The whole program's operator new is
// counted, so this lives in a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/files/buffered_file.h"
#include "tests/engine/buffered_file_fixture.h"

namespace {
std::atomic<long> Allocations{0};
}  // namespace

// Out of line, so that no caller sees malloc and free paired with new and delete. The
// nothrow forms are replaced too: the library pairs them with the plain deletes.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++Allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++Allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}

namespace tarnix::test {
namespace {

TEST(BufferedFileAllocation, WarmHitsDoNotAllocate) {
  TStandInOwner owner;
  TTestBufferedFile file(owner, ukRecord, 64);
  file.FileName = UniqueMemoryName("alloc");
  file.InMemory = true;
  file.CreateFile();
  owner.File = &file;
  constexpr std::uint32_t Units = 4000;
  file.MaxBuffersOverride = Units;
  file.ResetCache();
  for (std::uint32_t u = 1; u <= Units; ++u) file.ReleaseBuffer(file.GetBuffer(nullptr, u));
  ASSERT_EQ(file.BufferCount(), Units);

  const long before = Allocations.load();
  ASSERT_GT(before, 0) << "the counting operator new is not in use";
  std::uint32_t n = 1;
  for (int i = 0; i < 20000; ++i) {
    // Alternate a far unit (bisection) with the most recent one (the MRU scan).
    n = i % 2 == 0 ? (n * 2654435761u) % Units + 1 : n;
    TBuffer* buffer = file.GetBuffer(nullptr, n);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Number, n);
    file.ReleaseBuffer(buffer);
  }
  EXPECT_EQ(Allocations.load() - before, 0);
  EXPECT_EQ(file.Statistics().Misses, 0u);
  file.CloseFile();
  DataEngine().FileRegistry().DeleteSharedFile(file.FileName, true);
}

}  // namespace
}  // namespace tarnix::test
