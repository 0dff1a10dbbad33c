// libFuzzer target: any bytes through the reader (all containers), then write and read again.
#include <stepkit/stepkit.h>

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  stepkit::NullMessages msgs;
  stepkit::ReadOptions opts;
  opts.maxInflated = 64 << 20;  // a bomb is refused within the fuzzer's memory limit
  auto d = stepkit::readBuffer(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", opts, msgs);
  if (!d) return 0;
  // Whatever was read must write, and what we write must read back.
  std::string text = stepkit::writeString(*d, {}, msgs);
  auto again = stepkit::readBuffer(text, "again", opts, msgs);
  if (!again || again->size() != d->size()) __builtin_trap();
  for (stepkit::Instance* i : d->all()) (void)d->referrers(i);
  return 0;
}
