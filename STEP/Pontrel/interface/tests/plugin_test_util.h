// The neutral file the plug-in tests read: one box part, written as the import program would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Pontrel.h"
#include "gux.h"

namespace itest {

inline long WriteBoxPartFile(const std::string& path, _time_log_info& timeLog) {
  ax_clrall();
  Pontrel p("", AX_PROCESS_STEP2GUX, false, timeLog, -1, false, false, false, false, 2, nullptr);
  GxbPart part;
  gxbCreateBoxPart("Block", nullptr, nullptr, &part);
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  v3_AttachModelOccTree(model3, part.tree);
  ov_TzStepToVztOpt options;
  testing::internal::CaptureStdout();
  const long rc = p.WriteVzt(path, options);
  testing::internal::GetCapturedStdout();
  return rc;
}

}  // namespace itest
