// Loading of the Open CASCADE module on first use.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "lumo_kernel.h"
#include "lumo_kernel_table.h"
#include "wincompat/loader.h"
#include "wincompat/module.h"

namespace {

void reportToStderr(const char* text) {
  std::fprintf(stderr, "ERROR: %s\n", text);
  std::fflush(stderr);
}

std::mutex loadMutex;
std::atomic<bool> tried{false};
std::atomic<const OkKernelTable*> table{nullptr};
std::atomic<void (*)(const char*)> reporter{&reportToStderr};
// lmKernelHoldLoad: this thread tries no load, and was asked for one.
thread_local bool tHeld = false, tAskedWhileHeld = false;

// The module calls the model and geometry layers as the program binds them. Its own libraries
// may be bound first only where the program has those layers as the shared libraries the module
// links too; a program with a layer built in (the layers' own tests) has not loaded that
// library, and the module must call the program's copy, not a second one it would pull in.
WcBindOrder KernelBindOrder() {
  return wcLibraryLoaded(wcSharedLibraryFileName("gux.dll")) && wcLibraryLoaded(wcSharedLibraryFileName("lumo.dll"))
             ? WcBindOrder::OwnFirst
             : WcBindOrder::ProgramFirst;
}

void* mapModule(const std::string& dir, std::string& why) {
  static const WcModuleNote kNote{OK_KERNEL_NOTE_NAME, OK_KERNEL_NOTE_TYPE, OK_KERNEL_VERSION};
  return wcLoadModule(dir + "/" OK_KERNEL_FILE, &kNote, &why, KernelBindOrder());
}

const OkKernelTable* load(const std::string& dir, std::string& why) {
  if (dir.empty()) {
    why = "the directory of the geometry library is unknown";
    return nullptr;
  }
  void* module = mapModule(dir, why);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<OkKernelEntry>(wcModuleSymbol(module, OK_KERNEL_ENTRY));
  const OkKernelTable* t = entry ? entry() : nullptr;
  if (!t || t->version != OK_KERNEL_VERSION) {
    why = !entry ? "it has no " OK_KERNEL_ENTRY
                 : "its version " + std::to_string(t ? t->version : 0) + " is not " +
                       std::to_string(OK_KERNEL_VERSION);
    wcUnloadModule(module);
    return nullptr;
  }
  return t;  // kept loaded for the rest of the run
}

const OkKernelTable* loadLocked(const std::string& dir) {
  std::string why;
  const OkKernelTable* t = load(dir.empty() ? wcModuleDirectoryOf(reinterpret_cast<const void*>(&lmKernel)) : dir, why);
  table.store(t);
  tried.store(true);
  if (!t) {
    const std::string text = "The geometry kernel module " OK_KERNEL_FILE " cannot be loaded (" + why +
                             "): volumes, areas and lengths cannot be measured, B-reps cannot be tessellated, "
                             "and the healing changes that must be measured are not made";
    reporter.load()(text.c_str());
  }
  return t;
}

}  // namespace

const OkKernelTable* lmKernel() {
  if (tried.load(std::memory_order_acquire)) return table.load(std::memory_order_acquire);
  if (tHeld) {
    tAskedWhileHeld = true;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(loadMutex);
  if (tried.load()) return table.load();
  return loadLocked({});
}

const OkKernelTable* lmLoadKernelFrom(const std::string& dir) {
  std::lock_guard<std::mutex> lock(loadMutex);
  return loadLocked(dir);
}

void lmKernelHoldLoad(bool hold) {
  tHeld = hold;
  tAskedWhileHeld = false;
}

bool lmKernelAskedWhileHeld() { return tAskedWhileHeld; }

bool lmKernelMissing() { return tried.load(std::memory_order_acquire) && !table.load(std::memory_order_acquire); }

void lmSetKernelReporter(void (*report)(const char* text)) { reporter.store(report ? report : &reportToStderr); }
