// Messages of one thread kept aside and given out later, in order, by another.
//
// A part converted on a worker must say what it has to say exactly as a one-thread run would:
// the same lines in the same order, the same counts of repeated lines, the same kinds warned
// about once. So while a MessageRecorder is alive on a thread, everything the library gives out
// on that thread (console and report-log lines, coded messages with their toolkit reports,
// once-per-kind warnings, progress texts, the summary of repeated lines, and through the
// neutral-model library's record its XML-log entries, status-log lines and meters) is kept in
// a MessageRecord instead. The record can be moved to another thread; Replay gives everything
// out there as if it were said at that moment: whether a line is one of a kind already shown
// five times, whether a kind was already warned about, whether a report log or the XML log is
// open, all are decided when it is replayed. Replaying the records of parts in part order on
// the converting thread therefore gives the one-thread run's console, logs and counts.
//
// What is decided while recording: the debug level a line needs (a setting), the suppression
// of coded messages (each recording thread has its own flag, off when it starts, and its own
// count, added to the run's when replayed), and the neutral model's error-log entries (model
// data, written at once; only their XML-log entries wait). A line's loss on a full disk is
// known only when it is replayed. Threads without a recorder give out as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class StepToolkitErrorReporter;
struct AxLogRecord;

class MessageRecord {
 public:
  MessageRecord();
  ~MessageRecord();
  MessageRecord(MessageRecord&& other) noexcept;
  MessageRecord& operator=(MessageRecord&& other) noexcept;
  MessageRecord(const MessageRecord&) = delete;
  MessageRecord& operator=(const MessageRecord&) = delete;

  bool Empty() const;
  // How many things were kept: a writer that kept the last can tell nothing came after it.
  std::size_t Size() const { return said_.size(); }
  // Gives out what was kept, in order, on the calling thread, and empties the record. False,
  // and nothing given out, while a recorder still records into it. A record names the run's
  // reporter: it is replayed within the run that recorded it.
  bool Replay();

  // For the library's writers: what a recording thread says. Each keeps what decides its
  // printing, to be decided again when replayed.
  void KeepLine(const char* prefix, const char* text);
  void KeepCoded(const char* context, int code, int severity, const std::string& message);
  void KeepToolkitReport(StepToolkitErrorReporter* reporter, int code, int severity, const std::string& text);
  void KeepOncePerRun(const std::string& key, const char* text);
  void KeepProgress(const char* text);
  void KeepRepeatedCounts();
  // What only the replaying thread can decide (a progress tick from the run's counts then), done
  // in its place among the messages.
  void KeepAction(std::function<void()> action);
  // The recording thread converts what the forced-failure hook names nothing in: it is not
  // asked (the run's list of the steps asked about is the converting thread's).
  bool forcesNoFailure = false;
  // The coded-message suppression of the recording thread.
  bool suppressing = false;
  unsigned long suppressed = 0;

 private:
  friend class MessageRecorder;
  struct Said {
    enum Kind : std::uint8_t { Line, Coded, ToolkitReport, OncePerRun, Progress, RepeatedCounts, Action } kind;
    int code = 0;
    int severity = 0;
    StepToolkitErrorReporter* reporter = nullptr;
    std::string first;   // prefix, context or key
    std::string second;  // text or message
    std::function<void()> action;
  };
  std::vector<Said> said_;
  // Kinds this record already holds a once-per-run warning of: a later one could never print.
  std::set<std::string> onceKeys_;
  AxLogRecord* log_ = nullptr;  // the neutral-model library's part
  bool recording_ = false;
};

// Records what the calling thread says into `into` for the recorder's life (a recorder made
// inside another records apart, and the outer one gets its record when it is replayed there).
// The record outlives the recorder and is not moved while it records.
class MessageRecorder {
 public:
  explicit MessageRecorder(MessageRecord& into);
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

 private:
  MessageRecord* record_;
  MessageRecord* outer_;
  AxLogRecord* outerLog_;
};

// The record the calling thread's messages go into; null when they go out at once.
MessageRecord* ThreadMessageRecord();
