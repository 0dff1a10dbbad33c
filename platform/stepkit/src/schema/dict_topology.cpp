// Topology and tessellation.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kTopology = R"(

)";

}  // namespace stepkit::dict
