// The export program's sequence of calls on a neutral file, for tests linking the translator.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <stepkit/stepkit.h>

#include "Pontrel.h"
#include "gux.h"
#include "test_support/report_capture.h"

namespace test_support {

struct ExportRun {
  long read = -1;
  long write = -1;
  std::string report;
  std::string output;  // what the export printed
};

// Reads the neutral file and writes the STEP file as the export program does; the report
// log's lines come back in the result. The options' file format is taken as it is.
inline ExportRun RunExport(const std::string& vzt, const std::string& output, ov_TzVztToStepOpt& options) {
  ExportRun run;
  _time_log_info timeLog;
  ReportCapture capture;
  {
    Pontrel p("", AX_PROCESS_GUX2STEP, false, timeLog, 0, true, false, false, false, 2, nullptr);
    ax_SetFuncShowMessageString(ShowMessageLine);
    p.InitializeLog("", "", output, AX_PROCESS_GUX2STEP);
    if (p.CheckFileStatus(vzt, output, AX_PROCESS_GUX2STEP) != 0) return run;
    ax_clrall();
    run.read = p.ReadVzt(vzt, output, options, nullptr, timeLog);
    testing::internal::CaptureStdout();
    if (run.read == 0) run.write = p.WriteStep(output, options, timeLog);
    run.output = testing::internal::GetCapturedStdout();
  }
  run.report = capture.text();
  return run;
}

// The file read back by our own reader; null when it does not read.
inline std::unique_ptr<stepkit::Design> ReadBack(const std::string& path) {
  stepkit::CollectMessages msgs;
  return stepkit::read(path, {}, msgs);
}

// The version-3 model of the current kernel model.
inline GxHandle Model3() {
  GxHandle m = nullptr;
  v3_GetModel(ax_GetModel(), &m);
  return m;
}

}  // namespace test_support
