// Units of free unit texts: normalisation, unit-kind codes, expressions and the units made
// for them, shared within a design; every unit written must be one the schema accepts.
#include <gtest/gtest.h>

#include <string>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "G2SModelStore.h"
#include "G2SUnitConverter.h"

namespace {

using Entity = stepkit::Instance*;

TEST(G2SUnitConverterText, NormalisationAndCodes) {
  struct Case {
    const char* text;
    const char* normal;
    int code;
  };
  const Case cases[] = {
      {"kg_m3", "kg/m^3", 0}, {"N m", "N*m", 0},  {"mm2", "mm^2", 11}, {"MM", "MM", 0},
      {"max", "ma*", 0},      {"ft3", "ft^3", 20}, {"sec", "sec", 24},  {"lbf", "lbf", 46},
      {"kg/m^3", "kg/m^3", 0}, {"", "", 0},
  };
  for (const Case& c : cases) {
    const std::string normal = G2SUnitConverter::NormalizeUnitText(c.text);
    EXPECT_EQ(normal, c.normal) << c.text;
    EXPECT_EQ(G2SUnitConverter::GetUnitCode(normal), c.code) << c.text;
  }
}

TEST(G2SUnitConverterText, ExpressionsAndCanonicalForms) {
  using Factors = G2SUnitConverter::Factors;
  EXPECT_EQ(G2SUnitConverter::ParseUnitExpression("kg/m^3"), (Factors{{"kg", 1.0}, {"m", -3.0}}));
  EXPECT_EQ(G2SUnitConverter::ParseUnitExpression("N*m/s^2"), (Factors{{"N", 1.0}, {"m", 1.0}, {"s", -2.0}}));
  // Per second is the inverse of a second.
  EXPECT_EQ(G2SUnitConverter::ParseUnitExpression("/s"), (Factors{{"s", -1.0}}));
  EXPECT_EQ(G2SUnitConverter::CanonicalizeUnitExpression("/s"), "/s");
  EXPECT_EQ(G2SUnitConverter::CanonicalizeUnitExpression("m*kg"), "kg*m");
  EXPECT_EQ(G2SUnitConverter::CanonicalizeUnitExpression("s*N/m*kg"), "N*s/kg*m");
  EXPECT_THROW(G2SUnitConverter::ParseUnitExpression("s^x"), std::invalid_argument);
}

TEST(G2SUnitConverterUnits, MadeOncePerDesignAndValid) {
  stepkit::Design design("units");
  G2SModelStore store(&design);
  G2SUnitConverter units(&store);

  // A density: SI kilogram over the toolkit's metre cubed.
  Entity density = units.GetUnit("kg/m^3");
  ASSERT_TRUE(density);
  ASSERT_TRUE(density->isa("derived_unit"));
  std::vector<Entity> elements = density->agg("elements")->refs();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_TRUE(elements[0]->ref("unit")->isa("mass_unit"));
  EXPECT_EQ(elements[0]->ref("unit")->enumName("prefix").value_or(""), "kilo");
  EXPECT_DOUBLE_EQ(elements[0]->real("exponent").value_or(0), 1.0);
  EXPECT_TRUE(elements[1]->ref("unit")->isa("length_unit"));
  EXPECT_DOUBLE_EQ(elements[1]->real("exponent").value_or(0), -3.0);
  EXPECT_EQ(units.GetUnit("kg/m^3"), density);

  // One unit for one product, whatever the order of its factors.
  Entity torque = units.GetUnit("m*N");
  ASSERT_TRUE(torque);
  EXPECT_EQ(units.GetUnit("N*m"), torque);

  // The pound mass is based on the kilogram.
  Entity pound = units.GetUnit("lbm");
  ASSERT_TRUE(pound);
  EXPECT_TRUE(pound->isa("conversion_based_unit"));
  EXPECT_DOUBLE_EQ(pound->ref("conversion_factor")->real("value_component").value_or(0), 0.45359237);
  EXPECT_EQ(pound->ref("conversion_factor")->ref("unit_component")->enumName("prefix").value_or(""), "kilo");

  // A frequency is a second to the power -1; a lone factor to the power one is its unit.
  Entity frequency = units.GetUnit("/s");
  ASSERT_TRUE(frequency);
  ASSERT_TRUE(frequency->isa("derived_unit"));
  EXPECT_DOUBLE_EQ(frequency->agg("elements")->refs()[0]->real("exponent").value_or(0), -1.0);
  EXPECT_EQ(units.GetUnit("g"), units.GetUnit("g"));
  EXPECT_FALSE(units.GetUnit("g")->isa("derived_unit"));

  // Texts that name no unit give none, rather than a wrong one or an empty derived unit.
  EXPECT_EQ(units.GetUnit("furlong/s"), nullptr);
  EXPECT_EQ(units.GetUnit("lb"), nullptr);
  EXPECT_EQ(units.GetUnit("s^x"), nullptr);
  EXPECT_EQ(units.GetUnit("s^1e999"), nullptr);
  EXPECT_EQ(units.GetUnit(""), nullptr);

  // What was made passes the schema's checks.
  stepkit::CollectMessages msgs;
  EXPECT_EQ(stepkit::check(design, stepkit::SchemaId::AP242e2, msgs), 0u) << msgs.joined();
}

}  // namespace
