#include "test_support/occt_read.h"

namespace test_support {

OcctShape ReadShape(const std::string&) { return {}; }
OcctProducts ReadProducts(const std::string&) { return {}; }

}  // namespace test_support
