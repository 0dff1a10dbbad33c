#pragma once
#include <stepkit/stepkit.h>

namespace stepkit {
// Reads Part 21 text (already out of any container) into d. False: fatal, nothing usable.
// mapped: text is a private read-only file mapping whose parsed pages may be dropped.
bool readPart21(std::string_view text, Design& d, const ReadOptions& opts, Messages& msgs, bool mapped = false);
}  // namespace stepkit
