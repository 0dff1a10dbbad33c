// Small helpers of the interface tests: a scratch directory and a capture of the lines that
// reach the report log.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PontrelSettings.h"
#include "STEPErrorReporter.h"
#include "gux_log.h"

namespace itest {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pontrel_itf_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Sends every message line to a temporary report log for the life of the object, with the
// library's printer registered and the given debug level.
class ReportCapture {
 public:
  explicit ReportCapture(int debugLevel = 0) {
    file_ = std::tmpfile();
    previous_ = PontrelSettings::ReportLog();
    PontrelSettings::SetReportLog(file_);
    ax_SetFuncShowMessageString(ShowMessageLine);
    ax_stdbfg(debugLevel);
  }
  ~ReportCapture() {
    PontrelSettings::SetReportLog(previous_);
    std::fclose(file_);
  }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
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

}  // namespace itest
