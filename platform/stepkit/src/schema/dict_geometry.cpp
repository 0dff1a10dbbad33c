// Points, placements, curves, surfaces and geometric sets.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kGeometry = R"(
point < geometric_representation_item
cartesian_point < point : coordinates LIST[1:3] OF length_measure
point_on_curve < point : basis_curve curve; point_parameter parameter_value
point_on_surface < point : basis_surface surface; point_parameter_u parameter_value;
  point_parameter_v parameter_value
point_replica < point : parent_pt point; transformation cartesian_transformation_operator
degenerate_pcurve < point : basis_surface surface; reference_to_curve definitional_representation
evaluated_degenerate_pcurve < degenerate_pcurve : equivalent_point cartesian_point

direction < geometric_representation_item : direction_ratios LIST[2:3] OF REAL
vector < geometric_representation_item : orientation direction; magnitude length_measure
placement < geometric_representation_item : location cartesian_point
axis1_placement < placement : axis ?direction
axis2_placement_2d < placement : ref_direction ?direction
axis2_placement_3d < placement : axis ?direction; ref_direction ?direction

# Curves
curve < geometric_representation_item
line < curve : pnt cartesian_point; dir vector
conic < curve : position axis2_placement
circle < conic : radius positive_length_measure
ellipse < conic : semi_axis_1 positive_length_measure; semi_axis_2 positive_length_measure
hyperbola < conic : semi_axis positive_length_measure; semi_imag_axis positive_length_measure
parabola < conic : focal_dist length_measure
bounded_curve < curve
polyline < bounded_curve : points LIST[2:?] OF cartesian_point
b_spline_curve < bounded_curve : degree INTEGER; control_points_list LIST[2:?] OF cartesian_point;
  curve_form b_spline_curve_form; closed_curve LOGICAL; self_intersect LOGICAL
b_spline_curve_with_knots < b_spline_curve : knot_multiplicities LIST[2:?] OF INTEGER;
  knots LIST[2:?] OF parameter_value; knot_spec knot_type
bezier_curve < b_spline_curve
uniform_curve < b_spline_curve
quasi_uniform_curve < b_spline_curve
rational_b_spline_curve < b_spline_curve : weights_data LIST[2:?] OF REAL
trimmed_curve < bounded_curve : basis_curve curve; trim_1 SET[1:2] OF trimming_select;
  trim_2 SET[1:2] OF trimming_select; sense_agreement BOOLEAN; master_representation trimming_preference
composite_curve < bounded_curve : segments LIST[1:?] OF composite_curve_segment; self_intersect LOGICAL
composite_curve_segment < founded_item : transition transition_code; same_sense BOOLEAN; parent_curve curve
composite_curve_on_surface < composite_curve
boundary_curve < composite_curve_on_surface
outer_boundary_curve < boundary_curve
pcurve < curve : basis_surface surface; reference_to_curve definitional_representation
surface_curve < curve : curve_3d curve; associated_geometry LIST[1:2] OF pcurve_or_surface;
  master_representation preferred_surface_curve_representation
seam_curve < surface_curve
intersection_curve < surface_curve
curve_replica < curve : parent_curve curve; transformation cartesian_transformation_operator
offset_curve_2d @~203e1 < curve : basis_curve curve; distance length_measure; self_intersect LOGICAL
offset_curve_3d < curve : basis_curve curve; distance length_measure; self_intersect LOGICAL;
  ref_direction direction

# Surfaces
surface < geometric_representation_item
elementary_surface < surface : position axis2_placement_3d
plane < elementary_surface
cylindrical_surface < elementary_surface : radius positive_length_measure
conical_surface < elementary_surface : radius length_measure; semi_angle plane_angle_measure
spherical_surface < elementary_surface : radius positive_length_measure
toroidal_surface < elementary_surface : major_radius positive_length_measure; minor_radius positive_length_measure
degenerate_toroidal_surface < toroidal_surface : select_outer BOOLEAN
swept_surface < surface : swept_curve curve
surface_of_linear_extrusion < swept_surface : extrusion_axis vector
surface_of_revolution < swept_surface : axis_position axis1_placement
bounded_surface < surface
b_spline_surface < bounded_surface : u_degree INTEGER; v_degree INTEGER;
  control_points_list LIST[2:?] OF LIST[2:?] OF cartesian_point; surface_form b_spline_surface_form;
  u_closed LOGICAL; v_closed LOGICAL; self_intersect LOGICAL
b_spline_surface_with_knots < b_spline_surface : u_multiplicities LIST[2:?] OF INTEGER;
  v_multiplicities LIST[2:?] OF INTEGER; u_knots LIST[2:?] OF parameter_value;
  v_knots LIST[2:?] OF parameter_value; knot_spec knot_type
bezier_surface < b_spline_surface
uniform_surface < b_spline_surface
quasi_uniform_surface < b_spline_surface
rational_b_spline_surface < b_spline_surface : weights_data LIST[2:?] OF LIST[2:?] OF REAL
rectangular_trimmed_surface < bounded_surface : basis_surface surface; u1 parameter_value; u2 parameter_value;
  v1 parameter_value; v2 parameter_value; usense BOOLEAN; vsense BOOLEAN
curve_bounded_surface < bounded_surface : basis_surface surface; boundaries SET[1:?] OF boundary_curve;
  implicit_outer BOOLEAN
rectangular_composite_surface < bounded_surface : segments LIST[1:?] OF LIST[1:?] OF surface_patch
surface_patch < founded_item : parent_surface bounded_surface; u_transition transition_code;
  v_transition transition_code; u_sense BOOLEAN; v_sense BOOLEAN
offset_surface < surface : basis_surface surface; distance length_measure; self_intersect LOGICAL
surface_replica < surface : parent_surface surface; transformation cartesian_transformation_operator_3d

# Sets
geometric_set < geometric_representation_item : elements SET[1:?] OF geometric_set_select
geometric_curve_set < geometric_set
)";

}  // namespace stepkit::dict
