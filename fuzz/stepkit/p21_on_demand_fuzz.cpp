// libFuzzer target: the same bytes read from a file whole and with values on demand must give
// the same messages, the same back references and the same written text. The first pass on
// demand scans instances instead of parsing them, and promises to report exactly what a whole
// read reports; scanned in pieces on several threads (pieces of a few bytes, so that the small
// inputs split), it promises the same again, with values held ahead on several threads.
#include <stepkit/stepkit.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One file per process, rewritten for each input and removed when the process ends.
struct ScratchFile {
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/p21_on_demand_fuzz." + std::to_string(::getpid()) + ".stp";
  }
  ~ScratchFile() { std::remove(path.c_str()); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
  } else {
    return 0;
  }
  stepkit::ReadOptions whole;
  whole.maxInflated = 64 << 20;  // a bomb is refused within the fuzzer's memory limit
  stepkit::ReadOptions lazy = whole;
  lazy.valuesOnDemand = true;
  lazy.threads = 1;
  stepkit::ReadOptions pieces = lazy;
  pieces.threads = 3;
  pieces.pieceBytes = size % 61 + 1;
  stepkit::CollectMessages wholeMsgs, lazyMsgs, piecesMsgs;
  auto a = stepkit::read(path, whole, wholeMsgs);
  auto b = stepkit::read(path, lazy, lazyMsgs);
  auto c = stepkit::read(path, pieces, piecesMsgs);
  if (bool(a) != bool(b) || wholeMsgs.joined() != lazyMsgs.joined()) __builtin_trap();
  if (bool(c) != bool(b) || piecesMsgs.joined() != lazyMsgs.joined()) __builtin_trap();
  if (!a) return 0;
  if (a->size() != b->size() || a->damaged() != b->damaged()) __builtin_trap();
  if (c->size() != b->size() || c->damaged() != b->damaged()) __builtin_trap();
  for (stepkit::Instance* i : a->all()) {
    stepkit::Instance* j = b->byId(i->id());
    if (!j || a->referrers(i).size() != b->referrers(j).size()) __builtin_trap();
  }
  const auto& bAll = b->all();
  const auto& cAll = c->all();
  for (size_t k = 0; k < bAll.size(); ++k) {
    const auto rb = b->referrers(bAll[k]), rc = c->referrers(cAll[k]);
    if (bAll[k]->id() != cAll[k]->id() || rb.size() != rc.size()) __builtin_trap();
    for (size_t r = 0; r < rb.size(); ++r)
      if (rb[r]->id() != rc[r]->id()) __builtin_trap();
  }
  // Values held ahead on several threads, some of them when the budget is small, and those they
  // refer to: what is written after is what the file gives.
  c->holdValues({{"representation_item", 2}, {"representation", 1}, {"product_definition"}}, 3,
                size % 3 == 0 ? size % 97 : size_t(1) << 20);
  // A header without a time stamp is written with the clock's: the three writes would differ
  // whenever a second ticks between them (often so on a loaded machine).
  for (stepkit::Design* d : {a.get(), b.get(), c.get()})
    if (d->header().timeStamp.empty()) d->header().timeStamp = "2000-01-01T00:00:00";
  stepkit::NullMessages quiet;
  if (stepkit::writeString(*a, {}, quiet) != stepkit::writeString(*b, {}, quiet)) __builtin_trap();
  if (stepkit::writeString(*c, {}, quiet) != stepkit::writeString(*b, {}, quiet)) __builtin_trap();
  if (b->damaged() != a->damaged()) __builtin_trap();  // a value the scan let through failed to parse
  return 0;
}
