// Topology, solids and surface models, tessellation.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kTopology = R"(
vertex < topological_representation_item
vertex_point < vertex, geometric_representation_item : vertex_geometry point
edge < topological_representation_item : edge_start vertex; edge_end vertex
edge_curve < edge, geometric_representation_item : edge_geometry curve; same_sense BOOLEAN
oriented_edge < edge : edge_element edge; orientation BOOLEAN; *edge.edge_start; *edge.edge_end
path < topological_representation_item : edge_list LIST[1:?] OF oriented_edge
loop < topological_representation_item
edge_loop < loop, path
poly_loop < loop, geometric_representation_item : polygon LIST[3:?] OF cartesian_point
vertex_loop < loop : loop_vertex vertex
face < topological_representation_item : bounds SET[1:?] OF face_bound
face_bound < topological_representation_item : bound loop; orientation BOOLEAN
face_outer_bound < face_bound
face_surface < face, geometric_representation_item : face_geometry surface; same_sense BOOLEAN
advanced_face < face_surface
oriented_face < face : face_element face; orientation BOOLEAN; *face.bounds
connected_face_set < topological_representation_item : cfs_faces SET[1:?] OF face
closed_shell < connected_face_set
open_shell < connected_face_set
oriented_closed_shell < closed_shell : closed_shell_element closed_shell; orientation BOOLEAN;
  *connected_face_set.cfs_faces
oriented_open_shell < open_shell : open_shell_element open_shell; orientation BOOLEAN;
  *connected_face_set.cfs_faces
vertex_shell @~214 < topological_representation_item : vertex_shell_extent vertex_loop
wire_shell @~214 < topological_representation_item : wire_shell_extent SET[1:?] OF loop
connected_edge_set < topological_representation_item : ces_edges SET[1:?] OF edge

solid_model < geometric_representation_item
manifold_solid_brep < solid_model : outer closed_shell
brep_with_voids < manifold_solid_brep : voids SET[1:?] OF oriented_closed_shell
faceted_brep < manifold_solid_brep
shell_based_surface_model < geometric_representation_item : sbsm_boundary SET[1:?] OF shell
edge_based_wireframe_model < geometric_representation_item : ebwm_boundary SET[1:?] OF connected_edge_set

# Tessellation
tessellated_item @242 ABSTRACT < geometric_representation_item
tessellated_structured_item @242 < tessellated_item
tessellated_shape_representation @242 < shape_representation
tessellated_solid @242 < tessellated_item : items SET[1:?] OF tessellated_structured_item;
  geometric_link ?manifold_solid_brep
tessellated_shell @242 < tessellated_item : items SET[1:?] OF tessellated_structured_item;
  topological_link ?connected_face_set
tessellated_wire @242 < tessellated_item : items SET[1:?] OF tessellated_edge_or_vertex;
  geometric_model_link ?path_or_composite_curve
tessellated_edge @242 < tessellated_structured_item : coordinates coordinates_list;
  geometric_link ?edge_or_curve; line_strip LIST[2:?] OF INTEGER
tessellated_vertex @242 < tessellated_structured_item : coordinates coordinates_list;
  topological_link ?vertex_point; point_index INTEGER
tessellated_point_set @242 < tessellated_item : coordinates coordinates_list; point_list LIST[1:?] OF INTEGER
tessellated_face @242 ABSTRACT < tessellated_structured_item : coordinates coordinates_list; pnmax INTEGER;
  normals LIST[0:?] OF LIST[3:3] OF REAL; geometric_link ?face_or_surface
triangulated_face @242 < tessellated_face : pnindex LIST[0:?] OF INTEGER;
  triangles LIST[1:?] OF LIST[3:3] OF INTEGER
complex_triangulated_face @242 < tessellated_face : pnindex LIST[0:?] OF INTEGER;
  triangle_strips LIST[0:?] OF LIST[3:?] OF INTEGER; triangle_fans LIST[0:?] OF LIST[3:?] OF INTEGER
coordinates_list @242 < tessellated_item : npoints INTEGER; position_coords LIST[1:?] OF LIST[3:3] OF REAL
tessellated_surface_set @242 ABSTRACT < tessellated_item : coordinates coordinates_list; pnmax INTEGER;
  normals LIST[0:?] OF LIST[3:3] OF REAL
triangulated_surface_set @242 < tessellated_surface_set : pnindex LIST[0:?] OF INTEGER;
  triangles LIST[1:?] OF LIST[3:3] OF INTEGER
complex_triangulated_surface_set @242 < tessellated_surface_set : pnindex LIST[0:?] OF INTEGER;
  triangle_strips LIST[0:?] OF LIST[3:?] OF INTEGER; triangle_fans LIST[0:?] OF LIST[3:?] OF INTEGER
tessellated_curve_set @242 < tessellated_item : coordinates coordinates_list;
  line_strips|curves LIST[1:?] OF LIST[2:?] OF INTEGER
tessellated_geometric_set @242 < tessellated_item : children SET[1:?] OF tessellated_item
repositioned_tessellated_item @242 < tessellated_item : location axis2_placement_3d
)";

}  // namespace stepkit::dict
