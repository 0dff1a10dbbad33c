// libFuzzer target: the same bytes read from a file whole and with values on demand must give
// the same messages, the same back references and the same written text. The first pass on
// demand scans instances instead of parsing them, and promises to report exactly what a whole
// read reports.
#include <stepkit/stepkit.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string scratchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/p21_on_demand_fuzz." + std::to_string(::getpid()) + ".stp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchFile();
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
  stepkit::CollectMessages wholeMsgs, lazyMsgs;
  auto a = stepkit::read(path, whole, wholeMsgs);
  auto b = stepkit::read(path, lazy, lazyMsgs);
  if (bool(a) != bool(b) || wholeMsgs.joined() != lazyMsgs.joined()) __builtin_trap();
  if (!a) return 0;
  if (a->size() != b->size() || a->damaged() != b->damaged()) __builtin_trap();
  for (stepkit::Instance* i : a->all()) {
    stepkit::Instance* j = b->byId(i->id());
    if (!j || a->referrers(i).size() != b->referrers(j).size()) __builtin_trap();
  }
  stepkit::NullMessages quiet;
  if (stepkit::writeString(*a, {}, quiet) != stepkit::writeString(*b, {}, quiet)) __builtin_trap();
  if (b->damaged() != a->damaged()) __builtin_trap();  // a value the scan let through failed to parse
  return 0;
}
