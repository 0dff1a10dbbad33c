// The progress line of the translations and the rule that keeps messages off it.
//
// A progress text starts with a carriage return and has no line end ("\rSTATUS : Translated
// 50% of STEP file") so that on a terminal the next one overwrites it. In a log file or a pipe
// the carriage return does nothing, and any text written after it would continue that line.
// So the line is remembered as open, and every other writer to the same file ends it first.
// A ProgressLine itself is not locked; the process's line on standard output is (below).
// All of that holds on a terminal only: when standard output is a file or a pipe, each progress
// text goes out as a plain line without the carriage return, and only at the start of a phase,
// every quarter of it and at its end, so that a log holds a few readable lines.
#pragma once

#include <cstdint>
#include <cstdio>

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* stream) : stream_(stream) {}

  // Writes the text and flushes it; the line stays open unless the text ends with "\n".
  void Show(const char* text);
  // Ends an open line before other text goes to `other`. That is when `other` is the
  // progress stream itself or another stream onto the same file: standard output and
  // standard error on one terminal, both redirected into one log or one pipe. Text for a
  // separate file (a report log, standard error sent elsewhere) leaves the line open, so that
  // on a terminal the next progress text still overwrites it.
  void EndBefore(std::FILE* other);
  // Ends an open line whatever comes next (the end of the program).
  void End();
  bool IsOpen() const { return open_; }

 private:
  std::FILE* stream_;
  bool open_ = false;
};

// The process's progress line on standard output: standard output is one per process, so this
// is process state, guarded by a mutex. The first open line arranges for the line to be ended
// when the program exits, so that the output's last line has its line end.
void ShowProgressText(const char* text);
// Whether standard output counts as a terminal: 1 yes, 0 no, -1 ask the system (the default,
// asked once). The tests choose; a new choice starts the plain lines' phases afresh.
void SetProgressOnTerminal(int terminal);
void ShowProgressF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// EndOpenProgressLine(stream), declared in Pontrel.h, applies EndBefore to this line.

// The percentage of `done` out of `total` that a run shows next, or -1 when it would show
// nothing new. Within `slack` of the total, past it, or with no total, the run is at 100,
// shown once until a lower percentage starts again. `lastShown` and `fullShown` are the run's
// memory of what it showed; 64-bit, so that done * 100 does not wrap on large models.
std::int32_t NextPercent(std::int64_t done, std::int64_t total, std::int64_t slack, std::int32_t& lastShown,
                         bool& fullShown);
