// Shared by the presentation tests: a STEP file read by our own import into a fresh model.
#pragma once

#include <string>

#include "PontrelSettings.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "gux.h"

namespace ptest {

// Reads the file into a fresh model with layers and visibility read, and elements the file puts
// on no layer left on none (no default layer is invented). The import's result code.
inline long ImportFresh(const std::string& path) {
  ax_clrall();
  PontrelSettings::SetTextEncoding(-1);
  PontrelSettings::SetDefaultLayer(-1);
  PontrelSettings::SetConvertLayer(true);
  PontrelSettings::SetConvertVisibility(true);
  ov_TzStepToVztOpt options;
  options.SetDefaults();
  options.DefaultLayerNumber = -1;
  STEP2GUX driver(options);
  return driver.ReadStep(path);
}

}  // namespace ptest
