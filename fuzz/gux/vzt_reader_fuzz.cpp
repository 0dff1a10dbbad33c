// libFuzzer target: the neutral-file reader must reject any damage cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "file/vzt_file.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string err;
  // The checksum is skipped so that the structure checks behind it get exercised.
  if (gux::decodeModel(data, size, &err, false) != 0) {
    if (!gux::allObjects().empty() || err.empty()) std::abort();  // failure must leave it empty
  } else {
    gux::loadAll();  // bodies kept in sections are decoded only now
  }
  gux::clearModel();
  return 0;
}
