// Property values and geometric validation properties: measures land in millimetre units
// whatever units the file wrote them in, the validation properties of parts and solids are
// stored as the file states them, and corpus files keep their stated values.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "S2GGeometricVP.h"
#include "S2GPropertyValue.h"
#include "S2GStepQuery.h"
#include "S2GUnit.h"
#include "import_test_support.h"
#include "test_support/report_capture.h"
#include "test_support/corpus.h"

using namespace importtest;

namespace {

// Units shared by the reader cases: #1 millimetre, #2 metre, #3 centimetre, #4 inch (from
// millimetre), #5 gram, #6 kilogram, #7 pound (from kilogram), #8 radian.
const char* kUnits =
    "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
    "#3=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));\n"
    "#4=(CONVERSION_BASED_UNIT('INCH',#9)LENGTH_UNIT()NAMED_UNIT(#10));\n"
    "#5=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT($,.GRAM.));\n"
    "#6=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.GRAM.));\n"
    "#7=(CONVERSION_BASED_UNIT('POUND',#11)MASS_UNIT()NAMED_UNIT(#12));\n"
    "#8=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
    "#9=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
    "#10=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
    "#11=MASS_MEASURE_WITH_UNIT(MASS_MEASURE(0.45359237),#6);\n"
    "#12=DIMENSIONAL_EXPONENTS(0.,1.,0.,0.,0.,0.,0.);\n";

// Picks the reader function a row is run through. The conditional chain in the test names three of
// these and sends the remainder to ReadDensityItem, so a new enumerator needs its own branch there
// or it runs as a density.
enum class Reader { Number, Mass, Density, Count };

// One reader case. Its entities are appended to kUnits in the same DATA section, so ids #1 to #12
// are taken, and the item under test has to be #100.
struct MeasureCase {
  const char* what;
  Reader reader;
  std::string entities;  // #100 is the item read
  // False means the reader must refuse the item. The expected value is then not looked at, and the
  // test checks that the output still holds its starting -1.
  bool read;
  double expected;
};

// Lengths, areas and volumes come out in mm, mm² and mm³, masses in grams and densities in grams
// per cubic millimetre. For example 2 m² is 2 x 1000² = 2.0e6, one cubic inch is 25.4³ =
// 16387.064, and 7850 kg/m³ is 7850 x 1000 g over 1e9 mm³ = 0.00785.
TEST(PropertyValueTest, MeasuresLandInNeutralUnits) {
  // An area whose unit is a bare length unit is read as that unit squared, so AREA_MEASURE(2.)
  // with the metre gives 2.0e6, the same as with a derived unit of exponent 2. A count must be
  // whole, not negative and within int32_t: 1.E12 is refused because the largest value is
  // 2147483647.
  const std::vector<MeasureCase> cases = {
      {"real item unchanged", Reader::Number, "#100=REAL_REPRESENTATION_ITEM('',2.5);\n", true, 2.5},
      {"length in inches", Reader::Number,
       "#100=MEASURE_REPRESENTATION_ITEM('',LENGTH_MEASURE(10.),#4);\n", true, 254.0},
      {"area in square metres", Reader::Number,
       "#100=MEASURE_REPRESENTATION_ITEM('',AREA_MEASURE(2.),#101);\n#101=DERIVED_UNIT((#102));\n"
       "#102=DERIVED_UNIT_ELEMENT(#2,2.);\n", true, 2.0e6},
      {"area in a named millimetre", Reader::Number,
       "#100=MEASURE_REPRESENTATION_ITEM('',AREA_MEASURE(2.),#1);\n", true, 2.0},
      {"area in a named metre", Reader::Number,
       "#100=MEASURE_REPRESENTATION_ITEM('',AREA_MEASURE(2.),#2);\n", true, 2.0e6},
      {"volume in cubic centimetres", Reader::Number,
       "#100=MEASURE_REPRESENTATION_ITEM('',VOLUME_MEASURE(2.5),#101);\n#101=DERIVED_UNIT((#102));\n"
       "#102=DERIVED_UNIT_ELEMENT(#3,3.);\n", true, 2500.0},
      {"volume in cubic inches", Reader::Number,
       "#100=MEASURE_REPRESENTATION_ITEM('',VOLUME_MEASURE(1.),#101);\n#101=DERIVED_UNIT((#102));\n"
       "#102=DERIVED_UNIT_ELEMENT(#4,3.);\n", true, 16387.064},
      {"plane angle is no length", Reader::Number,
       "#100=MEASURE_REPRESENTATION_ITEM('',PLANE_ANGLE_MEASURE(1.),#8);\n", false, 0.0},
      {"mass in grams", Reader::Mass, "#100=MEASURE_REPRESENTATION_ITEM('',MASS_MEASURE(12.5),#5);\n", true, 12.5},
      {"mass in kilograms", Reader::Mass, "#100=MEASURE_REPRESENTATION_ITEM('',MASS_MEASURE(1.5),#6);\n", true,
       1500.0},
      {"mass in pounds", Reader::Mass, "#100=MEASURE_REPRESENTATION_ITEM('',MASS_MEASURE(2.),#7);\n", true,
       907.18474},
      {"length is no mass", Reader::Mass, "#100=MEASURE_REPRESENTATION_ITEM('',LENGTH_MEASURE(2.),#1);\n", false,
       0.0},
      {"density in kg/m3", Reader::Density,
       "#100=MEASURE_REPRESENTATION_ITEM('',POSITIVE_RATIO_MEASURE(7850.),#101);\n#101=DERIVED_UNIT((#102,#103));\n"
       "#102=DERIVED_UNIT_ELEMENT(#6,1.);\n#103=DERIVED_UNIT_ELEMENT(#2,-3.);\n", true, 0.00785},
      {"density in kg/m3, elements the other way round", Reader::Density,
       "#100=MEASURE_REPRESENTATION_ITEM('',POSITIVE_RATIO_MEASURE(7850.),#101);\n#101=DERIVED_UNIT((#102,#103));\n"
       "#102=DERIVED_UNIT_ELEMENT(#2,-3.);\n#103=DERIVED_UNIT_ELEMENT(#6,1.);\n", true, 0.00785},
      {"density in g/cm3", Reader::Density,
       "#100=MEASURE_REPRESENTATION_ITEM('',POSITIVE_RATIO_MEASURE(7.85),#101);\n#101=DERIVED_UNIT((#102,#103));\n"
       "#102=DERIVED_UNIT_ELEMENT(#5,1.);\n#103=DERIVED_UNIT_ELEMENT(#3,-3.);\n", true, 0.00785},
      {"count as an integer", Reader::Count, "#100=INTEGER_REPRESENTATION_ITEM('',8);\n", true, 8.0},
      {"count as an integer written as a real", Reader::Count, "#100=INTEGER_REPRESENTATION_ITEM('',8.);\n", true,
       8.0},
      {"count measure", Reader::Count, "#100=VALUE_REPRESENTATION_ITEM('',COUNT_MEASURE(12.));\n", true, 12.0},
      {"negative count", Reader::Count, "#100=INTEGER_REPRESENTATION_ITEM('',-3);\n", false, 0.0},
      {"count with a fraction", Reader::Count, "#100=VALUE_REPRESENTATION_ITEM('',COUNT_MEASURE(2.5));\n", false,
       0.0},
      {"count past what an integer holds", Reader::Count, "#100=VALUE_REPRESENTATION_ITEM('',COUNT_MEASURE(1.E12));\n",
       false, 0.0},
      {"length is no count", Reader::Count, "#100=MEASURE_REPRESENTATION_ITEM('',LENGTH_MEASURE(2.),#1);\n", false,
       0.0},
  };
  // Each row parses a design of its own, so the rows can reuse #100 to #103 without clashing.
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto design = ParseData(std::string(kUnits) + c.entities);
    ASSERT_TRUE(design);
    const stepkit::Instance* item = design->byId(100);
    ASSERT_NE(item, nullptr);
    // Both outputs start at -1, a value that no accepted row expects. A reader that wrote
    // something before refusing would therefore show up in the last check.
    double value = -1.0;
    int32_t count = -1;
    bool read = c.reader == Reader::Number  ? ReadMeasureAsNumber(item, &value)
                : c.reader == Reader::Mass  ? ReadMassItem(item, &value)
                : c.reader == Reader::Count ? ReadCountItem(item, &count)
                                            : ReadDensityItem(item, &value);
    // ReadCountItem writes an integer, so it is widened here to share the comparisons below. A
    // refused count is still -1 and becomes -1.0, the same untouched mark as for the other
    // readers.
    if (c.reader == Reader::Count) value = count;
    EXPECT_EQ(read, c.read);
    // The tolerance scales with the expected value because the rows span many magnitudes: about
    // 0.002 for 2.0e6, but about 8e-12 for 0.00785, where a fixed 1e-9 would be much looser.
    if (c.read) EXPECT_NEAR(value, c.expected, 1e-9 * std::fabs(c.expected));
    else EXPECT_EQ(value, -1.0) << "a refused item leaves the output untouched";
  }
}

// A density in kilograms per cubic metre is a density; one in grams per cubic millimetre is not:
// the gram has a kind but no name, so its expression matches none and the value stays a bare
// number, of the kind the caller gave, with the warning that names the unit.
TEST(PropertyValueTest, DensityExpressionsByTheirUnitNames) {
  // Here the measure is read as text, so the number is not converted: 7.85 stays 7.850000 in every
  // row, and the unit decides just whether "kg/m^3" is added and the kind is set.
  struct DensityCase {
    const char* what;
    const char* elements;  // #102 mass, #103 length
    const char* text;
    // "as given" is the text the caller puts into kind before the call. Expecting it back means
    // the reader must leave kind alone when the unit expression is not recognised.
    const char* kind;
    // The pound row separates two outcomes: its expression is not recognised either, but the pound
    // has a name of its own, so no warning is due. The gram has none, and that row is warned
    // about.
    bool warned;
  };
  const DensityCase cases[] = {
      {"kilogram per cubic metre", "#102=DERIVED_UNIT_ELEMENT(#6,1.);\n#103=DERIVED_UNIT_ELEMENT(#2,-3.);\n",
       "7.850000kg/m^3", "Density", false},
      {"pound per cubic inch", "#102=DERIVED_UNIT_ELEMENT(#7,1.);\n#103=DERIVED_UNIT_ELEMENT(#4,-3.);\n",
       "7.850000", "as given", false},
      {"gram per cubic millimetre", "#102=DERIVED_UNIT_ELEMENT(#5,1.);\n#103=DERIVED_UNIT_ELEMENT(#1,-3.);\n",
       "7.850000", "as given", true},
  };
  for (const DensityCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto design = ParseData(std::string(kUnits) +
                            "#100=MEASURE_REPRESENTATION_ITEM('',POSITIVE_RATIO_MEASURE(7.85),#101);\n"
                            "#101=DERIVED_UNIT((#102,#103));\n" + c.elements);
    ASSERT_TRUE(design);
    // The capture starts after parsing, so the text searched below comes from reading the measure
    // and not from building the design.
    test_support::ReportCapture report;
    std::string text, kind = "as given";
    ASSERT_TRUE(ReadMeasureAsText(design->byId(100), &text, &kind));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(kind, c.kind);
    // The whole message is matched, numbers included, so the warning has to be about the gram
    // without prefix and not about some other unit.
    EXPECT_EQ(report.text().find("Failed to get unit name (Prefix Enum : -1, Unit Name Enum : 1)") !=
                  std::string::npos,
              c.warned)
        << report.text();
  }
}

// Every unit gets its kind: SI units by prefix and name, conversion-based units from their
// factor's unit and value (a table row exactly, the base unit for a factor of one, a row within
// one per cent, else none), temperatures, context-dependent units by name, ratio units.
TEST(PropertyValueTest, UnitsAreClassifiedByNameFactorAndContext) {
  // One unit with the kind number Classify must return, where 0 stands for no kind, and the name
  // GetNamedUnitName must give. The two are checked apart because a unit can have a kind without a
  // name (ampere, 66) or a name without a kind (kilometre).
  struct UnitCase {
    const char* what;
    std::string entities;  // #200 is the unit classified
    int kind;
    const char* name;      // its name as a named unit
    // Rows that leave this out demand that no such warning appears; it is not a "don't care".
    bool warned = false;   // "Failed to get unit name"
  };
  // Writes #200 as a conversion-based unit worth x of the unit #base. It carries no LENGTH_UNIT or
  // similar part and its exponents are all zero, so the kind has to come from the name, the factor
  // and the base unit. A foot is given as 12 of #4, the inch, and so needs two steps: 12 x 25.4 =
  // 304.8 mm.
  const auto conversion = [](const char* name, const char* measure, double x, int base) {
    char text[400];
    // 17 significant digits are enough to bring a double back unchanged, so factors such as 1.0 /
    // 60.0 reach the classifier exactly as written in the table. Names have to stay short:
    // snprintf cuts off what does not fit in the buffer, which would leave broken entities.
    std::snprintf(text, sizeof text,
                  "#200=(CONVERSION_BASED_UNIT('%s',#201)NAMED_UNIT(#202));\n#201=MEASURE_WITH_UNIT(%s(%.17g),#%d);\n"
                  "#202=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n",
                  name, measure, x, base);
    return std::string(text);
  };
  // Base units that kUnits lacks. The ids start at #20 to stay clear of its #1 to #12, and the
  // conversion rows refer to them by number, as in 20 for the second.
  const std::string extra =
      "#20=(NAMED_UNIT(*)SI_UNIT($,.SECOND.)TIME_UNIT());\n"
      "#21=(NAMED_UNIT(*)SI_UNIT($,.PASCAL.));\n"
      "#22=(NAMED_UNIT(*)SI_UNIT($,.DEGREE_CELSIUS.)THERMODYNAMIC_TEMPERATURE_UNIT());\n"
      "#23=(NAMED_UNIT(*)SI_UNIT($,.KELVIN.)THERMODYNAMIC_TEMPERATURE_UNIT());\n"
      "#24=(NAMED_UNIT(*)SI_UNIT($,.WATT.));\n"
      "#25=(NAMED_UNIT(*)SI_UNIT($,.HERTZ.));\n";
  // The conversion rows cover each way a factor can be settled. 25.4 of a millimetre is the inch,
  // 746 W is near enough to the horsepower of about 745.7 W to be taken for it, 1.0 gives the kind
  // of the base unit, and 3 mm matches nothing, so the unit keeps its own name SPAN with kind 0.
  const std::vector<UnitCase> cases = {
      {"millimetre", "#200=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n", 2, "mm"},
      {"nanometre", "#200=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.NANO.,.METRE.));\n", 8, "nm"},
      {"kilopascal", "#200=(NAMED_UNIT(*)SI_UNIT(.KILO.,.PASCAL.));\n", 42, "kPa"},
      {"kilogram", "#200=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.GRAM.));\n", 63, "kg"},
      {"ampere: a kind without name", "#200=(NAMED_UNIT(*)SI_UNIT($,.AMPERE.));\n", 66, "unknown", true},
      {"gram: a kind without name", "#200=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT($,.GRAM.));\n", 62, "unknown", true},
      {"milligram: a kind without name", "#200=(MASS_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.GRAM.));\n", 61,
       "unknown", true},
      {"kilometre: no kind, its words", "#200=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));\n", 0,
       "kilometre"},
      {"megametre: no kind, its words", "#200=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MEGA.,.METRE.));\n", 0,
       "megametre"},
      {"millisecond: no kind, its words", "#200=(NAMED_UNIT(*)SI_UNIT(.MILLI.,.SECOND.));\n", 0, "millisecond"},
      {"inch from millimetre", conversion("INCH", "LENGTH_MEASURE", 25.4, 1), 5, "in"},
      {"foot from inch", conversion("FOOT", "LENGTH_MEASURE", 12.0, 4), 6, "ft"},
      {"mil from inch", conversion("MIL", "LENGTH_MEASURE", 0.001, 4), 9, "mil"},
      {"degree from radian", conversion("DEGREE", "PLANE_ANGLE_MEASURE", 0.017453292519943295, 8), 21, "deg"},
      {"minute from second", conversion("MINUTE", "TIME_MEASURE", 60.0, 20), 25, "min"},
      {"psi from pascal", conversion("PSI", "PRESSURE_MEASURE", 6894.757, 21), 44, "psi"},
      {"horsepower from watt, within one per cent", conversion("HP", "POWER_MEASURE", 746.0, 24), 49, "hp"},
      {"rpm from hertz", conversion("RPM", "FREQUENCY_MEASURE", 1.0 / 60.0, 25), 40, "rpm"},
      {"a factor of one: the base unit", conversion("MY MM", "LENGTH_MEASURE", 1.0, 1), 2, "mm"},
      {"a factor no row has", conversion("SPAN", "LENGTH_MEASURE", 3.0, 1), 0, "SPAN"},
      {"fahrenheit from celsius", conversion("DEG F", "THERMODYNAMIC_TEMPERATURE_MEASURE", 1.8, 22), 54, "F"},
      {"rankine from kelvin, by its name", conversion("R", "THERMODYNAMIC_TEMPERATURE_MEASURE", 1.8000001, 23), 55,
       "R"},
      {"a pound: masses have no row, its name", conversion("POUND", "MASS_MEASURE", 0.45359237, 6), 0, "POUND"},
      {"a pound named as the export names it", conversion("lbm", "MASS_MEASURE", 0.45359237, 6), 0, "lbm"},
      {"a factor without value",
       "#200=(CONVERSION_BASED_UNIT('INCH',#201)NAMED_UNIT(#202));\n#201=MEASURE_WITH_UNIT($,#1);\n"
       "#202=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n",
       0, "INCH"},
      {"count", "#200=CONTEXT_DEPENDENT_UNIT(#202,'Count');\n#202=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n", 56,
       "count"},
      {"tooth", "#200=CONTEXT_DEPENDENT_UNIT(#202,'TOOTH');\n#202=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n", 60,
       "tooth"},
      {"a ratio unit", "#200=(NAMED_UNIT(*)RATIO_UNIT()SI_UNIT($,.AMPERE.));\n", 66, "unknown", true},
      {"a plain ratio unit", "#200=RATIO_UNIT(#202);\n#202=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n", 58,
       "ratio"},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto design = ParseData(std::string(kUnits) + extra + c.entities);
    ASSERT_TRUE(design);
    const stepkit::Instance* unit = design->byId(200);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(S2GUnit::Classify(unit), c.kind);
    // Classify has already run at this point, so the warning counted below can come only from
    // asking for the name.
    test_support::ReportCapture report;
    EXPECT_EQ(S2GUnit().GetNamedUnitName(unit), c.name);
    // Only the start of the message is searched, so a warning about any prefix or unit counts,
    // unlike in the density test, which wants one particular unit.
    EXPECT_EQ(report.text().find("Failed to get unit name") != std::string::npos, c.warned) << report.text();
  }
}

// A conversion chain that loops stays unclassified instead of recursing without end.
TEST(PropertyValueTest, ConversionLoopsStayUnclassified) {
  // The chain runs #200, #201, #203, #204 and back to #200. Both factors are 2, so following them
  // never reaches an SI unit, and neither step can be settled as a factor of one.
  auto design = ParseData(
      "#200=(CONVERSION_BASED_UNIT('A',#201)LENGTH_UNIT()NAMED_UNIT(#202));\n"
      "#201=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#203);\n#202=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
      "#203=(CONVERSION_BASED_UNIT('B',#204)LENGTH_UNIT()NAMED_UNIT(#202));\n"
      "#204=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#200);\n");
  ASSERT_TRUE(design);
  EXPECT_EQ(S2GUnit::Classify(design->byId(200)), 0);
  // The name survives the loop because it is the unit's own text and does not depend on where the
  // chain ends.
  EXPECT_EQ(S2GUnit().GetNamedUnitName(design->byId(200)), "A");
}

// Names of kinds, derived units in the order of their elements, and the item predicates.
TEST(PropertyValueTest, UnitNamesAndItemPredicates) {
  // The name functions must give a printable text for any number: kind 62 (the gram) and the
  // invalid -1 both give "unknown" rather than a null or an out-of-range lookup.
  EXPECT_STREQ(S2GUnit::ShortName(43), "mPa");
  EXPECT_STREQ(S2GUnit::LongName(43), "megapascal");
  EXPECT_STREQ(S2GUnit::ShortName(39), "hz");
  EXPECT_STREQ(S2GUnit::LongName(40), "revolution/minute");
  EXPECT_STREQ(S2GUnit::ShortName(62), "unknown") << "kinds above 60 have no names";
  EXPECT_STREQ(S2GUnit::ShortName(-1), "unknown");
  // The items #110 to #114 are one of each type. The integer item holds 3.9 on purpose of the
  // check below: IsIntegerItem must go by the entity's type and not by whether its value is whole.
  auto design = ParseData(std::string(kUnits) +
                          "#100=DERIVED_UNIT((#101,#102));\n#101=DERIVED_UNIT_ELEMENT(#2,-3.);\n"
                          "#102=DERIVED_UNIT_ELEMENT(#6,1.);\n"
                          "#103=DERIVED_UNIT((#104,#105));\n#104=DERIVED_UNIT_ELEMENT(#6,1.);\n"
                          "#105=DERIVED_UNIT_ELEMENT(#1,2.);\n"
                          "#110=BOOLEAN_REPRESENTATION_ITEM('',.T.);\n#111=INTEGER_REPRESENTATION_ITEM('',3.9);\n"
                          "#112=REAL_REPRESENTATION_ITEM('',2.5);\n#113=DESCRIPTIVE_REPRESENTATION_ITEM('','text');\n"
                          "#114=MEASURE_REPRESENTATION_ITEM('',LENGTH_MEASURE(10.),#4);\n");
  ASSERT_TRUE(design);
  // Unit names are joined with * in the order the file lists the elements, without sorting, and an
  // exponent of one is not written: kilogram to the power 1 and millimetre to the power 2 give
  // "kg*mm^2". A null unit gives an empty name.
  const S2GUnit names;
  EXPECT_EQ(names.GetUnitName(design->byId(100)), "m^3*kg");
  EXPECT_EQ(names.GetUnitName(design->byId(103)), "kg*mm^2");
  EXPECT_EQ(names.GetUnitName(nullptr), "");
  // Pairs a predicate with the id of the single item it may accept, so the nested loop checks all
  // 25 combinations and a predicate that is too wide fails as well as one that is too narrow.
  struct Predicate {
    bool (*test)(const stepkit::Instance*);
    int accepts;  // the one item of #110 .. #114 it accepts
  };
  const Predicate predicates[] = {{IsBooleanItem, 110}, {IsIntegerItem, 111}, {IsRealItem, 112},
                                  {IsDescriptiveItem, 113}, {IsMeasureItem, 114}};
  for (const Predicate& p : predicates)
    for (int id = 110; id <= 114; ++id) EXPECT_EQ(p.test(design->byId(id)), id == p.accepts) << id;
  for (const Predicate& p : predicates) EXPECT_FALSE(p.test(nullptr));
  std::string text, kind;
  // As text the measure keeps the unit of the file: 10 inches stay "10.000000in", while
  // ReadMeasureAsNumber turns the same measure into 254. The empty kind is filled in because a
  // length unit has one.
  ASSERT_TRUE(ReadMeasureAsText(design->byId(114), &text, &kind));
  EXPECT_EQ(text, "10.000000in");
  EXPECT_EQ(kind, "Length");
}

// A point carries no unit of its own, so the length unit has to come from the context of the
// representation that lists it. The two representations here share #100 and differ only in their
// context.
TEST(PropertyValueTest, PointsTakeTheirRepresentationUnits) {
  auto design = ParseData(std::string(kUnits) +
                          "#100=CARTESIAN_POINT('centre point',(1.,2.,3.));\n"
                          "#101=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#4,#8))"
                          "REPRESENTATION_CONTEXT('',''));\n#102=REPRESENTATION('centroid',(#100),#101);\n"
                          "#103=REPRESENTATION_CONTEXT('','');\n#104=REPRESENTATION('centroid',(#100),#103);\n"
                          "#105=CARTESIAN_POINT('',(1.,2.));\n");
  ASSERT_TRUE(design);
  // The context lists the inch and the radian, and the length unit must be the one picked. The
  // fallback 7.0 equals no unit factor in use, so a result of 7 can only mean that the fallback
  // was taken.
  EXPECT_DOUBLE_EQ(GetRepresentationLengthFactor(design->byId(102), 7.0), 25.4);
  EXPECT_DOUBLE_EQ(GetRepresentationLengthFactor(design->byId(104), 7.0), 7.0) << "no units: the fallback";
  double p[3] = {-1, -1, -1};
  // Each coordinate is multiplied by the factor given: 3 x 25.4 = 76.2.
  ASSERT_TRUE(ReadPointItem(design->byId(100), p, 25.4));
  EXPECT_DOUBLE_EQ(p[2], 76.2);
  // A point with fewer than three coordinates is refused before anything is written, so p still
  // holds 1 x 25.4 from the read before.
  EXPECT_FALSE(ReadPointItem(design->byId(105), p, 1.0)) << "two coordinates";
  EXPECT_DOUBLE_EQ(p[0], 25.4);
}

// ---- the converter on a recording target ---------------------------------------------------

struct Recorder : S2GIGeometricVPSettable {
  // The recorder stands for no model entity. What the converter does is seen through the setter
  // calls alone.
  GxHandle GetTarget() override { return nullptr; }
  // The call is recorded first and refused afterwards, because record returns true and
  // acceptVolume is tested second. A refused volume therefore still counts in calls, which
  // RefusedStoreStopsUnlessSoftened relies on.
  bool SetVolume(double v) override { return record("volume", v) && acceptVolume; }
  bool SetSurfaceArea(double a) override { return record("area", a); }
  bool SetCentroid(const double* p) override { return record("centroid", p[0], p[1], p[2]); }
  bool SetSurfaceCentroid(const double* p) override { return record("surface centroid", p[0], p[1], p[2]); }
  // Scalars are padded with zeros to three values, since the comparison and the printing of a Call
  // both read three. Expected calls have to be written the same way, as in {"volume", {1000, 0,
  // 0}}.
  bool record(const char* what, double x, double y = 0, double z = 0) {
    calls.push_back({what, {x, y, z}});
    return true;
  }
  struct Call {
    std::string what;
    std::vector<double> values;
    // The tolerance is relative to the right-hand value and at least 1e-9, so zeros can be
    // compared too. In the checks below the right-hand side is the expected call.
    bool operator==(const Call& o) const {
      if (what != o.what) return false;
      for (int i = 0; i < 3; ++i)
        if (std::fabs(values[i] - o.values[i]) > 1e-9 * std::max(1.0, std::fabs(o.values[i]))) return false;
      return true;
    }
  };
  // Kept in the order of the calls and compared as a whole, so a missing, extra, repeated or
  // reordered store fails a case.
  std::vector<Call> calls;
  bool acceptVolume = true;
};

// Lets GoogleTest print a call as readable text when two lists differ.
std::ostream& operator<<(std::ostream& os, const Recorder::Call& c) {
  return os << c.what << "(" << c.values[0] << ", " << c.values[1] << ", " << c.values[2] << ")";
}

// #50 is the entity; each property gives its name, representation name and items.
std::string Property(int id, const std::string& propertyName, const std::string& representationName,
                     const std::string& items) {
  // A property takes three ids in a row: id, id + 1 and id + 2. A second property in the same case
  // must start beyond them, which is why the callers use 80 and 90.
  const std::string n = std::to_string(id);
  return "#" + n + "=PROPERTY_DEFINITION('" + propertyName + "','',#50);\n#" + std::to_string(id + 1) +
         "=REPRESENTATION('" + representationName + "',(" + items + "),#60);\n#" + std::to_string(id + 2) +
         "=PROPERTY_DEFINITION_REPRESENTATION(#" + n + ",#" + std::to_string(id + 1) + ");\n";
}

// The context #60 is in metres while the measure units #61 and #63 are built on the millimetre.
// Points must therefore be scaled by 1000 and measures left as they are, and mixing up the two
// sources of units shows at once. It refers to #1, #2 and #8 and so must be joined to kUnits.
const char* kOwner =
    "#50=SHAPE_ASPECT('','',$,.F.);\n"
    "#60=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#2,#8))REPRESENTATION_CONTEXT('',''));\n"
    "#61=DERIVED_UNIT((#62));\n#62=DERIVED_UNIT_ELEMENT(#1,3.);\n"
    "#63=DERIVED_UNIT((#64));\n#64=DERIVED_UNIT_ELEMENT(#1,2.);\n";

struct ConvertCase {
  const char* what;
  std::string properties;
  // Handed to the converter. When true, an item that cannot be read or stored is passed over and
  // Convert still succeeds; when false, Convert returns false.
  bool avoidError;
  bool result;
  std::vector<Recorder::Call> calls;
};

// An item is recognised by its own name or, where that is empty, by the name of its
// representation. The point (1, 2, 3) in the metre context arrives as (1000, 2000, 3000), while
// the volume of 1000 mm³ beside it stays 1000.
TEST(GeometricValidationPropertyTest, ClassifiesReadsAndStoresOnce) {
  const std::string volume = "#70=MEASURE_REPRESENTATION_ITEM('volume measure',VOLUME_MEASURE(1000.),#61);\n";
  // An entity gets each value at most once: two properties stating the same volume lead to one
  // call, and of the two centroids the plain one is stored and the surface one dropped. A property
  // under another name is no error, so the result is true with no calls.
  const std::vector<ConvertCase> cases = {
      {"by item name, in a metre context the point is scaled",
       volume + "#71=CARTESIAN_POINT('centre point',(1.,2.,3.));\n" +
           Property(80, "geometric validation property", "", "#70,#71"),
       false, true, {{"volume", {1000, 0, 0}}, {"centroid", {1000, 2000, 3000}}}},
      {"by representation name, other spelling",
       "#70=MEASURE_REPRESENTATION_ITEM('',AREA_MEASURE(5.),#63);\n" +
           Property(80, "geometric_validation_property", "surface area", "#70"),
       false, true, {{"area", {5, 0, 0}}}},
      {"both spellings of one volume store it once",
       volume + Property(80, "geometric validation property", "volume", "#70") +
           Property(90, "geometric_validation_property", "volume", "#70"),
       false, true, {{"volume", {1000, 0, 0}}}},
      {"surface centroid only where no centroid",
       "#71=CARTESIAN_POINT('surface centre point',(1.,0.,0.));\n" +
           Property(80, "geometric validation property", "", "#71"),
       false, true, {{"surface centroid", {1000, 0, 0}}}},
      {"centroid wins over the surface centroid",
       "#71=CARTESIAN_POINT('surface centre point',(1.,0.,0.));\n#72=CARTESIAN_POINT('centre point',(0.,1.,0.));\n" +
           Property(80, "geometric validation property", "", "#71,#72"),
       false, true, {{"centroid", {0, 1000, 0}}}},
      {"other property names are not validation properties",
       volume + Property(80, "mass property", "volume", "#70"), false, true, {}},
      {"unreadable item with the error softened: the others are stored, it is not",
       "#70=DESCRIPTIVE_REPRESENTATION_ITEM('volume measure','big');\n"
       "#71=MEASURE_REPRESENTATION_ITEM('surface area measure',AREA_MEASURE(5.),#63);\n" +
           Property(80, "geometric validation property", "", "#70,#71"),
       true, true, {{"area", {5, 0, 0}}}},
      {"unreadable item as an error: nothing of the entity is stored",
       "#70=DESCRIPTIVE_REPRESENTATION_ITEM('volume measure','big');\n"
       "#71=MEASURE_REPRESENTATION_ITEM('surface area measure',AREA_MEASURE(5.),#63);\n" +
           Property(80, "geometric validation property", "", "#70,#71"),
       false, false, {}},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto design = ParseData(std::string(kUnits) + kOwner + c.properties);
    ASSERT_TRUE(design);
    // A fresh target for each row, since the calls add up over the life of a recorder.
    Recorder target;
    EXPECT_EQ(S2GGeometricVPConverter(c.avoidError).Convert(design->byId(50), target, 1.0), c.result);
    EXPECT_EQ(target.calls, c.calls);
  }
}

// Here both items can be read and it is the target that says no. The volume is offered first: as
// an error the refusal ends the conversion after one call, while softened it goes on to the area,
// which makes two.
TEST(GeometricValidationPropertyTest, RefusedStoreStopsUnlessSoftened) {
  auto design = ParseData(std::string(kUnits) + kOwner +
                          "#70=MEASURE_REPRESENTATION_ITEM('volume measure',VOLUME_MEASURE(1.),#61);\n"
                          "#71=MEASURE_REPRESENTATION_ITEM('surface area measure',AREA_MEASURE(5.),#63);\n" +
                          Property(80, "geometric validation property", "", "#70,#71"));
  ASSERT_TRUE(design);
  for (bool avoid : {false, true}) {
    SCOPED_TRACE(avoid ? "softened" : "error");
    Recorder target;
    target.acceptVolume = false;
    // The result follows the flag: a refused store makes Convert return false unless the error is
    // softened.
    EXPECT_EQ(S2GGeometricVPConverter(avoid).Convert(design->byId(50), target, 1.0), avoid);
    EXPECT_EQ(target.calls.size(), avoid ? 2u : 1u) << "the area is stored only when the error is softened";
  }
}

// ---- whole imports -------------------------------------------------------------------------

struct Stored {
  // Set by a stored volume alone. A part with only an area or a centroid would still read as
  // having nothing.
  bool has = false;
  double volume = 0, area = 0, centroid[3] = {0, 0, 0};
};

// Reads the first representation of each component. With several components the later values
// overwrite the earlier ones, so this suits files with a single part, like the fixtures used here.
Stored PartValues() {
  Stored s;
  for (GxHandle c : Components()) {
    int count = 0;
    GxHandle* reps = nullptr;
    // The guard holds the address of the pointer, so it can be set up before the call that fills
    // it, and it also frees the array when the loop goes on early.
    AxFreeGuard<GxHandle> guard(&reps);
    if (v3_GetComponentAllCompRep(c, &count, &reps) != 0 || count < 1 || !reps) continue;
    if (v3_GetCompRepVolume(reps[0], &s.volume) == 0) s.has = true;
    v3_GetCompRepSurfaceArea(reps[0], &s.area);
    v3_GetCompRepGravityPoint(reps[0], s.centroid);
  }
  return s;
}

// Walks the bodies of the current model as a linked list and gathers their volumes. The handles
// are copied into the result before the guard frees each body's array.
std::vector<GxHandle> AllVolumes() {
  std::vector<GxHandle> out;
  GxHandle body = nullptr;
  ax_GetModelFirstBody(ax_GetModel(), &body);
  for (; body != nullptr; body = ax_GetBodyNext(body)) {
    int count = 0;
    GxHandle* volumes = nullptr;
    AxFreeGuard<GxHandle> guard(&volumes);
    if (ax_GetAllVolume(body, &count, &volumes) == 0 && volumes) out.insert(out.end(), volumes, volumes + count);
  }
  return out;
}

class ImportValidationTest : public ImportTest {};

// The expected values are the stated ones converted to millimetres. The inch part is a box of 1 x
// 2 x 3 inches: 6 x 16387.064 = 98322.384 mm³, 22 x 645.16 = 14193.52 mm², and a centroid of (0.5,
// 1, 1.5) inches. The solid's figures differ slightly from the part's, so a value stored on the
// wrong one of the two fails.
TEST_F(ImportValidationTest, PartAndSolidValuesInTheFilesUnits) {
  struct Case {
    const char* file;
    double partVolume, partArea, partCentroid[3];
    double solidVolume, solidArea, solidCentroid[3];
  };
  const Case cases[] = {
      // part in inches, solid in centimetres
      {"vp_box_inch.stp", 98322.384, 14193.52, {12.7, 25.4, 38.1}, 98500.0, 14200.0, {12.5, 25.0, 37.5}},
      // part in metres (the volume in a named length unit), solid in millimetres, its volume
      // stated under both property names
      {"vp_box_metre.stp", 6000.0, 2200.0, {5.0, 10.0, 15.0}, 6010.0, 2205.0, {5.5, 10.0, 15.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // GoogleTest calls SetUp once for a test, not once for a row, so the loop calls it again
    // before each import.
    SetUp();
    ASSERT_EQ(Import(FixturePath(c.file)), 0);
    Stored part = PartValues();
    ASSERT_TRUE(part.has);
    EXPECT_NEAR(part.volume, c.partVolume, 1e-9 * c.partVolume);
    EXPECT_NEAR(part.area, c.partArea, 1e-9 * c.partArea);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(part.centroid[i], c.partCentroid[i], 1e-9);
    std::vector<GxHandle> volumes = AllVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    double v = 0, a = 0, p[3] = {0, 0, 0};
    int ok = 0;
    ASSERT_EQ(ax_GetVolumeVolume(volumes[0], &v), 0);
    ASSERT_EQ(ax_GetVolumeSurfaceArea(volumes[0], &a), 0);
    ASSERT_EQ(ax_GetVolumeGravityPoint(volumes[0], &ok, p), 0);
    EXPECT_NEAR(v, c.solidVolume, 1e-9 * c.solidVolume);
    EXPECT_NEAR(a, c.solidArea, 1e-9 * c.solidArea);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.solidCentroid[i], 1e-9);
  }
}

// The same file stores its part values in the test above, so an empty result here comes from the
// two options and not from the file.
TEST_F(ImportValidationTest, NothingStoredWhenTheRunDoesNotAsk) {
  options.CalcMassProperty = 0;
  options.ConvertMassProperty = false;
  ASSERT_EQ(Import(FixturePath("vp_box_inch.stp")), 0);
  EXPECT_FALSE(PartValues().has);
}

// Independent points stated for an assembly have no place in the model (only parts keep them):
// each statement is named in a warning, never dropped without a word, and the import succeeds.
TEST_F(ImportValidationTest, IndependentPointsOfAnAssemblyAreNamedInAWarning) {
  // The replacement text ends with the marker it stands in for, which puts the new entities at the
  // end of the DATA section. They hang on #103 and #14 of the base file, so a change of numbering
  // in that fixture breaks this test.
  const std::string path = FixtureVariant(
      "asm_usage_ids.stp", "ENDSEC;\nEND-ISO",
      "#200=CARTESIAN_POINT('independent points centre point',(20.,0.,0.));\n"
      "#201=INTEGER_REPRESENTATION_ITEM('number of independent points',3);\n"
      "#202=REPRESENTATION('',(#200,#201),#14);\n"
      "#203=PROPERTY_DEFINITION('geometric validation property','',#103);\n"
      "#204=PROPERTY_DEFINITION_REPRESENTATION(#203,#202);\nENDSEC;\nEND-ISO",
      "asm_independent_points.stp");
  ASSERT_FALSE(path.empty());
  test_support::ReportCapture report;
  ASSERT_EQ(Import(path), 0);
  // The count and the centre are separate statements, and each needs a warning with its own name
  // in it.
  for (const char* item : {"number of independent points", "independent points centre point"})
    EXPECT_NE(report.text().find(std::string("WARNING: Geometric validation property '") + item +
                                 "' not kept: the neutral model keeps independent points of parts only."),
              std::string::npos)
        << report.text();
}

// ---- corpus --------------------------------------------------------------------------------

// Values a file states in millimetre units for products and their shape aspects (instances'
// values are not stored yet).
struct Stated {
  std::string what;
  std::vector<double> values;
  std::string item;  // the item's name in the file
};

// A derived unit counts when its single element is built on the millimetre, whatever the exponent,
// so mm² and mm³ both pass. Units of several elements, such as a density, and conversion-based
// ones, such as the inch, do not.
bool MillimetreUnit(const stepkit::Instance* unit) {
  if (unit == nullptr) return false;
  if (unit->isa(stepkit::entity::derived_unit)) {
    const stepkit::Aggregate* elements = unit->agg(stepkit::attr::elements);
    return elements && elements->size() == 1 && elements->at(0).asRef() &&
           MillimetreUnit(elements->at(0).asRef()->ref(stepkit::attr::unit));
  }
  // A plain metre has no prefix. The empty default turns that into a mismatch instead of reading a
  // missing value.
  return unit->isa(stepkit::entity::si_unit) && unit->enumName(stepkit::attr::prefix).value_or("") == "milli" &&
         unit->enumName(stepkit::attr::name).value_or("") == "metre";
}

bool MillimetreContext(const stepkit::Instance* representation) {
  const stepkit::Instance* context = representation->ref(stepkit::attr::context_of_items);
  const stepkit::Aggregate* units = context ? context->agg(stepkit::attr::units) : nullptr;
  if (!units) return false;
  // The first length unit listed decides for the whole context; a context without one does not
  // count as millimetre.
  for (const stepkit::Instance* u : units->refs())
    if (u && u->isa(stepkit::entity::length_unit)) return MillimetreUnit(u);
  return false;
}

// Collects what the file says, straight from its entities and without the converter, so that the
// import can be held against an independent reading. Values in other units are left out because
// nothing is converted here.
std::vector<Stated> StatedValues(const stepkit::Design& design) {
  std::vector<Stated> out;
  for (const stepkit::Instance* property : design.instancesOf(stepkit::entity::property_definition)) {
    const std::string name = S2GQuery::Text(property, stepkit::attr::name);
    if (name != "geometric validation property" && name != "geometric_validation_property") continue;
    const stepkit::Instance* owner = property->ref(stepkit::attr::definition);
    if (!owner) continue;
    // A shape definition can belong to a product or to an instance in an assembly. Only those of a
    // product definition go on; the others are skipped, as their values have no stored counterpart
    // to compare with.
    if (owner->isa(stepkit::entity::product_definition_shape)) {
      const stepkit::Instance* d = owner->ref(stepkit::attr::definition);
      if (!d || !d->isa(stepkit::entity::product_definition)) continue;
    } else if (!owner->isa(stepkit::entity::shape_aspect)) {
      continue;
    }
    const stepkit::Instance* rep = GetPropertyRepresentation(property);
    if (!rep || !rep->agg(stepkit::attr::items)) continue;
    for (const stepkit::Instance* item : rep->agg(stepkit::attr::items)->refs()) {
      if (!item) continue;
      // A point is judged by the unit of its context, a measure by the unit it carries itself.
      if (item->isa(stepkit::entity::cartesian_point)) {
        if (MillimetreContext(rep))
          out.push_back(
              {"centroid", item->agg(stepkit::attr::coordinates)->reals(), S2GQuery::Text(item, stepkit::attr::name)});
      } else if (item->isa(stepkit::entity::measure_representation_item) &&
                 MillimetreUnit(item->ref(stepkit::attr::unit_component))) {
        const stepkit::Value* v = item->get(stepkit::attr::value_component);
        const std::string_view kind = v->typeName();
        // These type names double as labels: RecordedValues uses the same strings, and Matches
        // compares them literally, so both places must change together.
        if (kind == "volume_measure" || kind == "area_measure")
          out.push_back({std::string(kind), {*v->untyped().asReal()}, {}});
      } else if (S2GQuery::Text(item, stepkit::attr::name) == "number of independent points") {
        if (const std::optional<double> n = item->real(stepkit::attr::the_value))
          out.push_back({"count", {*n}, "count"});
      }
    }
  }
  return out;
}

// Reads back every value the model holds on parts, assembly trees and solids into one flat list.
// The owner is not kept, so a stated value counts as found wherever it ended up.
std::vector<Stated> RecordedValues() {
  std::vector<Stated> out;
  // each getter fills v or p only when the value is stored
  auto add = [&](const char* what, const std::function<int(double*)>& get) {
    double v[3] = {0, 0, 0};
    // A nonzero return code means nothing is stored, and the entry is left out. Otherwise a
    // missing value would enter the list as zero and could match a stated zero.
    if (get(v) == 0)
      out.push_back({what, std::string(what) == "centroid" ? std::vector<double>(v, v + 3) : std::vector<double>{v[0]},
                     {}});
  };
  for (GxHandle c : Components()) {
    int count = 0;
    GxHandle* reps = nullptr;
    AxFreeGuard<GxHandle> guard(&reps);
    if (v3_GetComponentAllCompRep(c, &count, &reps) == 0 && reps)
      for (int i = 0; i < count; ++i) {
        GxHandle r = reps[i];
        add("volume_measure", [r](double* v) { return v3_GetCompRepVolume(r, v); });
        add("area_measure", [r](double* v) { return v3_GetCompRepSurfaceArea(r, v); });
        add("centroid", [r](double* p) { return v3_GetCompRepGravityPoint(r, p); });
        // Goes under the same label as the gravity point because StatedValues calls every
        // cartesian point a centroid, whichever centre it names.
        add("centroid", [r](double* p) { return v3_GetCompRepIndependentCentre(r, p); });
        // This getter fills an int, so it is adapted to the double array that add expects. The
        // number is copied even on failure, but add then discards it because of the return code.
        add("count", [r](double* v) {
          int n = 0;
          const int rc = v3_GetCompRepIndependentPoints(r, &n);
          v[0] = n;
          return rc;
        });
      }
    if (GxHandle tree = TreeOf(c)) {
      add("volume_measure", [tree](double* v) { return v3_GetOccTreeVolume(tree, v); });
      add("area_measure", [tree](double* v) { return v3_GetOccTreeSurfaceArea(tree, v); });
      add("centroid", [tree](double* p) { return v3_GetOccTreeGravityPoint(tree, p); });
    }
  }
  for (GxHandle volume : AllVolumes()) {
    add("volume_measure", [volume](double* v) { return ax_GetVolumeVolume(volume, v); });
    add("area_measure", [volume](double* v) { return ax_GetVolumeSurfaceArea(volume, v); });
    add("centroid", [volume](double* p) {
      int ok = 0;
      return ax_GetVolumeGravityPoint(volume, &ok, p);
    });
  }
  return out;
}

// The stated value comes first, since the tolerance is taken from it: 1e-9 of its size, but not
// less than 1e-9. The sizes are compared before the values, which keeps the index within both
// lists.
bool Matches(const Stated& a, const Stated& b) {
  if (a.what != b.what || a.values.size() != b.values.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i)
    if (std::fabs(a.values[i] - b.values[i]) > 1e-9 * std::max(1.0, std::fabs(a.values[i]))) return false;
  return true;
}

TEST_F(ImportValidationTest, CorpusKeepsStatedValues) {
  std::vector<test_support::CorpusEntry> files;
  // Files that refer to external files are left out, as are those without validation properties.
  for (const test_support::CorpusEntry& e : test_support::CorpusManifest())
    if (e.Has("validation_props") && !e.Has("external_ref"))
      files.push_back(e);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << test_support::CorpusDir();
  int compared = 0;
  for (const test_support::CorpusEntry& e : files) {
    SCOPED_TRACE(e.name);
    SetUp();
    stepkit::NullMessages msgs;
    auto design = stepkit::read(e.path, {}, msgs);
    ASSERT_TRUE(design);
    // The link from a property to its representation is an entity that points at the property, so
    // it has to be followed backwards. The back references must be in place before StatedValues
    // runs.
    design->buildBackRefs();
    const std::vector<Stated> stated = StatedValues(*design);
    // The stated values are copies of text and numbers, so the design can be released before the
    // import reads the same file.
    design.reset();
    test_support::ReportCapture report;
    ASSERT_EQ(Import(e.path), 0);
    const std::string messages = report.text();
    // Each value stated for a part is kept, so none is said to be lost.
    EXPECT_EQ(messages.find("' not kept: the neutral model keeps independent points"), std::string::npos) << messages;
    const std::vector<Stated> recorded = RecordedValues();
    for (const Stated& s : stated) {
      bool found = false;
      // A recorded value is not used up by a match, so a value the file states twice is satisfied
      // by one stored copy.
      for (const Stated& r : recorded) found = found || Matches(s, r);
      EXPECT_TRUE(found) << s.what << " " << s.values[0] << " is not recorded";
      ++compared;
    }
  }
  // Written to the test's result file, where it shows how many values were really compared. A run
  // that compares none would otherwise pass unnoticed.
  RecordProperty("compared", compared);
}

}  // namespace

namespace {

class ImportMaterialTest : public ImportTest {};

// Densities are expected in grams per cubic millimetre, as in the reader tests: 7850 kg/m³ is
// 0.00785 and 2.7 g/cm³ is 0.0027.
TEST_F(ImportMaterialTest, MaterialDensityAndVolumeInTheFilesUnits) {
  struct Case {
    const char* file;
    const char* material;
    double density;  // grams per cubic millimetre
    double volume;   // cubic millimetres
  };
  const Case cases[] = {
      {"mat_kg_m3.stp", "Steel", 0.00785, 2000.0},
      // the "material name" property replaces the raw material's name; the density's unit
      // lists the volume before the mass
      {"mat_g_cm3.stp", "Aluminium", 0.0027, 2000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    // The capture has to be in place before the import, whose messages are searched below.
    test_support::ReportCapture report;
    ASSERT_EQ(Import(FixturePath(c.file)), 0);
    // The raw material, which has no shape, is the part's material and no product of its own:
    // nothing failed.
    EXPECT_EQ(report.text().find("ERROR"), std::string::npos) << report.text();
    EXPECT_EQ(Components().size(), 1u);
    GxHandle part = ComponentNamed("BLK-1");
    ASSERT_NE(part, nullptr);
    char material[300] = "";
    ASSERT_EQ(v3_GetComponentMaterial(part, sizeof material, nullptr, material), 0);
    EXPECT_STREQ(material, c.material);
    GxHandle rep = FirstOfComponent(part, v3_GetComponentAllCompRep);
    ASSERT_NE(rep, nullptr);
    double density = 0, volume = 0;
    ASSERT_EQ(v3_GetCompRepDensity(rep, &density), 0);
    // The tolerance is absolute and far below the values, which are a few thousandths; 1e-9 as
    // used for the volume would be a much coarser check here.
    EXPECT_NEAR(density, c.density, 1e-12);
    ASSERT_EQ(v3_GetCompRepVolume(rep, &volume), 0);
    EXPECT_NEAR(volume, c.volume, 1e-9);
  }
}

// The same file gives a material, a density and a volume in the test above. Each of the three has
// its own option, and all are off here.
TEST_F(ImportMaterialTest, OptionsOffStoreNothing) {
  options.XConvertMaterial = false;
  options.ConvertDensity = false;
  options.ConvertMassProperty = false;
  ASSERT_EQ(Import(FixturePath("mat_g_cm3.stp")), 0);
  GxHandle part = ComponentNamed("BLK-1");
  ASSERT_NE(part, nullptr);
  char material[300] = "";
  // The return code is left unchecked because the buffer starts out empty: what matters is that no
  // name was written into it.
  v3_GetComponentMaterial(part, sizeof material, nullptr, material);
  EXPECT_STREQ(material, "");
  GxHandle rep = FirstOfComponent(part, v3_GetComponentAllCompRep);
  double value = 0;
  // A nonzero code from the getters means that the value was not stored, which tells it apart from
  // a stored zero.
  EXPECT_NE(v3_GetCompRepDensity(rep, &value), 0);
  EXPECT_NE(v3_GetCompRepVolume(rep, &value), 0);
}

}  // namespace
