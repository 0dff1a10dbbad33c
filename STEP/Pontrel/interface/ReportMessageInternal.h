// Library-internal forms of the writers, also what a MessageRecord replays.
#pragma once

#include <string>

// ReportMessage with the severity given by the caller.
void ReportMessageWithSeverity(const char* context, int code, int severity, const std::string& message);
// A coded message past the suppression: the toolkit's report in the context's frame and the
// line at the level of its severity.
void GiveOutCoded(const char* context, int code, int severity, const std::string& message);
// One line to the report log, else to standard output with the repeated lines counted. False
// when it did not reach its stream.
bool GiveOutLine(const char* prefix, const char* text);
// A warning shown once per key and run.
void WarnOncePerRun(const std::string& key, const char* text);
// Coded messages dropped while suppressed, added to the count of the run (or of the calling
// thread's record).
void CountSuppressedReports(unsigned long count);
