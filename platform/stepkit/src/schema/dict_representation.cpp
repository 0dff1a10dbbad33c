// Representations, contexts, units and measures.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kRepresentation = R"(
representation_item : name label
named_unit : dimensions dimensional_exponents
si_unit < named_unit : prefix ?si_prefix; name si_unit_name; *named_unit.dimensions
length_unit < named_unit
dimensional_exponents : length_exponent REAL; mass_exponent REAL; time_exponent REAL; electric_current_exponent REAL;
  thermodynamic_temperature_exponent REAL; amount_of_substance_exponent REAL; luminous_intensity_exponent REAL
application_context_element ABSTRACT : name label; frame_of_reference application_context
application_context : application label
product_context < application_context_element : discipline_type label
)";

}  // namespace stepkit::dict
