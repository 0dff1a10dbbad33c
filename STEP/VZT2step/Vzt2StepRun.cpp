#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>

#include <wincompat/crt.h>

#include "Pontrel.h"
#include "ProgramSettings.h"
#include "runtime/memory.h"
#include "Vzt2StepSettings.h"
#include "gux_env.h"
#include "gux_log.h"

namespace vzt2step {
namespace {

bool EndsBeforeLogs(long code) {
  using namespace progsettings;
  return code == EXIT_INPUT_NOT_SPECIFIED || code == EXIT_INPUT_NAME_TOO_LONG || code == EXIT_INPUT_NOT_FOUND ||
         code == EXIT_OUTPUT_NOT_SPECIFIED || code == EXIT_OUTPUT_NAME_TOO_LONG;
}

void LogErrorCode(long code) {
  if (code == progsettings::EXIT_SCHEMA_PATH_TOO_LONG)
    ax_LogErrorInfo(ax_GetModel(), 2, 0, nullptr, "Schema file path name is too long");
  else
    ax_LogErrorInfo(ax_GetModel(), -1, 0, nullptr, "");
}

// The timing log grows by a block per run, so it is appended to in place rather than replaced; a
// link at its name is not followed (it may have been planted to make the run write elsewhere).
// Only a plain file is taken: opening a FIFO for writing waits for a reader that may never come,
// and a device is no log. The open itself does not wait; the check follows it.
std::FILE* OpenForAppending(const char* name, bool* notAFile = nullptr) {
  const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  struct stat st{};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    if (notAFile) *notAFile = true;
    return nullptr;
  }
  // a FIFO without a reader fails the open with ENXIO: no file either
  if (fd < 0 && errno == ENXIO && notAFile) *notAFile = true;
  if (fd < 0 || ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "a");
  if (!f) ::close(fd);
  return f;
}

// The timing log named by ORV_TIME_LOG, when it can be opened for appending. A name longer
// than the record holds is refused: cut, it would name another file.
void OpenTimingLog(_time_log_info& timeLog, ov_TzVztToStepOpt& options) {
  const char* name = std::getenv("ORV_TIME_LOG");
  if (!name) return;
  if (std::strlen(name) >= sizeof timeLog.LogFile) {
    progsettings::ShowError("Timing log file name is too long. No timing log is written.");
    return;
  }
  bool notAFile = false;
  std::FILE* f = OpenForAppending(name, &notAFile);
  if (notAFile) {
    progsettings::ShowError(("Timing log file " + std::string(name) +
                             " is not a regular file. No timing log is written.").c_str());
    return;
  }
  if (!f) return;
  ov_CopyText(timeLog.LogFile, sizeof timeLog.LogFile, name, sizeof timeLog.LogFile - 1);
  options.TimeLogActive = true;
  std::fclose(f);
}

double SecondsSince(const LARGE_INTEGER& start, const LARGE_INTEGER& frequency) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return _time_log_info::Seconds(start, now, frequency);
}

}  // namespace

bool AppendTimingReport(const _time_log_info& t) {
  std::FILE* f = OpenForAppending(t.LogFile);
  if (!f) return false;
  const char* row = "[STEP Exporter] %-30s: %8.3lf sec\n";
  std::fprintf(f, row, "Initialize", t.Initialize);
  std::fprintf(f, row, "Import VZT file", t.ImportVzt);
  std::fprintf(f, row, "Convert model", t.WriteStep - t.ExportStep);
  std::fprintf(f, row, "Export STEP file", t.ExportStep);
  std::fprintf(f, row, "Misc.", t.Total - t.Initialize - t.WriteStep - t.ImportVzt);
  std::fprintf(f, "[STEP Exporter] %s\n", std::string(50, '=').c_str());
  std::fprintf(f, row, "Total", t.Total);
  return std::fclose(f) == 0;
}

long Run(int argc, char** argv) {
  LARGE_INTEGER frequency, start;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  ov_TzVztToStepOpt options;
  _time_log_info timeLog;
  timeLog.Clear();
  std::string input, output;
  const progsettings::RunInputProtection inputProtection;
  try {
    if (progsettings::AnswersHelpOrVersion(argc, argv, ExportUsage())) return progsettings::RESULT_OK;
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    ax_SetCharacterSetMode(1);
    progsettings::HintSeparatedValues(argc, argv, "ioclxsfvELeCSaAOdIP");
    long code = ParseSettings(argc, argv, input, output, options);
    // On more than one thread the neutral file's bodies are decoded ahead by two workers, and
    // the store's helper encodes bodies given back, allocating as often as the converting thread
    // does: in the one arena of the heap every allocation of each waits on the others'. Arenas
    // of their own for them, set before any of them has allocated.
    // And in huge pages where they grow: filled 4 kB at a time they cost the threads a fault a
    // page (8 threads, 1,500 parts: some 8,000 faults to 5,500, 0.93 of the processor time, 0.96
    // of the time; the 5,000-box export 3 MB more peak).
    const unsigned threads = ResolveRunThreads(options.Threads);
    runtime::PrepareHeap({progsettings::InputBytes(input), ExportHeapArenas(threads), threads > 1});
    if (argc < 2) progsettings::ShowUsage(ExportUsage());
    if (EndsBeforeLogs(code)) return code;
    if (long refused = progsettings::RefuseOutputsOverInput(
            input, {{"Output file", output},
                    {"Log file", options.TextLogFileName},
                    {"XML log file", options.XmlLogFileName},
                    {"Timing log file", progsettings::EnvText("ORV_TIME_LOG")},
                    {"Status log file", progsettings::EnvText("GUX_STATUS_LOG")}});
        refused != 0)
      return refused;

    OpenTimingLog(timeLog, options);
    ax_InitializeStatusLogFile("VZT2STEP");
    auto pontrel = std::make_unique<Pontrel>(options.TextLogFileName, AX_PROCESS_GUX2STEP, options.Part28Output,
                                             timeLog, 0, false, false, false, false, 2, nullptr);
    pontrel->InitializeLog(options.XmlLogFileName, options.TextLogFileName, output, AX_PROCESS_GUX2STEP);
    if (code != 0) {
      if (options.XmlLogFileName[0] != '\0') LogErrorCode(code);
      if (code >= progsettings::kFirstEndingResult) return code;
    }
    timeLog.Initialize = SecondsSince(start, frequency);

    long exitCode = 0;
    if (pontrel->CheckFileStatus(input, output, AX_PROCESS_GUX2STEP) != 0) {
      exitCode = progsettings::EXIT_FILE_REFUSED;
    } else {
      options.PmiEnabled = options.AnyPmiOrViewConverted();
      long targetSystem = 0;
      if (pontrel->ReadVzt(input, output, options, &targetSystem, timeLog) != 0) {
        exitCode = progsettings::EXIT_READ_FAILED;
      } else {
        LARGE_INTEGER before;
        QueryPerformanceCounter(&before);
        long rc = pontrel->WriteStep(output, options, timeLog);
        timeLog.WriteStep = SecondsSince(before, frequency);
        exitCode = rc != 0 ? progsettings::EXIT_WRITE_FAILED : progsettings::RESULT_OK;
      }
    }
    if (options.TimeLogActive) {
      timeLog.Total = SecondsSince(start, frequency);
      AppendTimingReport(timeLog);
    }
    pontrel.reset();
    return exitCode;
  } catch (...) {
    EndOpenProgressLine(stdout);
    std::fputs("an exception occurred.\n", stdout);
    std::fflush(stdout);
    return progsettings::EXIT_EXCEPTION;
  }
}

}  // namespace vzt2step
