// Phase times of one export run, shared by vzt2STEP and Pontrel by reference.
#pragma once

#include <cstddef>

#include <wincompat/types.h>

#include "PontrelApi.h"
#include "ov_TzText.h"

struct PONTREL_API _time_log_info {
  char LogFile[ov::kTextField];       // timing log path; empty = no timing log
  double Initialize;       // program start until InitializeLog returned
  double ImportVzt;        // reading the neutral file (Pontrel::ReadVzt)
  double ExportStep;       // saving the STEP design (Pontrel::WriteStep)
  double WriteStep;        // the whole Pontrel::WriteStep call
  double Reserved;         // stays 0
  double Total;            // program start to end of run

  _time_log_info() { Clear(); }
  // Empties the path and sets every time to 0.
  void Clear();

  // Seconds between two performance-counter readings.
  static double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency);
};

static_assert(sizeof(_time_log_info) == 312);
static_assert(offsetof(_time_log_info, Initialize) == 264);
static_assert(offsetof(_time_log_info, Total) == 304);
