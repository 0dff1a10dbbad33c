// Builders of small STEP entities for the interface tests.
#pragma once

#include <initializer_list>

#include "stepkit/stepkit.h"

namespace itest {

// Makes linked STEP instances for tests, all inside the one design it holds, so the pointers it
// returns can be handed back to it as references. Points and directions feed placements, and units
// feed conversion units and measures. Referenced instances must therefore be made first. Each call
// creates new instances and reuses none.
struct StepBuilder {
  stepkit::Design design{"test"};

  stepkit::Instance* Point(double x, double y, double z) {
    auto* p = design.create(stepkit::entity::cartesian_point);
    p->set(stepkit::attr::name, "");
    p->newAgg(stepkit::attr::coordinates).push(x).push(y).push(z);
    return p;
  }
  stepkit::Instance* Direction(std::initializer_list<double> ratios) {
    auto* d = design.create(stepkit::entity::direction);
    d->set(stepkit::attr::name, "");
    auto& a = d->newAgg(stepkit::attr::direction_ratios);
    for (double r : ratios) a.push(r);
    return d;
  }
  // A null axis or ref leaves that attribute unset, while location is written in any case.
  stepkit::Instance* Placement3D(stepkit::Instance* location, stepkit::Instance* axis, stepkit::Instance* ref) {
    auto* p = design.create(stepkit::entity::axis2_placement_3d);
    p->set(stepkit::attr::name, "");
    p->set(stepkit::attr::location, location);
    if (axis) p->set(stepkit::attr::axis, axis);
    if (ref) p->set(stepkit::attr::ref_direction, ref);
    return p;
  }
  stepkit::Instance* Placement3D(double ox, double oy, double oz, std::initializer_list<double> axis,
                                 std::initializer_list<double> ref) {
    return Placement3D(Point(ox, oy, oz), Direction(axis), Direction(ref));
  }
  // Dimensions are marked as derived, not given a value. A null prefix stays unset, so "metre"
  // alone reads as 1000 mm and with "milli" as 1 mm.
  stepkit::Instance* SiUnit(std::initializer_list<std::string_view> leaves, const char* prefix, const char* name) {
    auto* u = design.createComplex(leaves);
    u->set(stepkit::attr::dimensions, stepkit::Value::derived());
    if (prefix) u->setEnum(stepkit::attr::prefix, prefix);
    u->setEnum(stepkit::attr::name, name);
    return u;
  }
  // The factor sits in a measure of its own that refers to base: 25.4 over a millimetre base makes
  // an inch.
  stepkit::Instance* ConversionUnit(const char* leaf, const char* name, const char* measureType, double value,
                                    stepkit::Instance* base) {
    auto* m = design.create(stepkit::entity::measure_with_unit);
    m->setTyped(stepkit::attr::value_component, measureType, value);
    m->set(stepkit::attr::unit_component, base);
    auto* u = design.createComplex({stepkit::entity::conversion_based_unit, leaf, stepkit::entity::named_unit});
    u->set(stepkit::attr::name, name);
    u->set(stepkit::attr::conversion_factor, m);
    return u;
  }
  stepkit::Instance* Measure(const char* type, const char* measureType, double value, stepkit::Instance* unit) {
    auto* m = design.create(type);
    m->setTyped(stepkit::attr::value_component, measureType, value);
    m->set(stepkit::attr::unit_component, unit);
    return m;
  }
};

}  // namespace itest
