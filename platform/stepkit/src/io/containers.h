#pragma once
#include <stepkit/stepkit.h>

namespace stepkit {
// What one read may still inflate, shared by every container level (gzip in zip in gzip): a
// small archive must not fill the memory, however it is nested.
struct InflateBudget {
  uint64_t limit = 0;  // as given, for the message
  uint64_t left = 0;
  explicit InflateBudget(uint64_t bytes);  // 0: a quarter of the machine's memory
  // Takes n bytes; false (with a message) when that goes past the limit.
  bool take(size_t n, Messages& msgs, std::string_view context);
};
// Inflates a gzip or zlib stream (members one after another; zero bytes after the last, as
// tape blocking leaves them, are ignored). False (with a message) on corrupt data or past the
// budget.
bool inflateAll(std::string_view in, std::string& out, InflateBudget& budget, Messages& msgs,
                std::string_view context);
// gzip-compresses in.
bool gzipAll(std::string_view in, std::string& out);
// The first member of a zip archive whose content starts with ISO-10303-21 (or, failing that,
// an XML member). Only that member is inflated whole. False when there is none, and for an
// archive whose members overlap or share their data (each would inflate the same bytes again).
bool unzipStep(std::string_view archive, std::string& out, InflateBudget& budget, Messages& msgs,
               std::string_view context);
// A zip archive with one deflated member.
bool zipOne(std::string_view memberName, std::string_view content, std::string& archive);
}  // namespace stepkit
