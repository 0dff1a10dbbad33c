#pragma once
#include <stepkit/stepkit.h>

namespace stepkit {
// A budget of maxInflated bytes for a read given none: 0 is a quarter of the machine's memory.
ReadBudget ownReadBudget(uint64_t maxInflated);
// Inflates a gzip or zlib stream (members one after another; zero bytes after the last, as
// tape blocking leaves them, are ignored). False (with a message) on corrupt data or past the
// budget.
bool inflateAll(std::string_view in, std::string& out, ReadBudget& budget, Messages& msgs,
                std::string_view context);
// gzip-compresses in.
bool gzipAll(std::string_view in, std::string& out);
// A zip archive with one deflated member.
bool zipOne(std::string_view memberName, std::string_view content, std::string& archive);
}  // namespace stepkit
