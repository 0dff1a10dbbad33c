// Library-internal form of ReportMessage with the severity given by the caller.
#pragma once

#include <string>

void ReportMessageWithSeverity(const char* context, int code, int severity, const std::string& message);
