// Settings front end of vzt2STEP: defaults, the input's product id, command line,
// configuration file section "VZT2STEP", target-system adjustments, environment ORV_2STEP_*,
// then the output-format decision. Later layers win.
#pragma once

#include <span>
#include <string>

#include "ProgramSettings.h"
#include "SettingsTable.h"
#include "ov_TzVztToStepOpt.h"
#include "ov_time_log_info.h"

namespace vzt2step {

// Fills the record and the two UTF-8 paths. 0, or the last code set: 10, 20, 60 (the run goes
// on), 110, 120, 130, 210, 220, 320, or the environment initialisation's failure.
long ParseSettings(int argc, char** argv, std::string& input, std::string& output, ov_TzVztToStepOpt& options);

// The target-system adjustments for the target code of the input's product id.
void AdjustForTargetSystem(ov_TzVztToStepOpt& options);

// Makes protocol and edition agree, confirms or chooses the format and the output extension,
// keeps the XML log off the output, and forces the switches that depend on other settings.
void DecideOutputFormat(ov_TzVztToStepOpt& options, std::string& output);

// The seven-line timing block, appended to timeLog.LogFile; false when it cannot be opened.
bool AppendTimingReport(const _time_log_info& timeLog);

// The settings of section "VZT2STEP" of the configuration file and of the environment, in the
// order they are read.
std::span<const progsettings::Setting<ov_TzVztToStepOpt>> ExportSettings();

// The program's usage: its switches in groups.
const progsettings::Usage& ExportUsage();

// Runs the whole export; the code the process reports (before ExitStatus).
long Run(int argc, char** argv);

}  // namespace vzt2step
