// Capture of the lines that reach the translator's report log. Header-only: it builds against
// the translator internals the test links.
#pragma once

#include <cstdio>
#include <string>

#include "PontrelSettings.h"
#include "STEPErrorReporter.h"
#include "gux_log.h"

namespace test_support {

// Sends every message line to a temporary report log for the life of the object, with the
// library's printer registered and, when given, the debug level set.
class ReportCapture {
 public:
  explicit ReportCapture(int debugLevel = -1) {
    file_ = std::tmpfile();
    previous_ = PontrelSettings::ReportLog();
    PontrelSettings::SetReportLog(file_);
    ax_SetFuncShowMessageString(ShowMessageLine);
    if (debugLevel >= 0) ax_stdbfg(debugLevel);
  }
  ~ReportCapture() {
    PontrelSettings::SetReportLog(previous_);
    if (file_) std::fclose(file_);
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Everything logged so far; later lines keep appending after it.
  std::string text() const {
    std::string out;
    if (!file_) return out;
    std::fflush(file_);
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* file_ = nullptr;
  std::FILE* previous_ = nullptr;
};

}  // namespace test_support
