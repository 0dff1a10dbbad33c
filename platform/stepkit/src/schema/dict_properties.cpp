// Properties, identification, groups and documents.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kProperties = R"(

)";

}  // namespace stepkit::dict
