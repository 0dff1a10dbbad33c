#pragma once
#include <stepkit/stepkit.h>

namespace stepkit {
// Reads Part 21 text (already out of any container) into d. False: fatal, nothing usable.
// mapped: text is a private read-only file mapping whose parsed pages may be dropped.
bool readPart21(std::string_view text, Design& d, const ReadOptions& opts, Messages& msgs, bool mapped = false);
// A design read with values on demand takes over the open file it was read from (true).
bool adoptFile(Design& d, int fd);
}  // namespace stepkit
