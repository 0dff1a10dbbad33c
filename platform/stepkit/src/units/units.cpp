/*
 * Builds unit, measure and date-time instances in a design, and works out which numbered kind of
 * unit an existing instance is. Building runs from makeUnit through build, which calls makeUnit
 * again for the base of a conversion or derived unit; finished units and dimension exponents are
 * kept in the design under string keys and shared. Reading runs the other way: classify follows a
 * conversion down to its base and matches the factor against the size families. The measure makers
 * use measureOf to choose the entity and value type that fit a unit. One set of kind numbers links
 * build, kNames, families and siKind.
 */
#include <stepkit/units.h>

#include <cmath>
#include <ctime>
#include <string>

#include "core/internal.h"

namespace stepkit::units {

namespace {


// Null means never made or since removed. Callers treat both alike: they build afresh, and
// remember then records the new instance under the same key.
Instance* cached(Design& d, const std::string& key) {
  Instance* made = d.impl().madeFor(key);
  // A fragment sees its target's, which the target's thread may remove meanwhile.
  if (!made || !Internal::aliveAtomic(made)) return nullptr;
  return made;
}

// A null passes through unrecorded, so a kind that build cannot make leaves no entry behind.
Instance* remember(Design& d, const std::string& key, Instance* i) {
  if (i) d.impl().remember(key, i);
  return i;
}

// Length, mass, time exponents (the other four stay 0).
Instance* exponents(Design& d, double length, double mass, double time) {
  // The "dims:" prefix keeps these keys apart from the "unit:" keys makeUnit stores through the
  // same calls. Inch and foot both ask for 1,0,0 and so share one instance.
  std::string key = "dims:" + formatReal(length) + "," + formatReal(mass) + "," + formatReal(time);
  if (Instance* e = cached(d, key)) return e;
  Instance* e = d.create(entity::dimensional_exponents);
  e->set(attr::length_exponent, length);
  e->set(attr::mass_exponent, mass);
  e->set(attr::time_exponent, time);
  for (const char* a : {"electric_current_exponent", "thermodynamic_temperature_exponent",
                        "amount_of_substance_exponent", "luminous_intensity_exponent"})
    e->set(a, 0.0);
  return remember(d, key, e);
}

// With a leaf the result is a complex instance of both types. A null prefix leaves the attribute
// unset, which siKind reads as the bare unit.
Instance* siUnit(Design& d, const char* leaf, const char* prefix, const char* name) {
  Instance* u = leaf ? d.createComplex({leaf, entity::si_unit}) : d.create(entity::si_unit);
  if (prefix) u->set(attr::prefix, Value::enumeration(prefix));
  u->set(attr::name, Value::enumeration(name));
  return u;
}

// States that one new unit equals factor times base. For an inch, the measure f holds 25.4 as a
// length_measure on the millimetre unit, and u points to f. conversionKind reads the same two
// attributes back.
Instance* conversionUnit(Design& d, const char* leaf, const char* name, Instance* dims, const char* measureLeaf,
                         const char* measureType, double factor, Instance* base) {
  Instance* f = d.create(measureLeaf);
  f->setTyped(attr::value_component, measureType, factor);
  f->set(attr::unit_component, base);
  Instance* u = leaf ? d.createComplex({entity::conversion_based_unit, leaf}) : d.create(entity::conversion_based_unit);
  u->set(attr::dimensions, dims);
  u->set(attr::name, name);
  u->set(attr::conversion_factor, f);
  return u;
}

// Makes a unit with a single element, base raised to exponent. measureOf accepts just this
// one-element shape when it has to recognise an area or volume from its elements.
Instance* derived(Design& d, const char* type, Instance* base, double exponent) {
  Instance* e = d.create(entity::derived_unit_element);
  e->set(attr::unit, base);
  e->set(attr::exponent, exponent);
  Instance* u = d.create(type);
  u->newAgg(attr::elements).push(e);
  return u;
}

// The case numbers are row numbers of kNames, so renumbering either side breaks the other. Kinds
// with no case here, such as the speeds from 27 on, give null.
Instance* build(Design& d, int kind) {
  switch (kind) {
    case 2: return siUnit(d, "length_unit", "milli", "metre");
    case 3: return siUnit(d, "length_unit", "centi", "metre");
    case 4: return siUnit(d, "length_unit", nullptr, "metre");
    case 7: return siUnit(d, "length_unit", "micro", "metre");
    case 8: return siUnit(d, "length_unit", "nano", "metre");
    case 5:
    case 6:
    case 9:
    case 10: {
      // Both arrays are indexed by kind - 5. Kinds 7 and 8 are SI units handled above, so their
      // slots are blank and exist to keep 9 and 10 at indexes 4 and 5.
      static const char* names[] = {"INCH", "FOOT", "", "", "MIL", "MICROINCH"};
      static const double mm[] = {25.4, 304.8, 0, 0, 0.0254, 2.54e-5};
      Instance* base = makeUnit(d, 2);
      return conversionUnit(d, "length_unit", names[kind - 5], exponents(d, 1, 0, 0), "length_measure_with_unit",
                            "length_measure", mm[kind - 5], base);
    }
    case 21:
      return conversionUnit(d, "plane_angle_unit", "DEGREE", exponents(d, 0, 0, 0),
                            "plane_angle_measure_with_unit", "plane_angle_measure", kRadiansPerDegree, makeUnit(d, 22));
    case 22: return siUnit(d, "plane_angle_unit", nullptr, "radian");
    case 23: return siUnit(d, "solid_angle_unit", nullptr, "steradian");
    case 24: return siUnit(d, "time_unit", nullptr, "second");
    case 25:
    case 26:
      return conversionUnit(d, "time_unit", kind == 25 ? "MINUTE" : "HOUR", exponents(d, 0, 0, 1),
                            "time_measure_with_unit", "time_measure", kind == 25 ? 60.0 : 3600.0, makeUnit(d, 24));
    // No force unit subtype exists in every schema: the plain SI unit and a conversion on it.
    case 45: return siUnit(d, nullptr, nullptr, "newton");
    case 46:
      return conversionUnit(d, nullptr, "POUND-FORCE", exponents(d, 1, 1, -2), "measure_with_unit",
                            "force_measure", 4.448221615, makeUnit(d, 45));
    case 56: {
      Instance* u = d.create(entity::context_dependent_unit);
      u->set(attr::dimensions, exponents(d, 0, 0, 0));
      u->set(attr::name, "count");
      return u;
    }
    default: break;
  }
  // Areas 11 to 15 and volumes 16 to 20 run through the same five lengths in the same order. Kind
  // 19 gives (19 - 11) % 5 = 3, so lengths[3] = 5: the inch, raised to 3.
  if (kind >= 11 && kind <= 20) {
    static const int lengths[] = {2, 3, 4, 5, 6};
    bool area = kind <= 15;
    Instance* base = makeUnit(d, lengths[(kind - 11) % 5]);
    return derived(d, area ? "area_unit" : "volume_unit", base, area ? 2.0 : 3.0);
  }
  return nullptr;
}

// ---------------------------------------------------------------- measure kinds
enum class Measure { Length, Angle, SolidAngle, Ratio, Time, Mass, Area, Volume, Force, Count, Other };

// Type tests come first, so a mass or time unit gets its measure even when classify has no kind
// for it. The depth limit ends derived units whose elements lead back to themselves.
Measure measureOf(const Instance* unit, int depth = 0) {
  if (!unit || depth > 8) return Measure::Other;
  if (unit->isa(entity::length_unit)) return Measure::Length;
  if (unit->isa(entity::plane_angle_unit)) return Measure::Angle;
  if (unit->isa(entity::solid_angle_unit)) return Measure::SolidAngle;
  if (unit->isa(entity::ratio_unit)) return Measure::Ratio;
  if (unit->isa(entity::time_unit)) return Measure::Time;
  if (unit->isa(entity::mass_unit)) return Measure::Mass;
  if (unit->isa(entity::area_unit)) return Measure::Area;
  if (unit->isa(entity::volume_unit)) return Measure::Volume;
  // Reached by derived units that are neither area_unit nor volume_unit by type. One element on a
  // length with exponent exactly 2 or 3 still counts; several elements, such as metre times metre,
  // give Other.
  if (unit->isa(entity::derived_unit)) {
    const Aggregate* el = unit->agg(attr::elements);
    if (el && el->size() == 1) {
      const Instance* e = el->at(0).untyped().asRef();
      auto x = e ? e->real(attr::exponent) : std::nullopt;
      if (e && x && measureOf(e->ref(attr::unit), depth + 1) == Measure::Length) {
        if (*x == 2.0) return Measure::Area;
        if (*x == 3.0) return Measure::Volume;
      }
    }
    return Measure::Other;
  }
  // Force and count have no type test above, so they are known by their kind: build makes the
  // newton as a plain si_unit with no leaf.
  if (auto c = classify(unit)) {
    if (c->kind == 45 || c->kind == 46) return Measure::Force;
    if (c->kind == 56) return Measure::Count;
  }
  return Measure::Other;
}

struct MeasureForm {
  const char* leaf;  // measure_with_unit subtype, or nullptr for the plain one
  const char* type;  // defined type of the value
};

// A null leaf tells the makers to use the plain entity; the value type then carries the meaning
// alone.
MeasureForm formOf(Measure m) {
  switch (m) {
    case Measure::Length: return {"length_measure_with_unit", "length_measure"};
    case Measure::Angle: return {"plane_angle_measure_with_unit", "plane_angle_measure"};
    case Measure::SolidAngle: return {"solid_angle_measure_with_unit", "solid_angle_measure"};
    case Measure::Ratio: return {"ratio_measure_with_unit", "ratio_measure"};
    case Measure::Time: return {"time_measure_with_unit", "time_measure"};
    case Measure::Mass: return {"mass_measure_with_unit", "mass_measure"};
    case Measure::Area: return {nullptr, "area_measure"};
    case Measure::Volume: return {nullptr, "volume_measure"};
    case Measure::Force: return {nullptr, "force_measure"};
    case Measure::Count: return {nullptr, "count_measure"};
    case Measure::Other: break;
  }
  return {nullptr, "numeric_measure"};
}

// ---------------------------------------------------------------- classification
struct KindName {
  const char* shortName;
  const char* longName;
};

// The position in this table is the kind number, so rows cannot be reordered or inserted. siKind
// already gives out numbers from 61 up, so a row appended here would put its name on one of those.
const KindName kNames[] = {
    {"unknown", "unknown"}, {"as-is", "default"}, {"mm", "millimetre"}, {"cm", "centimetre"}, {"m", "metre"},
    {"in", "inch"}, {"ft", "foot"}, {"micrometre", "micrometre"}, {"nm", "nanometre"}, {"mil", "milliinch"},
    {"microinch", "microinch"}, {"sq mm", "square millimetre"}, {"sq cm", "square centimetre"},
    {"sq m", "square metre"}, {"sq in", "square inch"}, {"sq ft", "square foot"}, {"cu mm", "cubic millimetre"},
    {"cu cm", "cubic centimetre"}, {"cu m", "cubic metre"}, {"cu in", "cubic inch"}, {"cu ft", "cubic foot"},
    {"deg", "degree"}, {"radian", "radian"}, {"steradian", "steradian"}, {"sec", "second"}, {"min", "minute"},
    {"hour", "hour"}, {"mm/s", "mm/s"}, {"mm/min", "mm/min"}, {"cm/s", "cm/s"}, {"m/s", "m/s"},
    {"in/s", "in/s"}, {"in/min", "in/min"}, {"ft/s", "ft/s"}, {"ft/min", "ft/min"}, {"mm/rev", "mm/rev"},
    {"in/rev", "in/rev"}, {"mm/tooth", "mm/tooth"}, {"in/tooth", "in/tooth"}, {"hz", "revolution/second"},
    {"rpm", "revolution/minute"}, {"Pa", "Pa"}, {"kPa", "kPa"}, {"mPa", "megapascal"}, {"psi", "psi"},
    {"N", "N"}, {"lbf", "lbf"}, {"W", "W"}, {"kW", "kW"}, {"hp", "hp"}, {"N-m", "N-m"}, {"lb-ft", "lb-ft"},
    {"C", "celsius"}, {"K", "kelvin"}, {"F", "F"}, {"R", "R"}, {"count", "count"}, {"parameter", "parameter"},
    {"ratio", "ratio"}, {"rev", "revolution"}, {"tooth", "tooth"}};
constexpr int kNamedKinds = int(sizeof kNames / sizeof kNames[0]);  // 0..60

// Kinds of one family with their size in the family's first unit: the conversion table is
// every ordered pair, factor = size(target) / size(base).
struct Member {
  int kind;
  double size;
};
constexpr double kIn = 25.4, kFt = 304.8;
// A kind missing from these lists, such as the temperatures or the gram kinds, has no conversions:
// convert returns 0 for it.
const std::vector<std::vector<Member>>& families() {
  static const std::vector<std::vector<Member>> f = {
      {{8, 1e-6}, {7, 1e-3}, {2, 1}, {3, 10}, {4, 1000}, {10, 2.54e-5}, {9, 0.0254}, {5, kIn}, {6, kFt}},
      {{11, 1}, {12, 100}, {13, 1e6}, {14, kIn * kIn}, {15, kFt * kFt}},
      {{16, 1}, {17, 1e3}, {18, 1e9}, {19, kIn * kIn * kIn}, {20, kFt * kFt * kFt}},
      {{22, 1}, {21, kRadiansPerDegree}},
      {{24, 1}, {25, 60}, {26, 3600}},
      {{27, 1}, {28, 1.0 / 60}, {29, 10}, {30, 1000}, {31, kIn}, {32, kIn / 60}, {33, kFt}, {34, kFt / 60}},
      {{35, 1}, {36, kIn}},
      {{37, 1}, {38, kIn}},
      {{39, 1}, {40, 1.0 / 60}},
      {{41, 1}, {42, 1e3}, {43, 1e6}, {44, 6894.757}},
      {{45, 1}, {46, 4.448221615}},
      {{47, 1}, {48, 1e3}, {49, 745.6999}},
      {{50, 1}, {51, 1.355818}},
  };
  return f;
}

// Row of the table with that base whose factor is within tol (absolute when rel is false).
int convert(int base, double x, double tol, bool rel) {
  for (const auto& fam : families()) {
    const Member* b = nullptr;
    for (const Member& m : fam)
      if (m.kind == base) b = &m;
    if (!b) continue;
    for (const Member& m : fam) {
      // The base itself is skipped, so a factor of 1 finds no row here and conversionKind must
      // test for it separately.
      if (m.kind == base) continue;
      // With metre as base and x = 0.0254, the inch row gives 25.4 / 1000 = 0.0254 and kind 5 is
      // returned.
      double factor = m.size / b->size;
      if (std::fabs(factor - x) <= (rel ? tol * std::fabs(factor) : tol)) return m.kind;
    }
  }
  return 0;
}

// Returns 0 for a name and prefix pair that has no kind, for example kilo with metre. Callers take
// 0 as unclassified.
int siKind(std::string_view name, std::optional<std::string_view> prefix) {
  std::string_view p = prefix.value_or("");
  auto none = p.empty();
  if (name == "metre") {
    if (none) return 4;
    if (p == "milli") return 2;
    if (p == "centi") return 3;
    if (p == "micro") return 7;
    if (p == "nano") return 8;
    return 0;
  }
  if (name == "gram") {
    if (p == "milli") return 61;
    if (none) return 62;
    if (p == "kilo") return 63;
    if (p == "mega") return 64;
    return 0;
  }
  if (name == "newton") return none ? 45 : p == "kilo" ? 65 : 0;
  if (name == "pascal") return none ? 41 : p == "kilo" ? 42 : p == "mega" ? 43 : 0;
  if (name == "watt") return none ? 47 : p == "kilo" ? 48 : 0;
  // From here on the names are accepted bare only, so a millisecond is not mistaken for a second.
  if (!none) return 0;
  if (name == "second") return 24;
  if (name == "radian") return 22;
  if (name == "steradian") return 23;
  if (name == "hertz") return 39;
  if (name == "kelvin") return 53;
  if (name == "degree_celsius") return 52;
  // SI units with kinds but no names of their own.
  static const char* rest[] = {"ampere", "mole",  "candela", "joule", "coulomb",   "volt",  "farad", "ohm", "siemens",
                               "weber",  "tesla", "henry",   "lumen", "lux",       "becquerel", "gray", "sievert"};
  // Numbers follow the array order, from 66 for ampere to 82 for sievert, so new names belong at
  // the end.
  for (int i = 0; i < int(sizeof rest / sizeof rest[0]); ++i)
    if (name == rest[i]) return 66 + i;
  return 0;
}

bool iequal(std::string_view a, std::string_view b) { return iequals(a, b); }

int classifyKind(const Instance* u, int depth);

// A conversion on a named unit: the row of the base's family the factor names, the base itself
// for a factor of 1; a temperature by its factor of 1.8 or by its name.
int conversionKind(const Instance* u, int depth) {
  const Instance* f = u->ref(attr::conversion_factor);
  if (!f) return 0;
  auto x = f->real(attr::value_component);
  if (!x || !std::isfinite(*x)) return 0;
  const Instance* baseUnit = f->ref(attr::unit_component);
  // A base that is not a named_unit, such as a plain derived_unit, leaves the conversion
  // unclassified.
  if (!baseUnit || !baseUnit->isa(entity::named_unit)) return 0;
  // The base may itself be a conversion. A unit of 12 on an inch has base kind 5, and 304.8 / 25.4
  // = 12 makes it a foot, kind 6.
  int k = classifyKind(baseUnit, depth + 1);
  if (k == 0) return 0;
  // Temperatures belong to no family, so the name is the main evidence. The search starts at 2 to
  // pass over the "unknown" and "as-is" rows. With no match, only the factor of 1 test below can
  // still give a kind.
  if (k == 52 || k == 53) {
    if (std::fabs(*x - 1.8) <= 1e-15) return 54;
    if (auto name = u->str(attr::name))
      for (int i = 2; i < kNamedKinds; ++i)
        if (iequal(*name, kNames[i].shortName) || iequal(*name, kNames[i].longName)) return i;
  }
  // The near-exact pass runs first, so a precise factor is settled before the loose one is tried.
  // The tolerance is absolute; above 8, neighbouring doubles lie further apart than 1e-15, so it
  // amounts to equality there.
  if (int t = convert(k, *x, 1e-15, false)) return t;
  if (std::fabs(*x - 1.0) <= 1e-15) return k;
  // Accepts rounded factors within one percent. A psi written as 6894.76 pascal misses the first
  // pass but differs from 6894.757 by only 0.003, so it becomes kind 44.
  return convert(k, *x, 0.01, true);
}

// Calls conversionKind, which calls back with depth + 1 for the base unit. Zero stands for
// unclassified throughout.
int classifyKind(const Instance* u, int depth) {
  if (!u || depth > 16) return 0;  // conversions that loop stay unclassified
  int kind = 0;
  if (u->isa(entity::si_unit)) {
    auto name = u->enumName(attr::name);
    kind = name ? siKind(*name, u->enumName(attr::prefix)) : 0;
  } else if (u->isa(entity::conversion_based_unit)) {
    kind = conversionKind(u, depth);
  } else if (u->isa(entity::context_dependent_unit)) {
    if (auto name = u->str(attr::name)) {
      static const std::pair<const char*, int> names[] = {
          {"count", 56}, {"parameter", 57}, {"ratio", 58}, {"revolution", 59}, {"tooth", 60}};
      for (auto& [n, k] : names)
        if (iequal(*name, n)) kind = k;
    }
  }
  // A ratio unit the other forms do not name (a percent, a conversion on a ratio) is a ratio.
  if (kind == 0 && u->isa(entity::ratio_unit)) kind = 58;
  return kind;
}

}  // namespace

// Gives one shared instance per kind and design, so changing a returned unit changes it for
// everything that refers to it. Null comes back for a kind build does not know.
Instance* makeUnit(Design& d, int unitKind) {
  std::string key = "unit:" + std::to_string(unitKind);
  if (Instance* u = cached(d, key)) return u;
  return remember(d, key, build(d, unitKind));
}

// The value is written as given, with no conversion, so it must already be expressed in unit.
// Where the measure has its own subtype, the item is a complex instance of both types.
Instance* makeMeasureItem(Design& d, double value, Instance* unit, std::string_view name) {
  MeasureForm f = formOf(measureOf(unit));
  Instance* m = f.leaf ? d.createComplex({entity::measure_representation_item, f.leaf})
                       : d.create(entity::measure_representation_item);
  m->set(attr::name, name);
  m->setTyped(attr::value_component, f.type, value);
  m->set(attr::unit_component, unit);
  return m;
}

Instance* makeMeasureWithUnit(Design& d, double value, Instance* unit, int dimensionType) {
  Measure k = measureOf(unit);
  // dimensionType matters only when the unit itself says nothing: 5 and 17 mean an angle, other
  // values a length. A recognised unit overrides it.
  if (k == Measure::Other) k = (dimensionType == 5 || dimensionType == 17) ? Measure::Angle : Measure::Length;
  MeasureForm f = formOf(k);
  Instance* m = d.create(f.leaf ? f.leaf : "measure_with_unit");
  m->setTyped(attr::value_component, f.type, value);
  m->set(attr::unit_component, unit);
  return m;
}

std::pair<Instance*, Instance*> makeCurrentDateTime(Design& d) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Instance* date = d.create(entity::calendar_date);
  // The tm structure counts years from 1900 and months from 0, hence the additions.
  date->set(attr::year_component, local.tm_year + 1900);
  date->set(attr::month_component, local.tm_mon + 1);
  date->set(attr::day_component, local.tm_mday);
  // Seconds east of UTC. The magnitude goes into hours and minutes and the sign into sense: -12600
  // gives 3 hours, 30 minutes and "behind".
  long off = local.tm_gmtoff;
  long mag = off < 0 ? -off : off;
  Instance* zone = d.create(entity::coordinated_universal_time_offset);
  zone->set(attr::hour_offset, int(mag / 3600));
  // Left unset for whole-hour zones.
  if (mag % 3600) zone->set(attr::minute_offset, int((mag % 3600) / 60));
  zone->set(attr::sense, Value::enumeration(off > 0 ? "ahead" : off < 0 ? "behind" : "exact"));
  Instance* time = d.create(entity::local_time);
  time->set(attr::hour_component, local.tm_hour);
  time->set(attr::minute_component, local.tm_min);
  time->set(attr::second_component, double(local.tm_sec > 59 ? 59 : local.tm_sec));  // no leap second
  time->set(attr::zone, zone);
  return {date, time};
}

// Kinds from 61 up, such as the gram kinds, are returned with "unknown" for both names, so callers
// should test the kind and not the text.
std::optional<UnitClass> classify(const Instance* unit) {
  int k = classifyKind(unit, 0);
  if (k == 0) return std::nullopt;
  return UnitClass{k, shortName(k), longName(k)};
}

// The range check is needed because classification yields kinds beyond the end of kNames.
std::string_view shortName(int k) { return k >= 0 && k < kNamedKinds ? kNames[k].shortName : "unknown"; }
std::string_view longName(int k) { return k >= 0 && k < kNamedKinds ? kNames[k].longName : "unknown"; }

}  // namespace stepkit::units
