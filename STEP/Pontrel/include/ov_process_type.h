// Direction of a translation run, passed by value (32 bits) to Pontrel.
#pragma once

#include <cstdint>

enum __tag_ax_process_type__ : std::int32_t {
  AX_PROCESS_STEP2GUX = 0,  // STEP to VZT: the import program
  AX_PROCESS_GUX2STEP = 1,  // VZT to STEP: the export program
};
static_assert(sizeof(__tag_ax_process_type__) == 4);
