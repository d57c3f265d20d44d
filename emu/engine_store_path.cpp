// The store path of Unicorn 2.0.1, made as cheap as the engine's later
// releases make it.
//
// Unicorn 2.0.1 keeps no dirty bits for RAM, so every page is "clean" and
// every store the guest makes to SRAM leaves the translated code's fast path
// for the engine's check for self-modifying code. That check first builds a
// "page collection" (a heap-allocated search tree of the pages it would
// lock) and frees it again, although the engine's page locks do nothing.
// On the transmitter's image this allocation and release is a third of the
// emulator's time. Unicorn 2.0.2 dropped the collection; the check itself
// (throw away translated code in the written page) is untouched.
//
// The engine calls its collection functions through its own procedure
// linkage table, so definitions in this program take their place. They give
// the check an empty collection and release nothing. They do so only for the
// 2.0.1 engine they were written against (its version is asked once); with
// any other engine they hand each call to the engine's own function.
//
// Only the collection is affected; what the engine does with translated
// code in a written page stays as it was, so code written to SRAM and then
// run is still translated anew.
#include "emu/engine_store_path.hpp"

#include <dlfcn.h>
#include <cstdint>
#include <unicorn/unicorn.h>

namespace {

// The engine's own functions, for an engine other than 2.0.1.
using LockFunction = void* (*)(void* uc, std::uint64_t start, std::uint64_t end);
using UnlockFunction = void (*)(void* set);

struct EngineCollection {
  bool skip = false;
  LockFunction lock = nullptr;
  UnlockFunction unlock = nullptr;
};

const EngineCollection& engine_collection() {
  static const EngineCollection collection = [] {
    EngineCollection c;
    unsigned major = 0;
    unsigned minor = 0;
    const unsigned version = uc_version(&major, &minor);
    // uc_version: major in bits 31..24, minor 23..16, patch 15..8.
    c.skip = major == 2 && minor == 0 && ((version >> 8) & 0xFFu) == 1;
    if (!c.skip) {
      c.lock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "page_collection_lock_arm"));
      c.unlock = reinterpret_cast<UnlockFunction>(dlsym(RTLD_NEXT, "page_collection_unlock_arm"));
    }
    return c;
  }();
  return collection;
}

// What the store check is handed instead of a collection: it only passes it
// on to the release below.
char g_empty_collection;

}  // namespace

// The engine's names and signatures (the Cortex-M cores are its "arm" target).
extern "C" {
void* page_collection_lock_arm(void* uc, std::uint64_t start, std::uint64_t end);
void page_collection_unlock_arm(void* set);

void* page_collection_lock_arm(void* uc, std::uint64_t start, std::uint64_t end) {
  const EngineCollection& c = engine_collection();
  if (c.skip) return &g_empty_collection;
  return c.lock != nullptr ? c.lock(uc, start, end) : nullptr;
}

void page_collection_unlock_arm(void* set) {
  const EngineCollection& c = engine_collection();
  if (c.skip || set == &g_empty_collection) return;
  if (c.unlock != nullptr) c.unlock(set);
}
}

namespace emu {

bool engine_store_path_lightened() { return engine_collection().skip; }

}  // namespace emu
