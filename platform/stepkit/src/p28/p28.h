#pragma once
#include <stepkit/stepkit.h>

namespace stepkit {
bool readPart28(std::string_view xml, Design& d, const ReadOptions& opts, Messages& msgs);
bool writePart28(const Design& d, const WriteOptions& opts, Messages& msgs, std::string& out);
}  // namespace stepkit
