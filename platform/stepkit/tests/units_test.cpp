// Units, measures and date/time records made by code, and the classification of units read.
#include <stepkit/units.h>

#include "test_util.h"

using namespace stepkit;
namespace u = stepkit::units;

namespace {

// One row of the table below: the number handed to makeUnit and what the instance it returns must
// look like. The expected partials stand in the order partialNames() gives them, since they are
// compared as one joined text.
struct UnitCase {
  int kind;
  std::vector<const char*> partials;  // expected partials (all, supertypes included)
  const char* name;                   // si name, conversion name, or "" for derived units
};

// Joins the partial names with a space after each, the last included, e.g. "length_unit named_unit
// si_unit ". The expected text has to be built the same way, trailing space and order included, or
// equal lists compare unequal.
std::string partialsOf(const Instance* i) {
  std::string s;
  for (auto p : i->partialNames()) s += std::string(p) + " ";
  return s;
}

}  // namespace

TEST(Units, EveryKindHasItsFormAndClassifiesBack) {
  const UnitCase cases[] = {
      {2, {"length_unit", "named_unit", "si_unit"}, "metre"},
      {3, {"length_unit", "named_unit", "si_unit"}, "metre"},
      {4, {"length_unit", "named_unit", "si_unit"}, "metre"},
      {5, {"conversion_based_unit", "length_unit", "named_unit"}, "INCH"},
      {6, {"conversion_based_unit", "length_unit", "named_unit"}, "FOOT"},
      {7, {"length_unit", "named_unit", "si_unit"}, "metre"},
      {11, {"area_unit"}, ""},
      {15, {"area_unit"}, ""},
      {16, {"volume_unit"}, ""},
      {20, {"volume_unit"}, ""},
      {21, {"conversion_based_unit", "named_unit", "plane_angle_unit"}, "DEGREE"},
      {22, {"named_unit", "plane_angle_unit", "si_unit"}, "radian"},
      {24, {"named_unit", "si_unit", "time_unit"}, "second"},
      {25, {"conversion_based_unit", "named_unit", "time_unit"}, "MINUTE"},
      {26, {"conversion_based_unit", "named_unit", "time_unit"}, "HOUR"},
      {45, {"si_unit"}, "newton"},
      {46, {"conversion_based_unit"}, "POUND-FORCE"},
  };
  // One design serves all rows, so later rows meet units that earlier ones made. The sharing
  // checks after the loop depend on this.
  Design d("units");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Instance* unit = u::makeUnit(d, c.kind);
    ASSERT_NE(unit, nullptr);
    std::string want;
    for (auto p : c.partials) want += std::string(p) + " ";
    EXPECT_EQ(partialsOf(unit), want);
    // Kinds 2, 3, 4 and 7 all carry the name metre, so the name alone can't tell them apart; the
    // classify check further down does.
    if (unit->isa("si_unit")) {
      EXPECT_EQ(unit->enumName("name"), c.name);
    }
    if (unit->isa("conversion_based_unit")) {
      EXPECT_EQ(unit->str("name"), c.name);
      EXPECT_NE(unit->ref("dimensions"), nullptr);
    }
    if (unit->isa("derived_unit")) {
      // An area or volume unit holds its length unit in an element with an exponent; the first
      // element is enough to tell which length and which power.
      const Instance* e = unit->agg("elements")->at(0).asRef();
      ASSERT_NE(e, nullptr);
      // Of the derived kinds in the table, 11 and 15 are squares and 16 and 20 are cubes, so 15 is
      // the dividing line.
      EXPECT_EQ(e->real("exponent"), c.kind <= 15 ? 2.0 : 3.0);
      // Squares and cubes each run through the same five lengths, starting at kind 2. Kind 15
      // gives 2 + 4 % 5 = 6, the foot; kind 16 gives 2 + 5 % 5 = 2, back to the first length.
      EXPECT_EQ(u::classify(e->ref("unit"))->kind, 2 + (c.kind - 11) % 5);
    } else {
      auto k = u::classify(unit);
      ASSERT_TRUE(k);
      EXPECT_EQ(k->kind, c.kind);
    }
    // Made once per design.
    EXPECT_EQ(u::makeUnit(d, c.kind), unit);
  }
  // A number that stands for no unit gives null, not some default unit.
  EXPECT_EQ(u::makeUnit(d, 999), nullptr);
  // Inch, foot and the squares and cubes share one SI millimetre and one set of length exponents.
  EXPECT_EQ(u::makeUnit(d, 5)->ref("conversion_factor")->ref("unit_component"), u::makeUnit(d, 2));
  EXPECT_EQ(u::makeUnit(d, 5)->ref("dimensions"), u::makeUnit(d, 6)->ref("dimensions"));
  // Six conversion units in the table need exponents, but inch and foot share one set and minute
  // and hour another, which leaves four.
  EXPECT_EQ(d.instancesOf("dimensional_exponents").size(), 4u);  // length, angle, time, force
  // A unit removed from the design is made again, not handed out dead.
  Instance* inch = u::makeUnit(d, 5);
  // From here on the old pointer is only compared as an address, never followed.
  d.remove(inch);
  Instance* again = u::makeUnit(d, 5);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, inch);
  // Looking the new unit up by its id shows that it is registered in the design, not merely
  // returned.
  EXPECT_EQ(d.byId(again->id()), again);
}

TEST(Units, WrittenUnitsReadBackAsTheSameKinds) {
  Design d("units");
  d.header().schemas = {"AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 4 1 4 }"};
  for (int k : {2, 3, 4, 5, 6, 7, 11, 14, 16, 19, 21, 22, 24, 25, 26, 45, 46}) u::makeUnit(d, k);
  CollectMessages msgs;
  WriteOptions one;
  // The searches below look for whole stretches of a record, so no line break may fall inside one.
  one.lineWidth = 0;
  std::string text = writeString(d, one, msgs);
  // The search stops at the # because the id of the conversion factor is of no interest here.
  EXPECT_NE(text.find("(CONVERSION_BASED_UNIT('INCH',#"), std::string::npos) << text;
  EXPECT_NE(text.find("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))"), std::string::npos) << text;
  // This is pi/180 with all the digits a double needs, so the factor survives the round trip
  // unchanged.
  EXPECT_NE(text.find("PLANE_ANGLE_MEASURE(0.017453292519943295)"), std::string::npos) << text;
  auto back = readBuffer(text, "back", {}, msgs);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->damaged()) << msgs.joined();
  EXPECT_TRUE(test::sameDesign(d, *back));
  // A named unit that can't be classified adds nothing here, so the list comes out short and the
  // comparison fails.
  std::vector<int> kinds;
  for (Instance* i : back->instancesOf("named_unit"))
    if (auto c = u::classify(i)) kinds.push_back(c->kind);
  // 22 comes before 21 because making the degree first makes the radian its factor is measured in.
  // Kinds 11, 14, 16 and 19 are absent because derived units are not named units.
  EXPECT_EQ(kinds, (std::vector<int>{2, 3, 4, 5, 6, 7, 22, 21, 24, 25, 26, 45, 46}));
}

TEST(Units, MeasuresTakeTheKindOfTheirUnit) {
  struct Case {
    int unitKind;
    // Handed to makeMeasureWithUnit only; makeMeasureItem has nothing but the unit to go by.
    int dimensionType;
    const char* itemPartial;  // partial beside measure_representation_item, "" for none
    const char* valueType;
  };
  const Case cases[] = {
      {2, 0, "length_measure_with_unit", "length_measure"},
      {5, 5, "length_measure_with_unit", "length_measure"},  // the unit wins over the dimension type
      {21, 0, "plane_angle_measure_with_unit", "plane_angle_measure"},
      {11, 0, "", "area_measure"},
      {19, 0, "", "volume_measure"},
      {26, 0, "time_measure_with_unit", "time_measure"},
      {45, 0, "", "force_measure"},
  };
  Design d("m");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unitKind);
    Instance* unit = u::makeUnit(d, c.unitKind);
    Instance* item = u::makeMeasureItem(d, 12.5, unit, "value");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isa("measure_representation_item"));
    // An empty string means that no partial is expected beside the item, which must then be a
    // plain instance, as for areas, volumes and forces.
    if (*c.itemPartial) {
      EXPECT_TRUE(item->isComplex() && item->isa(c.itemPartial)) << item->typeName();
    } else {
      EXPECT_FALSE(item->isComplex());
    }
    EXPECT_EQ(item->str("name"), "value");
    // The kind of measure shows in the type wrapped around the number, so it is checked even where
    // no partial names it.
    EXPECT_EQ(item->get("value_component")->typeName(), c.valueType);
    EXPECT_EQ(item->real("value_component"), 12.5);
    EXPECT_EQ(item->ref("unit_component"), unit);
    Instance* m = u::makeMeasureWithUnit(d, 2.0, unit, c.dimensionType);
    EXPECT_EQ(m->get("value_component")->typeName(), c.valueType);
    EXPECT_EQ(m->ref("unit_component"), unit);
  }
  // Without a telling unit the dimension type decides: angles for 5 and 17.
  EXPECT_TRUE(u::makeMeasureWithUnit(d, 1.0, nullptr, 17)->isExactly("plane_angle_measure_with_unit"));
  EXPECT_TRUE(u::makeMeasureWithUnit(d, 1.0, nullptr, 3)->isExactly("length_measure_with_unit"));
}

TEST(Units, CurrentDateAndTimeCarryTheZone) {
  Design d("t");
  auto [date, time] = u::makeCurrentDateTime(d);
  ASSERT_TRUE(date && time);
  EXPECT_GE(*date->integer("year_component"), 2024);
  int month = int(*date->integer("month_component"));
  EXPECT_TRUE(month >= 1 && month <= 12);
  // A second of 60, as in a leap second, is not accepted.
  EXPECT_LE(*time->real("second_component"), 59.0);
  Instance* zone = time->ref("zone");
  ASSERT_NE(zone, nullptr);
  EXPECT_TRUE(zone->isExactly("coordinated_universal_time_offset"));
  auto sense = zone->enumName("sense");
  ASSERT_TRUE(sense);
  EXPECT_TRUE(*sense == "ahead" || *sense == "behind" || *sense == "exact");
  // The direction of the offset is held in the sense, so "exact" goes with zero hours.
  if (*sense == "exact") {
    EXPECT_EQ(zone->integer("hour_offset"), 0);
  }
}

TEST(Units, ClassifiesUnitsAsRead) {
  CollectMessages msgs;
  // Each conversion unit here points to #2, the exponents of a length, even the degree and
  // Fahrenheit. Their expected kinds hold all the same, so the exponents must not decide the kind.
  auto d = test::parse(test::wrap(
                           "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
                           "#2=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                           "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
                           "#4=(CONVERSION_BASED_UNIT('INCH',#3)LENGTH_UNIT()NAMED_UNIT(#2));\n"
                           "#5=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
                           "#6=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#5);\n"
                           "#7=(CONVERSION_BASED_UNIT('DEGREE',#6)NAMED_UNIT(#2)PLANE_ANGLE_UNIT());\n"
                           "#8=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.GRAM.));\n"
                           "#9=(NAMED_UNIT(*)SI_UNIT($,.DEGREE_CELSIUS.)THERMODYNAMIC_TEMPERATURE_UNIT());\n"
                           "#10=MEASURE_WITH_UNIT(RATIO_MEASURE(1.8),#9);\n"
                           "#11=(CONVERSION_BASED_UNIT('FAHRENHEIT',#10)NAMED_UNIT(#2)"
                           "THERMODYNAMIC_TEMPERATURE_UNIT());\n"
                           "#12=CONTEXT_DEPENDENT_UNIT(#2,'Count');\n"
                           "#13=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#4);\n"
                           "#14=(CONVERSION_BASED_UNIT('SAME INCH',#13)LENGTH_UNIT()NAMED_UNIT(#2));\n"
                           "#15=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(17.),#1);\n"
                           "#16=(CONVERSION_BASED_UNIT('ODD',#15)LENGTH_UNIT()NAMED_UNIT(#2));\n"
                           "#17=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#19);\n"
                           "#18=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#18);\n"
                           "#19=(CONVERSION_BASED_UNIT('LOOP',#17)LENGTH_UNIT()NAMED_UNIT(#2));\n"
                           "#20=(NAMED_UNIT(*)SI_UNIT(.MILLI.,.GRAM.));\n"
                           "#21=(NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));\n"),
                       msgs);
  ASSERT_TRUE(d) << msgs.joined();
  struct Case {
    uint64_t id;
    int kind;  // 0: unclassified
    const char* shortName;
  };
  // #4 is an inch by its factor of 25.4 mm. #20 has no mass_unit partial and still gets a kind
  // from its prefix and name, while #21, a kilometre, gets none.
  const Case cases[] = {
      {1, 2, "mm"},   {4, 5, "in"},      {5, 22, "radian"}, {7, 21, "deg"},  // degree within 1% of pi/180
      {8, 63, "unknown"},                                                  // kilogram: a kind without names
      {9, 52, "C"},   {11, 54, "F"},     {12, 56, "count"},
      {14, 5, "in"},                                                       // factor 1 keeps its base's kind
      {16, 0, ""},                                                         // 17 mm is nothing known
      {19, 0, ""},                                                         // a conversion on itself
      {20, 61, "unknown"}, {21, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto k = u::classify(d->byId(c.id));
    if (c.kind == 0) {
      EXPECT_FALSE(k);
      continue;
    }
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kind, c.kind);
    EXPECT_EQ(k->shortName, c.shortName);
  }
  EXPECT_FALSE(u::classify(nullptr));
  // Names are looked up by number alone, without a design. 13 is the square of kind 2 + (13 - 11)
  // % 5 = 4, the metre.
  EXPECT_EQ(u::longName(13), "square metre");
  EXPECT_EQ(u::longName(5), "inch");
  // A number without a name gives the same text as kind 63 above, so "unknown" does not mean that
  // a unit was left unclassified.
  EXPECT_EQ(u::shortName(77), "unknown");
}
