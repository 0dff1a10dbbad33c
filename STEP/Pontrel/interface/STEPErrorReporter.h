// Message reporting of the library: the leveled printer, coded messages with the message
// table, error lines into the model's error log, the kernel warning callback and the
// forced-failure hook used to exercise failure paths.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "gux_types.h"
#include "stepkit/stepkit.h"

// Error reporting of the STEP data layer: a log file (switched off by default), a quiet
// switch, an exit severity (the layer never ends the process) and a stack of trace frames
// that name where a coded message came from. It is also the message sink handed to the
// data layer's readers and writers.
class StepToolkitErrorReporter : public stepkit::Messages {
 public:
  StepToolkitErrorReporter() = default;
  ~StepToolkitErrorReporter() override;
  StepToolkitErrorReporter(const StepToolkitErrorReporter&) = delete;
  StepToolkitErrorReporter& operator=(const StepToolkitErrorReporter&) = delete;

  void SetLogFileName(const char* name) { logFileName_ = name ? name : ""; }
  const std::string& LogFileName() const { return logFileName_; }
  void SetLogFileEnabled(bool on) { logFileEnabled_ = on; }
  bool IsLogFileEnabled() const { return logFileEnabled_; }
  void SetLogStream(std::FILE* stream) { logStream_ = stream; }  // not owned
  std::FILE* LogStream() const { return logStream_; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool IsQuiet() const { return quiet_; }
  void SetExitSeverity(int severity) { exitSeverity_ = severity; }
  int ExitSeverity() const { return exitSeverity_; }

  void PushFrame(std::string name) { frames_.push_back(std::move(name)); }
  void PopFrame() { if (!frames_.empty()) frames_.pop_back(); }
  const std::vector<std::string>& Frames() const { return frames_; }

  // A coded message: printf-style format with its arguments. Written to the log stream
  // (with the innermost frame) unless quiet; counted in any case.
  void Report(int code, int severity, const char* format, ...) __attribute__((format(printf, 4, 5)));
  int ReportCount() const { return reportCount_; }
  int LastCode() const { return lastCode_; }
  int LastSeverity() const { return lastSeverity_; }
  const std::string& LastText() const { return lastText_; }

  // stepkit::Messages: data-layer diagnostics go the same way.
  void report(stepkit::Severity severity, std::string_view context, std::string_view text) override;

 private:
  std::string logFileName_;
  bool logFileEnabled_ = false;
  std::FILE* logStream_ = nullptr;
  bool quiet_ = false;
  int exitSeverity_ = 4;
  std::vector<std::string> frames_;
  int reportCount_ = 0;
  int lastCode_ = 0;
  int lastSeverity_ = 0;
  std::string lastText_;
};

// The library's reporter: one per run, created by the Pontrel object and deleted by its
// destructor.
class STEPErrorReporter : public StepToolkitErrorReporter {
 public:
  STEPErrorReporter() = default;
  ~STEPErrorReporter() override;
};

// The reporter of the run in progress (PontrelRunContext.h), or null outside a Pontrel's life.
STEPErrorReporter* GetSTEPErrorReporter();
void SetSTEPErrorReporter(STEPErrorReporter* reporter);

// Message levels and their seven-character prefixes.
enum STEPMessageLevel { STEP_MSG_STATUS = 0, STEP_MSG_INFO = 1, STEP_MSG_WARNING = 2, STEP_MSG_ERROR = 3 };
// "STATUS ", "INFO   ", "WARNING", "ERROR  "; "" for any other level.
const char* MessageLevelPrefix(int level);

// Severity (1 information, 2 warning, 3 error; 0 without a table entry) and wording of a
// coded message; the caller's text is placed as the table says.
struct MessageText {
  int severity = 0;
  std::string text;
};
MessageText MessageTextByCode(int code, const char* text);

// The printer registered with the neutral-model library: "%s: %s\n" with the prefix of the
// level, to the report log (flushed) or to standard output. Nothing for a null text or when
// the debug level is below the minimum.
void ShowMessageLine(int level, int minimum, const char* text);
// The same, for a line whose loss must be known: false when it did not reach the log.
bool WriteMessageLine(int level, int minimum, const char* text);
// Whether a line of the level with that minimum would be shown now: what only such a line
// needs is then not worth working out.
bool MessageLineShown(int level, int minimum);
// The same with a printf-style format. The text is formatted here, never passed on as a
// format.
void ShowMessageLineF(int level, int minimum, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A coded message of the table, shown as "<context>: <message>" at the level of its
// severity and handed to the data layer's error reporting.
void ReportMessage(const char* context, int code, const char* text);

// Report-suppression flag (set by the import while it computes loop boxes).
void SetReportSuppression(bool on);
bool IsReportSuppressed();
// How many reports the flag has silenced so far: a step run silenced can tell whether it had
// anything to say.
unsigned long SuppressedReportCount();

// "ERROR  : <text>" to the report log or standard output; with the XML log active also
// into the model's error log with the two codes.
void LogError(GxHandle model3, int category, int subCode, GxHandle* detail, const char* text);
void LogCompRepError(GxHandle representation, int category, int subCode, GxHandle* detail, const char* text);

// Warnings from the neutral-model library: kind 0 becomes an error line. 1 for a null text.
int KernelWarningCallback(int kind, const char* text);

// True when the step name matches ORV_TEST_XML_ERROR1, 2 or 3 exactly and the step has not
// been asked for before in this run.
bool ForcedFailureHook(std::string_view stepName);
// Whether a forced failure names any step.
bool AnyForcedFailure();

// Value of an environment variable; "" when the name is null or the variable is unset.
std::string EnvironmentValue(const char* name);
