#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "core/internal.h"

namespace stepkit {
// Streams Part 21 text to sink in chunks. False when the progress hook stopped it or the sink failed.
bool writePart21(const Design& d, const WriteOptions& opts, Messages& msgs,
                 const std::function<bool(std::string_view)>& sink);

// The text of one statement at a time, made the same way by a whole write, a stream and a
// stream's formatter threads, so that every road gives the same bytes. It reads the values it
// is given, never through the instance (a spilled instance reads as Unset), and of a referenced
// instance only its design, number and alive flag, which do not change once it is spilled.
class InstanceText {
 public:
  InstanceText(const Design& d, int lineWidth) : d_(d), width_(lineWidth > 0 ? size_t(lineWidth) : 0) {}
  void setSchema(SchemaId s) { schema_ = s; }
  // Appends inst's statement, its values read from vals, and its line ends to out.
  void statement(const Instance* inst, const Value* vals, std::string& out);
  // The first instance holding a real that is not a finite number (written 0.) since the last
  // call; 0 when none.
  uint64_t takeNonFinite() {
    const uint64_t id = nonFinite_;
    nonFinite_ = 0;
    return id;
  }
  // Pieces of the header.
  void str(std::string_view s);
  void strList(const std::vector<std::string>& l);
  void raw(std::string_view s) { line_ += s; }
  // Moves the line to out, broken at the width between tokens (never inside a string).
  void endLine(std::string& out);

  // The statement as it is built. Characters and short tokens go in inline: through the
  // standard string each is a call with its own capacity check, and a statement is made of
  // dozens of them.
  class Line {
   public:
    void operator+=(char c) {
      if (n_ == cap_) grow(1);
      p_[n_++] = c;
    }
    void operator+=(std::string_view s) { append(s.data(), s.size()); }
    void append(const char* from, const char* to) { append(from, size_t(to - from)); }
    void append(const char* from, size_t k) {
      if (cap_ - n_ < k) grow(k);
      if (k) std::memcpy(p_.get() + n_, from, k);
      n_ += k;
    }
    void reserve(size_t k) {
      if (k > cap_) grow(k - n_);
    }
    size_t size() const { return n_; }
    char* data() { return p_.get(); }
    const char* data() const { return p_.get(); }
    char operator[](size_t i) const { return p_[i]; }
    void clear() { n_ = 0; }

   private:
    void grow(size_t more);
    std::unique_ptr<char[]> p_;
    size_t n_ = 0, cap_ = 0;
  };

 private:
  void number(uint64_t v);
  void value(const Value& v, const Instance* owner);
  void real(double r, const Instance* owner);
  void flatRows(const Aggregate& a, const Instance* owner);
  void members(const Aggregate& a, const Instance* owner);
  void upper(std::string_view s);
  void params(const Instance* inst, const Value* vals, size_t from, size_t to);

  const Design& d_;
  size_t width_;
  SchemaId schema_ = SchemaId::AP242e4;
  Line line_;
  std::string text_;  // a string value encoded, before it goes into line_
  uint64_t nonFinite_ = 0;
};

// A spilled instance handed to the stream with the values it had when spilled.
struct SpillItem {
  const Instance* inst;
  const Value* vals;
};

class Formatters;

// The same text written in steps, for a design's output stream.
class TextWriter {
 public:
  TextWriter(const Design& d, const WriteOptions& opts, Messages& msgs, std::function<bool(std::string_view)> sink);
  ~TextWriter();
  void header();  // up to DATA; the FILE_SCHEMA hook runs here
  // False when the sink failed or (report) the progress hook stopped it.
  bool write(const Instance* inst, bool report);
  // Formatting on threads (WriteOptions::threads), for a stream whose header is written: the
  // batches handed to it are formatted on threads of its own, written to the sink in order, and
  // what they found said here, in order, by later calls. One thread: nothing changes.
  void useThreads(const WriteOptions& opts);
  bool threaded() const;
  // Takes a batch: the instances, in id order, with their values (items is left empty, with
  // room for the next batch), and the arena their values lie in, swapped for one rewound (null:
  // the values stay where they are). Says what earlier batches found, and waits past the bound
  // on what is held (formatting meanwhile). report: the progress hook sees the instances as in
  // a whole write. False when the sink failed or the progress hook stopped the write.
  // adopted: more arenas the values lie in, held until formatted, then given back by takeArenas.
  bool hand(std::vector<SpillItem>& items, Arena* values, bool report,
            std::vector<std::unique_ptr<Arena>>* adopted = nullptr);
  void takeArenas(std::vector<std::unique_ptr<Arena>>& into, size_t upTo);
  // Waits for every batch handed and says what they found; false as hand.
  bool drain();
  // The formatter threads, drained: nothing reaches the sink from them any more, and whoever
  // takes them ends them (their end joins them and frees their room).
  std::unique_ptr<Formatters, FormattersDeleter> takeThreads();
  // The sink failed on a batch handed by a spill (not by the final write).
  bool failedInSpill() const;
  size_t batchesHeld() const;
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
