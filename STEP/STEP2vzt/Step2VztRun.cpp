#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Pontrel.h"
#include "ProgramSettings.h"
#include "Step2VztSettings.h"
#include "gux_env.h"
#include "gux_log.h"

namespace step2vzt {
namespace {

// Codes that end the run before the status log is opened.
bool EndsBeforeLogs(long code) {
  return code == 101 || code == 110 || code == 120 || code == 130 || code == 210 || code == 220;
}

void LogErrorCode(long code) {
  if (code == 320)
    ax_LogErrorInfo(ax_GetModel(), 2, 0, nullptr, "Schema file path name is too long");
  else
    ax_LogErrorInfo(ax_GetModel(), -1, 0, nullptr, "");
}

}  // namespace

long Run(int argc, char** argv) {
  ov_TzStepToVztOpt options;
  std::string input, output;
  _time_log_info timeLog;
  try {
    ax_SetCharacterSetMode(1);
    long code = ParseSettings(argc, argv, input, output, options);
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
      if (code >= 100) return code;
    }
    if (pontrel->CheckFileStatus("", output, AX_PROCESS_STEP2GUX) != 0) return 99;
    if (pontrel->ReadStep(input, options) != 0) return 30;
    if (pontrel->WriteVzt(output, options) != 0) return 40;
    if (pontrel->WriteVztStatistics(input, options) != 0) return 50;
    return 0;
  } catch (...) {
    std::fputs("an exception occurred.\n", stdout);
    std::fflush(stdout);
    return 999;
  }
}

}  // namespace step2vzt
