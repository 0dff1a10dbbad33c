// Settings front end of STEP2vzt: defaults, command line, configuration file section
// "STEP2VZT", environment ORV_STEP2_*, then the final adjustments. Later layers win, so the
// configuration file overrides the command line and the environment overrides both.
#pragma once

#include <span>
#include <string>

#include "ProgramSettings.h"
#include "SettingsTable.h"
#include "ov_TzStepToVztOpt.h"

namespace step2vzt {

// Fills the record and the two UTF-8 paths. 0, or the last code set: 10, 20, 60 (the run goes
// on), 110, 120, 130, 210, 220, 320, or the environment initialisation's failure.
long ParseSettings(int argc, char** argv, std::string& input, std::string& output, ov_TzStepToVztOpt& options);

// The settings of section "STEP2VZT" of the configuration file and of the environment, in the
// order they are read.
std::span<const progsettings::Setting<ov_TzStepToVztOpt>> ImportSettings();

// The program's usage: its switches in groups.
const progsettings::Usage& ImportUsage();

// Runs the whole import; the code the process reports (before ExitStatus).
long Run(int argc, char** argv);

}  // namespace step2vzt
