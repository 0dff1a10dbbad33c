// Product, configuration and assembly structure.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kProduct = R"(
product : id identifier; name label; description ?text; frame_of_reference SET[1:?] OF product_context
)";

}  // namespace stepkit::dict
