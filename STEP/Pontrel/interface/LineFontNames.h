// Names of the predefined curve fonts, indexed by ov_TzDispAtrr::lineFont.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr const char* LineFontNames[6] = {
    "", "continuous", "dashed", "dotted", "chain", "chain double dash",
};

// Index 1 to 5 whose name is exactly the given one; 1 for any other name.
inline std::int32_t LineFontIndexByName(std::string_view name) {
  for (std::int32_t i = 1; i < 6; ++i)
    if (name == LineFontNames[i]) return i;
  return 1;
}
