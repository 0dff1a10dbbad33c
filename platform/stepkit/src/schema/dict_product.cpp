// Product, configuration and assembly structure; the AP203 approval path.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kProduct = R"(
application_context : application label
application_context_element : name label; frame_of_reference application_context
application_protocol_definition : status label; application_interpreted_model_schema_name label;
  application_protocol_year year_number; application application_context
product_context < application_context_element : discipline_type label
product_definition_context < application_context_element : life_cycle_stage label

product : id identifier; name label; description ?text; frame_of_reference SET[1:?] OF product_context
product_category : name label; description ?text
product_related_product_category < product_category : products SET[1:?] OF product
product_category_relationship @~203e2 : name label; description ?text; category product_category;
  sub_category product_category

product_definition_formation : id identifier; description ?text; of_product product
product_definition_formation_with_specified_source < product_definition_formation : make_or_buy source
product_definition : id identifier; description ?text; formation product_definition_formation;
  frame_of_reference product_definition_context
product_definition_with_associated_documents < product_definition :
  documentation_ids SET[1:?] OF document

product_definition_relationship : id identifier; name label; description ?text;
  relating_product_definition product_definition_or_reference;
  related_product_definition product_definition_or_reference
product_definition_usage < product_definition_relationship
assembly_component_usage < product_definition_usage : reference_designator ?identifier
next_assembly_usage_occurrence < assembly_component_usage
make_from_usage_option @~203e1 < product_definition_usage : ranking INTEGER; ranking_rationale text;
  quantity measure_with_unit
supplied_part_relationship @~214 < product_definition_relationship
multi_level_reference_designator @242 < assembly_component_usage :
  location LIST[1:?] OF next_assembly_usage_occurrence;
  *product_definition_relationship.relating_product_definition;
  *product_definition_relationship.related_product_definition

property_definition : name label; description ?text; definition characterized_definition
product_definition_shape < property_definition
property_definition_representation : definition represented_definition; used_representation representation
shape_definition_representation < property_definition_representation :
  property_definition_representation.definition property_definition;
  property_definition_representation.used_representation shape_representation
context_dependent_shape_representation : representation_relation shape_representation_relationship;
  represented_product_relation product_definition_shape

# People, dates and approvals of the AP203 path
person : id identifier; last_name ?label; first_name ?label; middle_names ?LIST[1:?] OF label;
  prefix_titles ?LIST[1:?] OF label; suffix_titles ?LIST[1:?] OF label
organization : id ?identifier; name label; description ?text
person_and_organization : the_person person; the_organization organization
date_and_time : date_component date; time_component local_time
date : year_component year_number
calendar_date < date : day_component day_in_month_number; month_component month_in_year_number
local_time : hour_component hour_in_day; minute_component ?minute_in_hour; second_component ?second_in_minute;
  zone coordinated_universal_time_offset
coordinated_universal_time_offset : hour_offset INTEGER; minute_offset ?INTEGER; sense ahead_or_behind
security_classification : name label; purpose text; security_level security_classification_level
security_classification_level : name label
approval : status approval_status; level label
approval_status : name label
approval_role : role label
approval_person_organization : person_organization person_organization_select; authorized_approval approval;
  role approval_role
approval_date_time : date_time date_time_select; dated_approval approval
)";

}  // namespace stepkit::dict
