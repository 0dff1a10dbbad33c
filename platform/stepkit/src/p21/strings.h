#pragma once
#include <stepkit/stepkit.h>

namespace stepkit {
// Decodes the text between the quotes; *problem receives the first bad escape met, if any.
void decodeStringInto(std::string_view escaped, std::string& out, std::string* problem);
void encodeStringInto(std::string_view utf8, std::string& out);
// Writes the Part 21 form of r into buf (at least 40 bytes); returns its length.
size_t formatRealInto(double r, char* buf);
}  // namespace stepkit
