#pragma once
#include <stepkit/stepkit.h>

namespace stepkit {
// Inflates a gzip or zlib stream. False (with a message) on corrupt data or past the size limit.
bool inflateAll(std::string_view in, std::string& out, Messages& msgs, std::string_view context);
// gzip-compresses in.
bool gzipAll(std::string_view in, std::string& out);
// The first member of a zip archive whose content starts with ISO-10303-21 (or, failing that,
// an XML member). False when there is none.
bool unzipStep(std::string_view archive, std::string& out, Messages& msgs, std::string_view context);
// A zip archive with one deflated member.
bool zipOne(std::string_view memberName, std::string_view content, std::string& archive);
}  // namespace stepkit
