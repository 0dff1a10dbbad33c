// Display attributes of one neutral-model element.
#pragma once

#include <cstdint>

struct ov_TzDispAtrr {
  double red = -1.0;             // 0 to 1; -1 no colour
  double green = -1.0;
  double blue = -1.0;
  double transparency = -1.0;    // 1 - opacity; -1 none
  std::int32_t layer = -1;       // -1 no layer
  std::int32_t visibility = 1;   // 1 shown, 0 hidden
  std::int32_t lineFont = 1;     // index into LineFontNames; point-marker type for points
  std::int32_t lineWidth = 1;    // line-width class

  ov_TzDispAtrr() = default;
  ov_TzDispAtrr(const ov_TzDispAtrr&) = default;
  ov_TzDispAtrr& operator=(const ov_TzDispAtrr&) = default;
  virtual ~ov_TzDispAtrr() = default;
};
