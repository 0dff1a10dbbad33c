#pragma once

#include <cstddef>

namespace stepkit {

// size bytes, a whole number of 2 MB huge pages, mapped on a 2 MB boundary and advised to be
// huge pages; null when no mapping could be had. munmap gives them back.
char* mapHugePages(std::size_t size);

}  // namespace stepkit
