#pragma once
#include <cstdio>
#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

namespace stepkit {
// Streams Part 21 text to sink in chunks. False when the progress hook stopped it or the sink failed.
bool writePart21(const Design& d, const WriteOptions& opts, Messages& msgs,
                 const std::function<bool(std::string_view)>& sink);
// Schema whose derived-attribute rules apply to a FILE_SCHEMA text.
SchemaId schemaForFileSchema(std::string_view fileSchema);
}  // namespace stepkit
