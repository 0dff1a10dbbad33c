// stepkit units: the units, measures and date/time records the translator asks for by code.
//
//   Instance* mm = stepkit::units::makeUnit(design, kMillimetre);  // made once per design, then reused
//   Instance* m = stepkit::units::makeMeasureItem(design, 12.5, mm, "length");
//   auto [date, time] = stepkit::units::makeCurrentDateTime(design);
//   if (auto c = stepkit::units::classify(unit)) use(c->kind, c->shortName);
//
// Unit kind codes: 2 millimetre, 3 centimetre, 4 metre, 5 inch, 6 foot, 7 micrometre, 8 nanometre,
// 9 milliinch, 10 microinch, 11-15 and 16-20 the square and cubic units of millimetre, centimetre,
// metre, inch and foot, 21 degree, 22 radian, 23 steradian, 24 second, 25 minute, 26 hour,
// 45 newton, 46 pound-force, 56 count. See docs/step-dictionary.md for the forms written.
#pragma once

#include <stepkit/stepkit.h>

#include <numbers>
#include <optional>
#include <string_view>
#include <utility>

namespace stepkit::units {

// Unit kind codes, as the comment at the top lists them.
enum UnitKind : int {
  kUnknownUnit = 0,
  kMillimetre = 2, kCentimetre, kMetre, kInch, kFoot, kMicrometre, kNanometre, kMilliinch, kMicroinch,
  kSquareMillimetre = 11, kSquareCentimetre, kSquareMetre, kSquareInch, kSquareFoot,
  kCubicMillimetre = 16, kCubicCentimetre, kCubicMetre, kCubicInch, kCubicFoot,
  kDegree = 21, kRadian, kSteradian, kSecond, kMinute, kHour,
  kNewton = 45, kPoundForce = 46, kCount = 56,
};
// The kinds of lengths, areas and volumes, and plane angles.
inline constexpr bool isLengthUnit(int kind) { return kind >= kMillimetre && kind <= kMicroinch; }
inline constexpr bool isAreaUnit(int kind) { return kind >= kSquareMillimetre && kind <= kSquareFoot; }
inline constexpr bool isVolumeUnit(int kind) { return kind >= kCubicMillimetre && kind <= kCubicFoot; }
inline constexpr bool isPlaneAngleUnit(int kind) { return kind == kDegree || kind == kRadian; }

// Radians per degree: the factor of the degree unit the contexts carry (the double 0.017453292519943295).
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The unit of that kind in this design, made on first use; nullptr for a code it cannot make.
// A unit removed from the design is made again.
Instance* makeUnit(Design& d, int unitKind);

// A measure_representation_item, complexed with the measure_with_unit subtype that suits the
// unit (length, plane angle, ratio, solid angle, time, mass); the value is typed the same way
// (area_measure and volume_measure for square and cubic units).
Instance* makeMeasureItem(Design& d, double value, Instance* unit, std::string_view name);

// A measure with unit. The unit decides its kind; without a telling unit, dimension types
// 5 and 17 (angles) give a plane_angle_measure_with_unit and any other a length one.
Instance* makeMeasureWithUnit(Design& d, double value, Instance* unit, int dimensionType);

// The current local date and time: calendar_date and local_time, the time carrying its
// coordinated_universal_time_offset. New instances on every call.
std::pair<Instance*, Instance*> makeCurrentDateTime(Design& d);

// Kind and names of a unit (named_unit, si_unit, conversion_based_unit, context_dependent_unit,
// ratio_unit). nullopt: the unit is not classified. Kinds above 60 have no names: "unknown".
struct UnitClass {
  int kind = 0;
  std::string_view shortName;
  std::string_view longName;
};
std::optional<UnitClass> classify(const Instance* unit);
// Names of a kind code: "unknown" for codes without names.
std::string_view shortName(int unitKind);
std::string_view longName(int unitKind);

}  // namespace stepkit::units
