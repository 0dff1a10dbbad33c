// Representations, contexts, transformations, units and measures.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kRepresentation = R"(
representation_context : context_identifier identifier; context_type text
geometric_representation_context < representation_context : coordinate_space_dimension dimension_count
parametric_representation_context < representation_context
global_uncertainty_assigned_context < representation_context :
  uncertainty SET[1:?] OF uncertainty_measure_with_unit
global_unit_assigned_context < representation_context : units SET[1:?] OF unit

representation : name label; items SET[1:?] OF representation_item; context_of_items representation_context
representation_item : name label
geometric_representation_item < representation_item
topological_representation_item < representation_item
founded_item ABSTRACT

representation_relationship : name label; description ?text; rep_1 representation_or_representation_reference;
  rep_2 representation_or_representation_reference
representation_relationship_with_transformation < representation_relationship :
  transformation_operator transformation
shape_representation_relationship < representation_relationship

shape_representation < representation
advanced_brep_shape_representation < shape_representation
manifold_surface_shape_representation < shape_representation
edge_based_wireframe_shape_representation < shape_representation
geometrically_bounded_surface_shape_representation < shape_representation
geometrically_bounded_wireframe_shape_representation < shape_representation
shell_based_wireframe_shape_representation @~214 < shape_representation
faceted_brep_shape_representation < shape_representation
constructive_geometry_representation @~203e1 < representation
constructive_geometry_representation_relationship @~203e1 < representation_relationship :
  representation_relationship.rep_1 constructive_geometry_representation_or_shape_representation;
  representation_relationship.rep_2 constructive_geometry_representation
definitional_representation < representation

mapped_item < representation_item : mapping_source representation_map; mapping_target representation_item
representation_map : mapping_origin representation_item; mapped_representation representation
item_defined_transformation : name label; description ?text; transform_item_1 representation_item;
  transform_item_2 representation_item
functionally_defined_transformation : name label; description ?text
cartesian_transformation_operator < geometric_representation_item, functionally_defined_transformation :
  axis1 ?direction; axis2 ?direction; local_origin cartesian_point; scale ?REAL
cartesian_transformation_operator_3d < cartesian_transformation_operator : axis3 ?direction

# Units
dimensional_exponents : length_exponent REAL; mass_exponent REAL; time_exponent REAL;
  electric_current_exponent REAL; thermodynamic_temperature_exponent REAL;
  amount_of_substance_exponent REAL; luminous_intensity_exponent REAL
named_unit : dimensions dimensional_exponents
si_unit < named_unit : prefix ?si_prefix; name si_unit_name; *named_unit.dimensions
conversion_based_unit < named_unit : name label; conversion_factor measure_with_unit;
  *named_unit.dimensions @214
context_dependent_unit < named_unit : name label
length_unit < named_unit
plane_angle_unit < named_unit
solid_angle_unit < named_unit
mass_unit < named_unit
ratio_unit @~203e1 < named_unit
time_unit @~203e1 < named_unit
thermodynamic_temperature_unit @~203e1 < named_unit
derived_unit @~203e1 : elements SET[1:?] OF derived_unit_element
derived_unit_element @~203e1 : unit named_unit; exponent REAL
area_unit < derived_unit
volume_unit < derived_unit

# Measures
measure_with_unit : value_component measure_value; unit_component unit
length_measure_with_unit < measure_with_unit
plane_angle_measure_with_unit < measure_with_unit
solid_angle_measure_with_unit < measure_with_unit
mass_measure_with_unit < measure_with_unit
ratio_measure_with_unit @~203e1 < measure_with_unit
time_measure_with_unit @~203e1 < measure_with_unit
uncertainty_measure_with_unit < measure_with_unit : name label; description ?text
measure_representation_item @~203e1 < representation_item, measure_with_unit
qualified_representation_item @~203e1 < representation_item : qualifiers SET[1:?] OF value_qualifier
value_format_type_qualifier @242 : format_type value_format_type
measure_qualification @~203e1 : name label; description text; qualified_measure measure_with_unit;
  qualifiers SET[1:?] OF value_qualifier
)";

}  // namespace stepkit::dict
