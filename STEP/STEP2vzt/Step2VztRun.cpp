#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Pontrel.h"
#include "ProgramSettings.h"
#include "runtime/memory.h"
#include "Step2VztSettings.h"
#include "gux_env.h"
#include "gux_log.h"

namespace step2vzt {
namespace {

// Codes that end the run before the status log is opened.
bool EndsBeforeLogs(long code) {
  using namespace progsettings;
  return code == EXIT_ENVIRONMENT_FAILED || code == EXIT_INPUT_NOT_SPECIFIED || code == EXIT_INPUT_NAME_TOO_LONG ||
         code == EXIT_INPUT_NOT_FOUND || code == EXIT_OUTPUT_NOT_SPECIFIED || code == EXIT_OUTPUT_NAME_TOO_LONG;
}

void LogErrorCode(long code) {
  if (code == progsettings::EXIT_SCHEMA_PATH_TOO_LONG)
    ax_LogErrorInfo(ax_GetModel(), 2, 0, nullptr, "Schema file path name is too long");
  else
    ax_LogErrorInfo(ax_GetModel(), -1, 0, nullptr, "");
}

}  // namespace

long Run(int argc, char** argv) {
  ov_TzStepToVztOpt options;
  std::string input, output;
  _time_log_info timeLog;
  const progsettings::RunInputProtection inputProtection;
  try {
    if (progsettings::AnswersHelpOrVersion(argc, argv, ImportUsage())) return progsettings::RESULT_OK;
    ax_SetCharacterSetMode(1);
    progsettings::HintSeparatedValues(argc, argv, "ioclxsedIPvrkAJYLtwSNT123456D");
    long code = ParseSettings(argc, argv, input, output, options);
    // the parts convert on as many threads as the run has, and on two threads on three: two
    // workers beside the converting thread, which on two arenas waited for their locks (750
    // parts: 1.25 s of processor time against 0.89 s on three)
    const unsigned threads = ResolveRunThreads(options.Threads);
    runtime::PrepareHeap({progsettings::InputBytes(input), threads == 2 ? 3 : threads});
    if (argc < 2) progsettings::ShowUsage(ImportUsage());
    if (EndsBeforeLogs(code)) return code;
    if (long refused = progsettings::RefuseOutputsOverInput(
            input, {{"Output file", output},
                    {"Log file", options.TextLogFileName},
                    {"XML log file", options.XmlLogFileName},
                    {"Status log file", progsettings::EnvText("GUX_STATUS_LOG")}});
        refused != 0)
      return refused;

    ax_InitializeStatusLogFile("STEP2VZT");
    auto pontrel = std::make_unique<Pontrel>(options.TextLogFileName, AX_PROCESS_STEP2GUX, false, timeLog,
                                             options.DefaultLayerNumber, options.ConvertLayer,
                                             options.ConvertVisibility, options.ConvertLineType,
                                             options.ConvertLineWidth, options.Read1byteEncodedCharacter, nullptr);
    pontrel->InitializeLog(options.XmlLogFileName, options.TextLogFileName, input, AX_PROCESS_STEP2GUX);
    if (code != 0) {
      if (options.XmlLogFileName[0] != '\0') LogErrorCode(code);
      if (code >= progsettings::kFirstEndingResult) return code;
    }
    if (pontrel->CheckFileStatus("", output, AX_PROCESS_STEP2GUX) != 0) return progsettings::EXIT_FILE_REFUSED;
    if (pontrel->ReadStep(input, options) != 0) return progsettings::EXIT_READ_FAILED;
    if (pontrel->WriteVzt(output, options) != 0) return progsettings::EXIT_WRITE_FAILED;
    if (pontrel->WriteVztStatistics(input, options) != 0) return progsettings::EXIT_STATISTICS_FAILED;
    return progsettings::RESULT_OK;
  } catch (...) {
    EndOpenProgressLine(stdout);
    std::fputs("an exception occurred.\n", stdout);
    std::fflush(stdout);
    return progsettings::EXIT_EXCEPTION;
  }
}

}  // namespace step2vzt
