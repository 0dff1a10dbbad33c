// Shape aspects, datums, tolerances and dimensions.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kPmi = R"(

)";

}  // namespace stepkit::dict
