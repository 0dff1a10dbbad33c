// Properties, representation items with values, identification, groups and
// documents.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kProperties = R"(
general_property @~203e1 : id identifier; name label; description ?text
general_property_association @~203e1 : name label; description ?text; base_definition general_property;
  derived_definition derived_property_select
characterized_object @~203e1 : name label; description ?text

# Representation items with values
descriptive_representation_item @~203e1 < representation_item : description text
value_representation_item @~203e1 < representation_item : value_component measure_value
generic_expression @~203e1 ABSTRACT
expression @~203e1 ABSTRACT < generic_expression
simple_generic_expression @~203e1 ABSTRACT < generic_expression
generic_literal @~203e1 ABSTRACT < simple_generic_expression
numeric_expression @~203e1 ABSTRACT < expression
boolean_expression @~203e1 ABSTRACT < expression
simple_numeric_expression @~203e1 ABSTRACT < numeric_expression, simple_generic_expression
simple_boolean_expression @~203e1 ABSTRACT < boolean_expression, simple_generic_expression
literal_number @~203e1 ABSTRACT < simple_numeric_expression, generic_literal : the_value NUMBER
int_literal @~203e1 < literal_number : literal_number.the_value INTEGER
real_literal @~203e1 < literal_number : literal_number.the_value REAL
boolean_literal @~203e1 < simple_boolean_expression, generic_literal : the_value BOOLEAN
logical_literal @203e2/242 < generic_literal : lit_value LOGICAL
integer_representation_item @203e2/242 < representation_item, int_literal
real_representation_item @203e2/242 < representation_item, real_literal
boolean_representation_item @203e2/242 < representation_item, boolean_literal
logical_representation_item @203e2/242 < representation_item, logical_literal

# Identification
id_attribute @~203e1 : attribute_value identifier; identified_item id_attribute_select
name_attribute @~203e1 : attribute_value label; named_item name_attribute_select
uuid_attribute @242e4 ABSTRACT : identifier|id uuid; identified_item uuid_set_or_list_attribute_select
v5_uuid_attribute @242e4 < uuid_attribute
external_source @~203e1 : source_id source_item
identification_role @~203e1 : name label; description ?text
identification_assignment @~203e1 ABSTRACT : assigned_id identifier; role identification_role
external_identification_assignment @~203e1 ABSTRACT < identification_assignment : source external_source
applied_external_identification_assignment @~203e1 < external_identification_assignment :
  items SET[1:?] OF external_identification_item
object_role @~203e1 : name label; description ?text
role_association @~203e1 : role object_role; item_with_role role_select

# Groups
group @~203e1 : name label; description ?text
group_assignment @~203e1 ABSTRACT : assigned_group group
applied_group_assignment @~203e1 < group_assignment : items SET[1:?] OF groupable_item

# Documents
document : id identifier; name label; description ?text; kind document_type
document_type : product_data_type label
document_file @~203e1 < document, characterized_object
document_representation_type @~203e1 : name label; represented_document document
document_product_association @~203e1 ABSTRACT : name label; description ?text; relating_document document;
  related_product product_or_formation_or_definition
document_product_equivalence @~203e1 < document_product_association
document_reference ABSTRACT : assigned_document document; source label
applied_document_reference @~203e1 < document_reference : items SET[1:?] OF document_reference_item
)";

}  // namespace stepkit::dict
