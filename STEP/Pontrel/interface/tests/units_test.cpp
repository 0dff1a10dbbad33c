// Unit factors, unit-code mappings, measures with value formats and decimal text.
#include <gtest/gtest.h>

#include <cmath>

#include "STEPUtil.h"
#include "stepkit/units.h"
#include "step_fixture.h"

namespace {

// Checks number formatting, the factors and codes of units, and measures that are written and read
// back. Some tests build their units by hand with StepBuilder, while others take them from
// stepkit::units::makeUnit or from the measure writers in STEPUtil, and pass them to the same
// readers. The readers' factors are millimetres, grams or radians per unit, whereas
// GetUnitFactorFromMillimetre goes the other way. Angle measures are given and returned in degrees
// although angle unit factors are in radians.
struct DecimalCase {
  double value;
  int integerDigits;
  int decimalDigits;
  int mode;
  int zeroDisplay;
  const char* text;
};

TEST(PontrelInterfaceUnits, FormatDecimal) {
  // integerDigits pads with zeros, 3.0 becoming 003.0, and 0 drops the integer part, so 3.25
  // becomes .25. With zeroDisplay 0 the leading zero of 0.5 and the trailing zero of 2.50 go, yet
  // 2.0 keeps both decimals, and a zero without decimals gives empty text.
  const DecimalCase cases[] = {
      {1.25, 1, 1, 1, 1, "1.3"},
      {1.25, 1, 1, 2, 1, "1.2"},
      {1.35, 1, 1, 2, 1, "1.4"},
      {1.251, 1, 1, 2, 1, "1.3"},   // more than a half goes up whatever the digit
      {1.15, 1, 1, 1, 1, "1.2"},    // 1.15 is stored as 1.1499...
      {-1.25, 1, 1, 1, 1, "-1.3"},  // both signs round alike
      {-1.24, 1, 1, 1, 1, "-1.2"},
      {0.5, 1, 2, 1, 0, ".5"},
      {0.5, 1, 2, 1, 1, "0.50"},
      {2.0, 1, 2, 1, 0, "2.00"},
      {2.5, 1, 2, 1, 0, "2.5"},
      {0.996, 1, 2, 1, 1, "1.00"},
      {12.5, 2, 0, 1, 1, "13"},
      {1.99, 1, 1, 3, 1, "1.9"},
      {3.0, 3, 1, 1, 1, "003.0"},
      {3.25, 0, 2, 1, 1, ".25"},
      {0.0, 1, 0, 1, 0, ""},
      {1.5, 1, 15, 1, 1, "1.500000000"},  // at most nine decimals
  };
  // The message leaves out zeroDisplay, so the two rows for 0.5 are told apart by their expected
  // text.
  for (const DecimalCase& c : cases)
    EXPECT_EQ(STEPUtil::FormatDecimal(c.value, c.integerDigits, c.decimalDigits, c.mode, c.zeroDisplay), c.text)
        << c.value << " a=" << c.integerDigits << " d=" << c.decimalDigits << " mode " << c.mode;
}

// Mode 0 lets the last argument choose the rounding: 105 sends halves to the even digit, while
// -100 or no argument rounds them up. 1.25 serves as input because binary holds it exactly, making
// it a true half on which the two rules differ.
TEST(PontrelInterfaceUnits, FormatDecimalDefaultModeFollowsTheSourceSystem) {
  EXPECT_EQ(STEPUtil::FormatDecimal(1.25, 1, 1, 0, 1, 105), "1.2");
  EXPECT_EQ(STEPUtil::FormatDecimal(1.25, 1, 1, 0, 1, -100), "1.3");
  EXPECT_EQ(STEPUtil::FormatDecimal(1.25, 1, 1, 0, 1), "1.3");
}

// The numbers after ok count only when ok is true; in refused rows they are fillers.
struct FormatCase {
  const char* text;
  bool ok;
  int integerDigits;
  int decimalDigits;
  int zeroDisplay;
};

// A space after the prefix means zeroDisplay 1 and two dots mean 0, with or without the S. Both
// numbers are required, so text without a point or without decimals is refused.
TEST(PontrelInterfaceUnits, ParseValueFormat) {
  const FormatCase cases[] = {
      {"NR2 2.3", true, 2, 3, 1},
      {"NR2..2.3", true, 2, 3, 0},
      {"NR2S 1.4", true, 1, 4, 1},
      {"NR2S..10.2", true, 10, 2, 0},
      {"NR2 123", false, 0, 0, 0},
      {"NR2 12.", false, 0, 0, 0},
      {"NR2 1.", false, 0, 0, 0},
      {"NR 1.2", false, 0, 0, 0},
      {"NR2 x.2", false, 0, 0, 0},
  };
  for (const FormatCase& c : cases) {
    // These starting values match no accepted row, so an output that the parser fails to set is
    // noticed.
    int a = 0, d = 0, z = -1;
    EXPECT_EQ(STEPUtil::ParseValueFormatText(c.text, &a, &d, &z), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.integerDigits) << c.text;
      EXPECT_EQ(d, c.decimalDigits) << c.text;
      EXPECT_EQ(z, c.zeroDisplay) << c.text;
    } else {
      // Refused text must still overwrite the first output with the unset mark.
      EXPECT_EQ(a, STEPUtil::kUnsetDigits) << c.text;
    }
  }
}

// GoogleTest builds a new fixture object for each test, so no test sees instances made by another.
class PontrelInterfaceUnitFactors : public ::testing::Test {
 protected:
  // Must stay declared ahead of the units below: members are initialised in declaration order, and
  // their initialisers call b.
  itest::StepBuilder b;
  stepkit::Instance* mm = b.SiUnit({"length_unit", "named_unit", "si_unit"}, "milli", "metre");
  stepkit::Instance* radian = b.SiUnit({"named_unit", "plane_angle_unit", "si_unit"}, nullptr, "radian");
};

TEST_F(PontrelInterfaceUnitFactors, SiAndConversionBasedUnits) {
  // 99 is a kind no check expects, so a reader that leaves the output alone fails.
  int kind = 99;
  EXPECT_DOUBLE_EQ(STEPUtil::GetSiUnitFactor(mm, &kind), 1.0);
  EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_LENGTH);
  auto* metre = b.SiUnit({"length_unit", "named_unit", "si_unit"}, nullptr, "metre");
  EXPECT_DOUBLE_EQ(STEPUtil::GetUnitFactor(metre, &kind), 1000.0);
  auto* kg = b.SiUnit({"mass_unit", "named_unit", "si_unit"}, "kilo", "gram");
  // Masses are counted in grams, hence 1000 for a kilogram.
  EXPECT_DOUBLE_EQ(STEPUtil::GetUnitFactor(kg, &kind), 1000.0);
  EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_MASS);
  auto* second = b.SiUnit({"named_unit", "si_unit", "time_unit"}, nullptr, "second");
  // A time unit is neither length, angle nor mass and gets the neutral factor 1.
  EXPECT_DOUBLE_EQ(STEPUtil::GetUnitFactor(second, &kind), 1.0);
  EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_NONE);

  auto* inch = b.ConversionUnit("length_unit", "INCH", "length_measure", 25.4, mm);
  EXPECT_DOUBLE_EQ(STEPUtil::GetUnitFactor(inch, &kind), 25.4);
  EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_LENGTH);
  auto* degree = b.ConversionUnit("plane_angle_unit", "DEGREE", "plane_angle_measure", 0.0174532925, radian);
  // The factor written above is a shortened decimal, and the reader must return the full double
  // for it. EXPECT_EQ is used since EXPECT_DOUBLE_EQ would accept a result a few units in the last
  // place away.
  EXPECT_EQ(STEPUtil::GetUnitFactor(degree, &kind), 0.017453292519943295);  // exactly pi/180
  EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_ANGLE);
  auto* mrad = b.SiUnit({"named_unit", "plane_angle_unit", "si_unit"}, "milli", "radian");
  // The base unit's own prefix counts too: 3.0 times 0.001 gives 0.003.
  auto* grad = b.ConversionUnit("plane_angle_unit", "GRAD", "plane_angle_measure", 3.0, mrad);
  EXPECT_DOUBLE_EQ(STEPUtil::GetUnitFactor(grad, &kind), 0.003);

  // An instance that is no unit at all gives factor 1 and no kind, not an error.
  EXPECT_DOUBLE_EQ(STEPUtil::GetNamedUnitFactor(b.Point(0, 0, 0), &kind), 1.0);
  EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_NONE);

  double length = 0, angle = 0;
  // The second in the list must affect neither result.
  STEPUtil::GetContextUnitFactors(std::vector<stepkit::Instance*>{inch, radian, second}, &length, &angle);
  EXPECT_DOUBLE_EQ(length, 25.4);
  EXPECT_DOUBLE_EQ(angle, 1.0);
  // An empty list falls back to millimetres and degrees. Both outputs still hold 25.4 and 1.0 from
  // the call before, so the defaults have to be written.
  STEPUtil::GetContextUnitFactors(std::vector<stepkit::Instance*>{}, &length, &angle);
  EXPECT_DOUBLE_EQ(length, 1.0);
  EXPECT_DOUBLE_EQ(angle, M_PI / 180);
}

TEST_F(PontrelInterfaceUnitFactors, DerivedUnits) {
  auto* cm = b.SiUnit({"length_unit", "named_unit", "si_unit"}, "centi", "metre");
  auto* element = b.design.create(stepkit::entity::derived_unit_element);
  element->set(stepkit::attr::unit, cm);
  element->set(stepkit::attr::exponent, 3.0);
  auto* volume = b.design.create(stepkit::entity::derived_unit);
  volume->newAgg(stepkit::attr::elements).push(element);
  // The factor is that of the bare length, 10 for a centimetre, and not 1000: the exponent 3 is
  // left for the caller to apply.
  EXPECT_DOUBLE_EQ(STEPUtil::GetLengthFactorOfUnitElement(element), 10.0);
  EXPECT_DOUBLE_EQ(STEPUtil::GetDerivedUnitLengthFactor(volume), 10.0);
  // A plain named unit is not a derived one, so the result is 1 and not the centimetre's 10.
  EXPECT_DOUBLE_EQ(STEPUtil::GetDerivedUnitLengthFactor(cm), 1.0);

  auto* kg = b.SiUnit({"mass_unit", "named_unit", "si_unit"}, "kilo", "gram");
  auto* massElement = b.design.create(stepkit::entity::derived_unit_element);
  massElement->set(stepkit::attr::unit, kg);
  massElement->set(stepkit::attr::exponent, 1.0);
  STEPUtil::UnitState state;
  EXPECT_DOUBLE_EQ(STEPUtil::GetMassFactorOfUnitElement(massElement, &state), 1000.0);
  EXPECT_DOUBLE_EQ(state.massFactor, 1000.0);
  // An element without mass must reset the state to 1, or the kilogram's 1000 from the previous
  // call would linger.
  EXPECT_DOUBLE_EQ(STEPUtil::GetMassFactorOfUnitElement(element, &state), 1.0);
  EXPECT_DOUBLE_EQ(state.massFactor, 1.0);
  // The state argument may be left out.
  EXPECT_DOUBLE_EQ(STEPUtil::GetMassFactorOfUnitElement(massElement), 1000.0);
}

TEST(PontrelInterfaceUnits, UnitCodes) {
  struct Case {
    int kind;
    double factor;
  };
  const double inch = 1 / 25.4, foot = 1 / 304.8;
  // Each factor tells how many of the unit make up one millimetre, or one square or cubic
  // millimetre: 12 is the square centimetre, 0.1 squared, or 0.01. Code 22 turns degrees into
  // radians, and 45 gives the neutral 1.
  const Case factors[] = {{2, 1},           {3, 0.1},           {4, 0.001},       {5, inch},
                          {6, foot},        {7, 1000},          {8, 1e6},         {11, 1},
                          {12, 0.01},       {13, 1e-6},         {14, inch * inch}, {15, foot * foot},
                          {16, 1},          {17, 1e-3},         {18, 1e-9},       {19, inch * inch * inch},
                          {21, 1},          {22, M_PI / 180},   {45, 1}};
  for (const Case& c : factors) EXPECT_DOUBLE_EQ(STEPUtil::GetUnitFactorFromMillimetre(c.kind), c.factor) << c.kind;
  // Neutral length codes differ from the STEP ones: 1, the micrometre, becomes 7, while 5, the
  // inch, stays 5. A result of 0 means there is no matching unit, as for the area of neutral unit
  // 1 below.
  EXPECT_EQ(STEPUtil::GetStepLengthUnit(1), 7);
  EXPECT_EQ(STEPUtil::GetStepLengthUnit(5), 5);
  EXPECT_EQ(STEPUtil::GetStepLengthUnit(9), 0);
  EXPECT_EQ(STEPUtil::GetStepAreaUnit(2), 11);
  EXPECT_EQ(STEPUtil::GetStepAreaUnit(6), 15);
  EXPECT_EQ(STEPUtil::GetStepAreaUnit(1), 0);
  // Dimension types 5 and 17 are angles and give the degree, code 21, instead of using the length
  // unit; type 1 passes the length unit through.
  EXPECT_EQ(STEPUtil::GetStepUnit(5, 2), 21);
  EXPECT_EQ(STEPUtil::GetStepUnit(17, 5), 21);
  EXPECT_EQ(STEPUtil::GetStepUnit(1, 5), 5);
}

TEST(PontrelInterfaceUnits, Tolerances) {
  double t[3];
  STEPUtil::UnitState state;
  STEPUtil::GetDefaultTolerances(state, t);
  EXPECT_EQ(t[0], 0.001);
  EXPECT_EQ(t[1], 1e-12);
  EXPECT_EQ(t[2], 0.0005);
  state.lengthFactor = 25.4;
  // Only the first and third values are lengths and scale: 0.001 times 25.4 is 0.0254 and 0.0005
  // times 25.4 is 0.0127. The second stays at 1e-12.
  STEPUtil::GetScaledTolerances(state, t);
  EXPECT_DOUBLE_EQ(t[0], 0.0254);
  EXPECT_DOUBLE_EQ(t[1], 1e-12);
  EXPECT_DOUBLE_EQ(t[2], 0.0127);
  // The defaults ignore the state's length factor, which is still 25.4 here.
  STEPUtil::GetDefaultTolerances(state, t);
  EXPECT_EQ(t[0], 0.001);
}

TEST_F(PontrelInterfaceUnitFactors, MeasuresWithFormatRoundTrip) {
  auto* q = b.design.create(stepkit::entity::value_format_type_qualifier);
  q->set(stepkit::attr::format_type, "NR2..2.3");
  // 25.4 mm written in inches: one inch, and read back as 25.4 mm with its format.
  stepkit::Instance* m = STEPUtil::CreateMeasureWithFormat(b.design, 25.4, 1, 5, q);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->isa(stepkit::entity::length_measure_with_unit));
  EXPECT_DOUBLE_EQ(*m->real(stepkit::attr::value_component), 1.0);
  EXPECT_EQ(STEPUtil::GetMeasureLengthUnit(m), 5);
  EXPECT_EQ(b.design.instancesOf(stepkit::entity::measure_qualification).size(), 1u);
  double stored = 0, base = 0;
  int a = 0, d = 0, z = 0;
  // The digits 2 and 3 come from the qualifier's text, and its two dots give zeroDisplay 0.
  EXPECT_TRUE(STEPUtil::GetMeasureValueAndFormat(m, &stored, &base, &a, &d, &z));
  EXPECT_DOUBLE_EQ(stored, 1.0);
  EXPECT_DOUBLE_EQ(base, 25.4);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(z, 0);

  // No qualifier: no measure_qualification; an unknown length code becomes millimetres.
  stepkit::Instance* plain = STEPUtil::CreateMeasureWithFormat(b.design, 3.0, 1, 0);
  // The count is still the 1 left by the first measure, which shows that the plain one added none.
  EXPECT_EQ(b.design.instancesOf(stepkit::entity::measure_qualification).size(), 1u);
  EXPECT_EQ(STEPUtil::GetMeasureLengthUnit(plain), 2);
  // False here means that no format was found. The digits must be reset to the unset mark, since a
  // still holds 2 from the earlier read.
  EXPECT_FALSE(STEPUtil::GetMeasureValueAndFormat(plain, &stored, &base, &a, &d, &z));
  EXPECT_EQ(a, STEPUtil::kUnsetDigits);
  // The units are shared within the design.
  EXPECT_EQ(m->ref(stepkit::attr::unit_component),
            STEPUtil::CreateMeasureWithFormat(b.design, 1.0, 1, 5)->ref(stepkit::attr::unit_component));

  // Angles are written in degrees.
  stepkit::Instance* angle = STEPUtil::CreateMeasureWithFormat(b.design, 45.0, 5, 2);
  EXPECT_TRUE(angle->isa(stepkit::entity::plane_angle_measure_with_unit));
  EXPECT_TRUE(STEPUtil::GetMeasureValueInBaseUnit(angle, &base));
  EXPECT_DOUBLE_EQ(base, 45.0);

  // The item form carries the qualifier itself.
  stepkit::Instance* item = STEPUtil::CreateMeasureItemWithFormat(b.design, 12.7, 1, 5, q);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isa(stepkit::entity::measure_representation_item));
  EXPECT_TRUE(item->isa(stepkit::entity::qualified_representation_item));
  EXPECT_EQ(STEPUtil::GetValueFormatQualifier(item), q);
  EXPECT_DOUBLE_EQ(*item->real(stepkit::attr::value_component), 0.5);
  EXPECT_EQ(STEPUtil::GetMeasureLengthUnit(nullptr), 0);
}

TEST_F(PontrelInterfaceUnitFactors, MeasureValueInBaseUnitByCategory) {
  auto* cm = b.SiUnit({"length_unit", "named_unit", "si_unit"}, "centi", "metre");
  double v = 0;
  // Two centimetres at 10 mm each make 20.
  EXPECT_TRUE(STEPUtil::GetMeasureValueInBaseUnit(b.Measure("length_measure_with_unit", "length_measure", 2.0, cm), &v));
  EXPECT_DOUBLE_EQ(v, 20.0);
  // The base unit for angle values is the degree, so pi radians read as 180.
  EXPECT_TRUE(STEPUtil::GetMeasureValueInBaseUnit(
      b.Measure("plane_angle_measure_with_unit", "plane_angle_measure", M_PI, radian), &v));
  EXPECT_DOUBLE_EQ(v, 180.0);
  auto* element = b.design.create(stepkit::entity::derived_unit_element);
  element->set(stepkit::attr::unit, cm);
  element->set(stepkit::attr::exponent, 2.0);
  auto* area = b.design.create(stepkit::entity::derived_unit);
  area->newAgg(stepkit::attr::elements).push(element);
  // Here the exponent is applied: 3 times 10 squared is 300 square millimetres.
  EXPECT_TRUE(STEPUtil::GetMeasureValueInBaseUnit(b.Measure("measure_with_unit", "area_measure", 3.0, area), &v));
  EXPECT_DOUBLE_EQ(v, 300.0);
  EXPECT_FALSE(STEPUtil::GetMeasureValueInBaseUnit(nullptr, &v));
}

// The units module's table: every unit kind the export makes is read back by the import's
// readers with the same kind and factor, so both directions agree on every unit.
TEST(PontrelInterfaceUnits, EveryMadeUnitReadsBackWithItsKindAndFactor) {
  struct Case {
    int kind;
    int factorKind;
    double factor;  // millimetres or radians per unit
  };
  const Case cases[] = {
      {2, STEPUtil::UNIT_FACTOR_LENGTH, 1.0},      {3, STEPUtil::UNIT_FACTOR_LENGTH, 10.0},
      {4, STEPUtil::UNIT_FACTOR_LENGTH, 1000.0},   {5, STEPUtil::UNIT_FACTOR_LENGTH, 25.4},
      {6, STEPUtil::UNIT_FACTOR_LENGTH, 304.8},    {7, STEPUtil::UNIT_FACTOR_LENGTH, 1e-3},
      {8, STEPUtil::UNIT_FACTOR_LENGTH, 1e-6},     {9, STEPUtil::UNIT_FACTOR_LENGTH, 0.0254},
      {10, STEPUtil::UNIT_FACTOR_LENGTH, 2.54e-5}, {21, STEPUtil::UNIT_FACTOR_ANGLE, STEPUtil::kRadiansPerDegree},
      {22, STEPUtil::UNIT_FACTOR_ANGLE, 1.0},
  };
  // One design serves all rows because units are reused per design, which the pointer comparison
  // in the loop relies on.
  stepkit::Design design("units");
  for (const Case& c : cases) {
    stepkit::Instance* unit = stepkit::units::makeUnit(design, c.kind);
    ASSERT_NE(unit, nullptr) << c.kind;
    int factorKind = 99;
    EXPECT_DOUBLE_EQ(STEPUtil::GetNamedUnitFactor(unit, &factorKind), c.factor) << c.kind;
    EXPECT_EQ(factorKind, c.factorKind) << c.kind;
    EXPECT_EQ(STEPUtil::GetUnitKind(unit), c.kind);
    EXPECT_EQ(stepkit::units::makeUnit(design, c.kind), unit) << "made once per design";
  }
  // Square and cubic units of millimetre, centimetre, metre, inch and foot.
  const double lengths[] = {1.0, 10.0, 1000.0, 25.4, 304.8};
  // Kinds 11 to 15 are squares and 16 to 20 cubes, both in the order of lengths. Kind 18 gives (18
  // - 11) % 5 = 2, the metre, and its factor is 1000 because the reader does not raise it to the
  // power.
  for (int kind = 11; kind <= 20; ++kind) {
    stepkit::Instance* unit = stepkit::units::makeUnit(design, kind);
    EXPECT_EQ(STEPUtil::GetUnitKind(unit), kind);
    EXPECT_DOUBLE_EQ(STEPUtil::GetDerivedUnitLengthFactor(unit), lengths[(kind - 11) % 5]) << kind;
  }
  EXPECT_EQ(STEPUtil::GetUnitKind(stepkit::units::makeUnit(design, 24)), 0);  // a second: no length or angle
  EXPECT_EQ(STEPUtil::GetUnitKind(nullptr), 0);
}

// Metres carry an extra 1000 because lengths count in millimetres, so a kilometre is 1e6, while
// grams and radians are their own base. The null row stands for a unit without a prefix.
TEST(PontrelInterfaceUnits, SiPrefixes) {
  const struct {
    const char* prefix;
    double factor;
  } prefixes[] = {{"exa", 1e18},   {"peta", 1e15}, {"tera", 1e12}, {"giga", 1e9},    {"mega", 1e6},
                  {"kilo", 1e3},   {"hecto", 1e2}, {"deca", 1e1},  {"deci", 1e-1},   {"centi", 1e-2},
                  {"milli", 1e-3}, {"micro", 1e-6}, {"nano", 1e-9}, {"pico", 1e-12}, {"femto", 1e-15},
                  {"atto", 1e-18}, {nullptr, 1.0}};
  itest::StepBuilder b;
  for (const auto& p : prefixes) {
    const char* name = p.prefix ? p.prefix : "(none)";
    // The three calls below share this variable, but each expects another kind, so a value left by
    // the call before cannot pass.
    int kind = 99;
    EXPECT_DOUBLE_EQ(STEPUtil::GetSiUnitFactor(b.SiUnit({"length_unit", "named_unit", "si_unit"}, p.prefix, "metre"), &kind),
                     p.factor * 1000.0)
        << name;
    EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_LENGTH) << name;
    EXPECT_DOUBLE_EQ(STEPUtil::GetSiUnitFactor(b.SiUnit({"mass_unit", "named_unit", "si_unit"}, p.prefix, "gram"), &kind),
                     p.factor)
        << name;
    EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_MASS) << name;
    EXPECT_DOUBLE_EQ(
        STEPUtil::GetSiUnitFactor(b.SiUnit({"named_unit", "plane_angle_unit", "si_unit"}, p.prefix, "radian"), &kind),
        p.factor)
        << name;
    EXPECT_EQ(kind, STEPUtil::UNIT_FACTOR_ANGLE) << name;
  }
}

// A measure written for each neutral length unit (and in degrees for angles) reads back as the
// value it was given, in the unit it was written in.
TEST(PontrelInterfaceUnits, MeasuresWrittenAndReadAgree) {
  // All rows write 12.7, in millimetres for lengths and degrees for angles. Length code 0 falls
  // back to millimetres and reads back as 2, and angle rows report length unit 0.
  const struct {
    int dimensionType;
    int lengthUnit;
    int readUnit;  // neutral length unit the reader reports
    double stored;
  } cases[] = {
      {1, 1, 1, 12700.0}, {1, 2, 2, 12.7}, {1, 3, 3, 1.27}, {1, 4, 4, 0.0127},
      {1, 5, 5, 0.5},     {1, 6, 6, 12.7 / 304.8}, {1, 0, 2, 12.7}, {5, 2, 0, 12.7}, {17, 5, 0, 12.7},
  };
  // Sharing one design lets the last check compare unit pointers, as makeUnit hands back the unit
  // the writer used.
  stepkit::Design design("measures");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dimensionType << "/" << c.lengthUnit);
    stepkit::Instance* m = STEPUtil::CreateMeasureWithFormat(design, 12.7, c.dimensionType, c.lengthUnit);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(*m->real(stepkit::attr::value_component), c.stored);
    EXPECT_EQ(STEPUtil::GetMeasureLengthUnit(m), c.readUnit);
    double base = 0.0;
    EXPECT_TRUE(STEPUtil::GetMeasureValueInBaseUnit(m, &base));
    EXPECT_DOUBLE_EQ(base, 12.7);
    // GetStepUnit gives 0 for length code 0, where the writer uses millimetres, so the expected
    // unit repeats that fallback to code 2.
    EXPECT_EQ(m->ref(stepkit::attr::unit_component),
              stepkit::units::makeUnit(design, STEPUtil::GetStepUnit(c.dimensionType, c.lengthUnit) == 0
                                                   ? 2
                                                   : STEPUtil::GetStepUnit(c.dimensionType, c.lengthUnit)));
  }
}

}  // namespace
