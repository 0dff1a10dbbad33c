// Compression bombs for the tests of the readers' limits, made as they are needed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// gzip of `head` followed by `zeros` zero bytes, deflated as it goes: some 1,000 times smaller
// than what it inflates to, and never held whole.
std::string GzipOfZeros(std::string_view head, std::size_t zeros);

}  // namespace test_support
