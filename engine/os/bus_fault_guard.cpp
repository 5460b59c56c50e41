/*
 * Lets reads from registered memory ranges survive a SIGBUS for an address that has lost its
 * backing. The handler finds the range in a fixed table of atomics, puts a zero page under the
 * address and marks the slot broken, so the read goes on with zeros. The reader registers first,
 * asks for the broken mark after reading and unregisters last, which clears the mark. Other bus
 * faults go to the previous handler.
 */
#include "engine/os/bus_fault_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tarnix {

namespace {

struct TGuardSlot {
  std::atomic<bool> Claimed{false};
  // Published last (release), cleared first: the handler trusts Length once it sees Start.
  std::atomic<std::uintptr_t> Start{0};
  std::atomic<std::size_t> Length{0};
  std::atomic<bool> Broken{false};
};

TGuardSlot Slots[BusGuardSlots];
std::uintptr_t PageSize = 4096;
struct sigaction Previous {};
bool Installed = false;
std::once_flag InstallOnce;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the slots");

// A signal that is not ours goes where it would have gone without us.
void PassOn(int signal, siginfo_t* info, void* context) {
  if ((Previous.sa_flags & SA_SIGINFO) != 0 && Previous.sa_sigaction != nullptr) {
    Previous.sa_sigaction(signal, info, context);
    return;
  }
  if (Previous.sa_handler != SIG_DFL && Previous.sa_handler != SIG_IGN) {
    Previous.sa_handler(signal);
    return;
  }
  // An ignored fault would only come back: faults and sent signals alike end the process as
  // the default action does.
  if (Previous.sa_handler == SIG_IGN && info->si_code <= 0) return;
  // The default action is restored before the raise; the signal is blocked while this handler
  // runs, so it takes effect on return.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void OnBusFault(int signal, siginfo_t* info, void* context) {
  if (info->si_code == BUS_ADRERR) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (TGuardSlot& slot : Slots) {
      const std::uintptr_t start = slot.Start.load(std::memory_order_acquire);
      // Comparing the distance from start avoids computing start + length, which could overflow.
      if (start == 0 || address < start || address - start >= slot.Length.load()) continue;
      // Rounds down to the page start: with 4096-byte pages, 0x12345 becomes 0x12000. MAP_FIXED
      // then replaces just that page.
      void* page = reinterpret_cast<void*>(address & ~(PageSize - 1));
      if (mmap(page, PageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
          MAP_FAILED) {
        break;
      }
      slot.Broken.store(true, std::memory_order_release);
      return;  // the access runs again, on the zero page
    }
  }
  PassOn(signal, info, context);
}

void Install() {
  const long size = sysconf(_SC_PAGESIZE);
  if (size > 0) PageSize = static_cast<std::uintptr_t>(size);
  struct sigaction action {};
  action.sa_sigaction = &OnBusFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  Installed = sigaction(SIGBUS, &action, &Previous) == 0;
}

}  // namespace

int RegisterBusGuard(const void* start, std::size_t length) {
  std::call_once(InstallOnce, Install);
  if (!Installed || start == nullptr || length == 0) return -1;
  for (int i = 0; i < BusGuardSlots; ++i) {
    TGuardSlot& slot = Slots[i];
    bool free = false;
    // The exchange lets one thread win a free slot; a loser moves on to the next.
    if (!slot.Claimed.compare_exchange_strong(free, true, std::memory_order_acq_rel)) continue;
    slot.Broken.store(false);
    slot.Length.store(length);
    slot.Start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
    return i;
  }
  return -1;
}

void UnregisterBusGuard(int slot) {
  if (slot < 0 || slot >= BusGuardSlots) return;
  TGuardSlot& s = Slots[slot];
  // Start goes first so the handler stops matching, and Claimed last so no other thread can take
  // the slot while it is being cleared.
  s.Start.store(0, std::memory_order_release);
  s.Length.store(0);
  s.Broken.store(false);
  s.Claimed.store(false, std::memory_order_release);
}

bool BusGuardBroken(int slot) {
  return slot >= 0 && slot < BusGuardSlots && Slots[slot].Broken.load(std::memory_order_acquire);
}

}  // namespace tarnix
