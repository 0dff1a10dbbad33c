// Points, curves and surfaces.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kGeometry = R"(
geometric_representation_item < representation_item
point < geometric_representation_item
cartesian_point < point : coordinates LIST[1:3] OF length_measure
direction < geometric_representation_item : direction_ratios LIST[2:3] OF REAL
placement < geometric_representation_item : location cartesian_point
axis2_placement_3d < placement : axis ?direction; ref_direction ?direction
)";

}  // namespace stepkit::dict
