// Defined types, selects and enumerations.
#include "schema/dictionary.h"

namespace stepkit::dict {

const std::string_view kTypes = R"(
label = STRING
text = STRING
identifier = STRING
length_measure = REAL
positive_length_measure = length_measure
dimension_count = INTEGER
si_prefix = ENUM(exa, peta, tera, giga, mega, kilo, hecto, deca, deci, centi, milli, micro, nano, pico, femto, atto)
si_unit_name = ENUM(metre, gram, second, ampere, kelvin, mole, candela, radian, steradian, hertz, newton, pascal, joule, watt, coulomb, volt, farad, ohm, siemens, weber, tesla, henry, degree_celsius, lumen, lux, becquerel, gray, sievert)
)";

}  // namespace stepkit::dict
