#pragma once
// The state of a loaded body as it lies in memory, to tell a body unchanged since its load
// without encoding it again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/store.h"

namespace gux::vzt {

// The image goes into the first bytes of out, which is grown as needed and never shrunk (a
// buffer kept from body to body then grows a few times a run); its length is returned.
std::size_t imageOf(GxObject* body, GxObject* const* members, std::size_t n, std::vector<std::uint8_t>& out);

}  // namespace gux::vzt
