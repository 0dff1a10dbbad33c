#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

namespace stepkit {
// Streams Part 21 text to sink in chunks. False when the progress hook stopped it or the sink failed.
bool writePart21(const Design& d, const WriteOptions& opts, Messages& msgs,
                 const std::function<bool(std::string_view)>& sink);
// The same text written in steps, for a design's output stream.
class TextWriter {
 public:
  TextWriter(const Design& d, const WriteOptions& opts, Messages& msgs, std::function<bool(std::string_view)> sink);
  ~TextWriter();
  void header();  // up to DATA; the FILE_SCHEMA hook runs here
  // False when the sink failed or (report) the progress hook stopped it.
  bool write(const Instance* inst, bool report);
  // The progress calls a whole write would have made for the instances written so far.
  bool replayProgress();
  bool trailer();  // and flushes
  // False when the write-time check (WriteOptions::check) found a violation so far; the
  // violations are reported as they are met, a count of the unreported ones here.
  bool checked();
  void retarget(const WriteOptions& opts, Messages& msgs);  // both must outlive the writer
  class Writer;

 private:
  std::unique_ptr<Writer> w_;
};
// Schema whose derived-attribute rules apply to a FILE_SCHEMA text.
SchemaId schemaForFileSchema(std::string_view fileSchema);
}  // namespace stepkit
