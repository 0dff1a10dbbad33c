#pragma once
#include <cstdint>

namespace gux {
std::uint16_t writeVersion();   // file version the old-file switch asks for
std::uint16_t writeRevision();
}  // namespace gux
