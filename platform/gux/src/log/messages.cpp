// Debug level, message printer, warning callback and the status log.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <runtime/outfile.h>

#include "gux_log.h"
#include "lumo_kernel.h"
#include "log/log_internal.h"

namespace {

int g_debugLevel = 0;
AxShowMessageFunc g_printer = nullptr;
AxWarningCallback g_warning = nullptr;
// The status log is written to a temporary and moved into place when it ends.
runtime::OutputFile* g_statusFile = nullptr;
std::FILE* g_status = nullptr;

void defaultPrinter(int level, int minimum, const char* text) {
  static const char* const kPrefix[] = {"STATUS ", "INFO   ", "WARNING", "ERROR  "};
  if (!text || ax_GetDebugLevel(level) < minimum) return;
  const char* prefix = (level >= 0 && level <= 3) ? kPrefix[level] : "";
  std::fprintf(stdout, "%s: %s\n", prefix, text);
  std::fflush(stdout);
}

std::string timeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A geometry kernel module that cannot be loaded is an error of the run, printed with its other
// messages; each operation that needed it fails with its own code.
void reportKernelProblem(const char* text) { ax_ShowMessageString(3, 0, text); }

[[maybe_unused]] const bool kKernelReporterSet = (lmSetKernelReporter(&reportKernelProblem), true);

}  // namespace

int ax_stdbfg(int level) {
  g_debugLevel = level;
  return 0;
}

int ax_GetDebugLevel(int) { return g_debugLevel; }

int ax_SetFuncShowMessageString(AxShowMessageFunc printer) {
  g_printer = printer;
  return 0;
}

int ax_ShowMessageString(int level, int minimum, const char* text) {
  if (!text) return 1;
  if (g_debugLevel < minimum) return 0;
  if (g_printer) {
    g_printer(level, minimum, text);
  } else if (AxLogRecord* record = gux::threadLogRecord()) {
    gux::recordMessage(*record, level, minimum, text);
  } else {
    defaultPrinter(level, minimum, text);
  }
  return 0;
}

int ax_RegisterWarningCallback(GxHandle, AxWarningCallback callback, void*) {
  g_warning = callback;
  return 0;
}

void gux::reportProblem(const std::string& text) {
  if (g_warning) g_warning(0, text.c_str());
  else ax_ShowMessageString(3, 0, text.c_str());
}

void gux::reportLoss(const std::string& text) {
  if (g_warning) g_warning(2, text.c_str());
  else ax_ShowMessageString(3, 0, text.c_str());
}

// ---- status log ----------------------------------------------------------------------------
int ax_InitializeStatusLogFile(const char* program) {
  if (!program || !*program) return 1;
  for (const char* c = program; *c; ++c)  // the name becomes part of a file name
    if (*c == '/' || *c == '\\') return 1;
  ax_TerminateStatusLogFile();
  std::string path;
  if (const char* env = std::getenv("GUX_STATUS_LOG"); env && *env) {
    path = env;
  } else {
    // One name per user: in a shared temporary folder a fixed name is anyone's to take.
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + program + "_status_" + std::to_string(getuid()) + ".log";
  }
  auto* file = new runtime::OutputFile;
  if (!file->Create(path, nullptr) || !file->Stream()) {
    delete file;
    return 2;
  }
  g_statusFile = file;
  g_status = file->Stream();
  std::fprintf(g_status, "%s %s: status log started\n", timeStamp().c_str(), program);
  std::fflush(g_status);
  return 0;
}

int ax_ShowMessageInStatusLog(const char* text) {
  if (!text) return 1;
  if (AxLogRecord* record = gux::threadLogRecord()) {
    gux::recordStatusLine(*record, text);
    return 0;
  }
  if (!g_status) return 1;
  std::fprintf(g_status, "%s %s\n", timeStamp().c_str(), text);
  std::fflush(g_status);
  return 0;
}

int ax_TerminateStatusLogFile() {
  if (g_status) {
    std::fprintf(g_status, "%s status log ended\n", timeStamp().c_str());
    g_statusFile->Commit(nullptr);
    delete g_statusFile;
    g_statusFile = nullptr;
    g_status = nullptr;
  }
  return 0;
}
