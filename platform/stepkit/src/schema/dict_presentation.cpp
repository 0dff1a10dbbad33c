// Presentation: styles, colours, layers, views and annotations.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kPresentation = R"(

)";

}  // namespace stepkit::dict
