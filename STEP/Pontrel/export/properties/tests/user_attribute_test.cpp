// User-defined attribute export piece by piece: reading the neutral model's attributes into
// records, numbers with units, unit texts into STEP units, item forms, and the property graph
// with its counts.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stepkit/stepkit.h>

#include "G2SIdentificationString.h"
#include "G2SModelStore.h"
#include "G2SPropertyConverter.h"
#include "G2SPropertyKeyValue.h"
#include "G2SUdaConverter.h"
#include "G2SUnitConverter.h"
#include "gux.h"
#include "gux_builder.h"

namespace {

using Entity = stepkit::Instance*;

// One attribute on a fresh part's component; its handle.
GxHandle Attribute(int type, const char* name, const char* value, const char* kind) {
  // Every call starts from ax_clrall and builds its own part, so the size check at the end can
  // expect exactly one attribute. Any step that returns nonzero ends in a null handle, and
  // ReadUserAttribute answers null with no record.
  ax_clrall();
  GxbPart part;
  if (gxbCreateBoxPart("Block", nullptr, nullptr, &part) != 0) return nullptr;
  if (v3_CreateComponentUserAttribute(part.component, type, name, value, kind, 0) != 0) return nullptr;
  const auto list = G2SUdaGetterFromVzt3::OfComponent(part.component).GetUserAttributes();
  return list.size() == 1 ? list[0] : nullptr;
}

// The type number decides how the text is read: 0 and 5 keep it as a string, 1 reads an int32, 2 a
// double, 3 a bool, and 4 gives no record.
TEST(UserAttributeRecord, ValuesReadByType) {
  using V = G2SPropertyKeyValue::Value;
  struct Case {
    int type;
    const char* value;
    std::optional<V> expected;  // nullopt: no record
  };
  // Numbers are read from the front of the text: " 42abc" skips the blank and stops at the 'a',
  // giving 42, and "1.5e3mm" gives 1500. For type 3 only "0" is false; the empty text and even
  // "00" are true. 99999999999 is above the int32 maximum of 2147483647, so that record keeps the
  // string.
  const Case cases[] = {
      {0, "red", V(std::string("red"))},
      {5, "red", V(std::string("red"))},
      {1, " 42abc", V(std::int32_t(42))},
      {1, "-7", V(std::int32_t(-7))},
      {2, "1.5e3mm", V(1500.0)},
      {3, "0", V(false)},
      {3, "", V(true)},
      {3, "00", V(true)},
      {3, "no", V(true)},
      {4, "x", std::nullopt},
      // A value that does not read as its type keeps its text rather than ending the part.
      {1, "abc", V(std::string("abc"))},
      {1, "99999999999", V(std::string("99999999999"))},
      {2, ".", V(std::string("."))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " '" + c.value + "'");
    const auto record = ReadUserAttribute(Attribute(c.type, "Key", c.value, "Mass"));
    // This has to be an ASSERT: the checks below dereference both optionals, which is only valid
    // once they are known to agree and the empty case has been skipped.
    ASSERT_EQ(record.has_value(), c.expected.has_value());
    if (!record) continue;
    EXPECT_EQ(record->GetKey(), "Key");
    EXPECT_EQ(record->GetMeasureKind(), "Mass");
    EXPECT_EQ(record->GetValue(), *c.expected);
  }
  // The permanent id names the element: never a property, in that exact spelling only.
  EXPECT_FALSE(ReadUserAttribute(Attribute(0, "OrvPermanentId", "PID", "text")));
  EXPECT_TRUE(ReadUserAttribute(Attribute(0, "orvpermanentid", "PID", "text")));
  EXPECT_FALSE(ReadUserAttribute(nullptr));
  // A double is printed with six decimals, and false becomes "0", the same text that type 3 reads
  // back as false.
  EXPECT_EQ(G2SPropertyKeyValue("k", 1.5).GetValueString(), "1.500000");
  EXPECT_EQ(G2SPropertyKeyValue("k", std::int32_t(3)).GetValueString(), "3");
  EXPECT_EQ(G2SPropertyKeyValue("k", false).GetValueString(), "0");
}

TEST(UserAttributeRecord, NumbersWithUnits) {
  struct Case {
    const char* text;
    std::optional<std::pair<double, std::string>> expected;
  };
  // The number is taken from the front and the unit starts at the first letter, so the 3 in
  // "2.5kg/m^3" stays with the unit. An underscore between the two is dropped, as in "7_in". In
  // "1.2.3mm" the number ends before the second point, giving 1.2, and the leftover ".3" reaches
  // neither part.
  const Case cases[] = {
      {"12.5", std::nullopt},  // a bare number has no unit: no measure
      {"-3mm", std::make_pair(-3.0, std::string("mm"))},
      {"7_in", std::make_pair(7.0, std::string("in"))},
      {"1.2.3mm", std::make_pair(1.2, std::string("mm"))},
      {"2.5kg/m^3", std::make_pair(2.5, std::string("kg/m^3"))},
      {"mm3", std::nullopt},
      {"", std::nullopt},
      {".mm", std::nullopt},  // no number before the unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseNumberWithUnit(c.text), c.expected);
  }
  EXPECT_FALSE(G2SPropertyKeyValue("k", std::string("2kg")).GetNumericValue());  // no measure kind
  // An integer with a measure kind does yield a number, but its unit is the empty string.
  // GetUnit("") returns null, which fits the integer "Length" case further down that gets no
  // measure item.
  EXPECT_EQ(G2SPropertyKeyValue("k", std::int32_t(3), "Length").GetNumericValue(), std::make_pair(3.0, std::string()));
  EXPECT_FALSE(G2SPropertyKeyValue("k", true, "Length").GetNumericValue());
}

TEST(UnitText, NormalisedCodedAndParsed) {
  // Normalising works character by character: '_' becomes '/', a blank or an 'x' becomes '*', and
  // a digit after a letter gets a '^' before it. It does not look at whole words, which is why
  // "max" turns into "ma*".
  EXPECT_EQ(G2SUnitConverter::NormalizeUnitText("kg_m3"), "kg/m^3");
  EXPECT_EQ(G2SUnitConverter::NormalizeUnitText("N m"), "N*m");
  EXPECT_EQ(G2SUnitConverter::NormalizeUnitText("mm2"), "mm^2");
  EXPECT_EQ(G2SUnitConverter::NormalizeUnitText("max"), "ma*");
  EXPECT_EQ(G2SUnitConverter::GetUnitCode("mm^2"), 11);
  EXPECT_EQ(G2SUnitConverter::GetUnitCode("sec"), 24);
  // Code 0 means that the text has no code of its own. Upper-case "MM", a compound such as
  // "kg/m^3" and the empty text all get it.
  EXPECT_EQ(G2SUnitConverter::GetUnitCode("MM"), 0);
  EXPECT_EQ(G2SUnitConverter::GetUnitCode("kg/m^3"), 0);
  EXPECT_EQ(G2SUnitConverter::GetUnitCode(""), 0);
  using F = std::vector<std::pair<std::string, double>>;
  // Factors come out in the order of the text, and a division shows up as a negative exponent: in
  // "N*m/s^2" the '/' turns the 2 of s into -2.
  EXPECT_EQ(G2SUnitConverter::ParseUnitExpression("kg/m^3"), (F{{"kg", 1}, {"m", -3}}));
  EXPECT_EQ(G2SUnitConverter::ParseUnitExpression("N*m/s^2"), (F{{"N", 1}, {"m", 1}, {"s", -2}}));
  // A leading '/' divides: per second, not seconds.
  EXPECT_EQ(G2SUnitConverter::ParseUnitExpression("/s"), (F{{"s", -1}}));
  // The parser throws on a bad exponent, while GetUnit returns null for the same "s^x", so callers
  // of GetUnit see a null rather than this exception.
  EXPECT_THROW(G2SUnitConverter::ParseUnitExpression("s^x"), std::invalid_argument);
  // The canonical form ignores the order of factors but keeps their exponents, so m*kg and kg*m
  // can share one unit while "/s" and "s" stay apart.
  EXPECT_EQ(CanonicalizeUnitExpression("m*kg"), CanonicalizeUnitExpression("kg*m"));
  EXPECT_NE(CanonicalizeUnitExpression("/s"), CanonicalizeUnitExpression("s"));
}

// gtest builds a new fixture for each TEST_F, so the instance counts in one test are not affected
// by units or items made in another.
class PropertyTest : public testing::Test {
 protected:
  void SetUp() override {
    store.SetDesign(&design);
    context = design.create(stepkit::entity::representation_context);
  }
  // Declared before the store, which is given its address, so the design is destroyed after it.
  stepkit::Design design;
  G2SModelStore store;
  Entity context = nullptr;
};

TEST_F(PropertyTest, UnitsOfTexts) {
  G2SUnitConverter units(&store);
  Entity density = units.GetUnit("kg/m^3");
  ASSERT_TRUE(density && density->isa(stepkit::entity::derived_unit));
  const auto elements = density->agg(stepkit::attr::elements)->refs();
  // The size is asserted first because both elements are indexed below.
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_TRUE(elements[0]->ref(stepkit::attr::unit)->isa(stepkit::entity::mass_unit));
  // The kilogram is stated as a mass unit with the prefix kilo. Losing the prefix would state
  // grams and make the density wrong by a factor of 1000.
  EXPECT_EQ(elements[0]->ref(stepkit::attr::unit)->enumName(stepkit::attr::prefix).value_or(""), "kilo");
  EXPECT_DOUBLE_EQ(elements[0]->real(stepkit::attr::exponent).value_or(0), 1.0);
  EXPECT_TRUE(elements[1]->ref(stepkit::attr::unit)->isa(stepkit::entity::length_unit));
  EXPECT_DOUBLE_EQ(elements[1]->real(stepkit::attr::exponent).value_or(0), -3.0);
  // This compares pointers: the second request has to return the very same instance, not an equal
  // copy.
  EXPECT_EQ(units.GetUnit("kg/m^3"), density);  // once per design
  EXPECT_EQ(units.GetUnit("m*kg"), units.GetUnit("kg*m"));
  Entity pound = units.GetUnit("lbm");
  ASSERT_TRUE(pound && pound->isa(stepkit::entity::conversion_based_unit) && pound->isa(stepkit::entity::mass_unit));
  // One pound is 0.45359237 kg, and the factor sits in the value component of the measure that
  // conversion_factor refers to.
  EXPECT_DOUBLE_EQ(pound->ref(stepkit::attr::conversion_factor)->real(stepkit::attr::value_component).value_or(0),
                   0.45359237);
  // A single unit is itself, not a derived unit of one element.
  EXPECT_TRUE(units.GetUnit("kg")->isa(stepkit::entity::si_unit));
  // A factor that names no unit, or an exponent that is no number: no unit at all, rather
  // than one that states another quantity.
  EXPECT_EQ(units.GetUnit("furlong/s"), nullptr);
  EXPECT_EQ(units.GetUnit("s^x"), nullptr);
  EXPECT_EQ(units.GetUnit(""), nullptr);
}

TEST_F(PropertyTest, ItemFormsByFlag) {
  // Both converters share the store and the context, so the last flag alone accounts for the
  // different item types.
  G2SPropertyConverter plain(&store, context, false), ap214(&store, context, true);
  EXPECT_TRUE(plain.MakeBooleanItem("b", true)->isa(stepkit::entity::boolean_representation_item));
  EXPECT_TRUE(plain.MakeIntegerItem("i", 5)->isa(stepkit::entity::integer_representation_item));
  EXPECT_TRUE(plain.MakeRealItem("r", 0.5)->isa(stepkit::entity::real_representation_item));
  // With the flag set, a boolean is written as descriptive text, "TRUE". Numbers become value
  // items, and the type name of the value tells them apart: count_measure for an integer,
  // numeric_measure for a real.
  Entity b = ap214.MakeBooleanItem("b", true);
  EXPECT_TRUE(b->isa(stepkit::entity::descriptive_representation_item));
  EXPECT_EQ(b->str(stepkit::attr::description).value_or(""), "TRUE");
  Entity i = ap214.MakeIntegerItem("i", 5);
  EXPECT_TRUE(i->isa(stepkit::entity::value_representation_item));
  EXPECT_EQ(i->get(stepkit::attr::value_component)->typeName(), "count_measure");
  EXPECT_EQ(ap214.MakeRealItem("r", 0.5)->get(stepkit::attr::value_component)->typeName(), "numeric_measure");

  // An existing representation is renamed "" and given the context again.
  Entity property = nullptr, representation = design.create(stepkit::entity::representation);
  representation->set(stepkit::attr::name, "old");
  // Both arguments are passed by reference: the null property is filled in, while the
  // representation already present is reused.
  plain.CreatePropertyRepresentation(property, representation);
  ASSERT_TRUE(property);
  EXPECT_EQ(representation->str(stepkit::attr::name).value_or("?"), "");
  EXPECT_EQ(representation->ref(stepkit::attr::context_of_items), context);
  // Without a context nothing is made.
  G2SPropertyConverter none(&store, nullptr, false);
  Entity p2 = nullptr, r2 = nullptr;
  none.CreatePropertyRepresentation(p2, r2);
  EXPECT_FALSE(p2 || r2);
}

TEST_F(PropertyTest, MeasureItemsByKind) {
  G2SPropertyConverter items(&store, context, false);
  struct Case {
    const char* kind;
    G2SPropertyKeyValue::Value value;
    // The type name expected on the value component.
    const char* member;  // null: no measure item
    const char* name;
  };
  // Kinds written with a measure type of their own leave the item name empty. Density goes out as
  // positive_ratio_measure and the moment of inertia as numeric_measure, so there the lower-case
  // kind in the name says what the number means. The unit text is normalised on the way, so "4cm2"
  // is accepted just like "12mm^3".
  const Case cases[] = {
      {"Mass", std::string("2.5kg"), "mass_measure", ""},
      {"Mass", std::string("2.5_kg"), "mass_measure", ""},
      {"Volume", std::string("12mm^3"), "volume_measure", ""},
      {"Density", std::string("7850kg/m^3"), "positive_ratio_measure", "density"},
      {"Area", std::string("4cm2"), "area_measure", ""},
      {"Length", std::string("10in"), "length_measure", ""},
      {"Mass Moment Inertia", std::string("3kg*m^2"), "numeric_measure", "mass moment inertia"},
      {"mass", std::string("2.5kg"), nullptr, nullptr},      // kinds are exact
      {"Volume", std::string("12"), nullptr, nullptr},       // a bare number is no measure
      {"Length", std::int32_t(3), nullptr, nullptr},         // nor a number without unit
      {"Length", std::string("3furlong"), nullptr, nullptr}, // nor one in no known unit
      {"Length", true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Entity item = items.MakeMeasureItem(G2SPropertyKeyValue("k", c.value, c.kind));
    ASSERT_EQ(item != nullptr, c.member != nullptr);
    if (!item) continue;
    EXPECT_TRUE(item->isa(stepkit::entity::measure_representation_item));
    EXPECT_EQ(item->get(stepkit::attr::value_component)->typeName(), c.member);
    EXPECT_EQ(item->str(stepkit::attr::name).value_or("?"), c.name);
    EXPECT_TRUE(item->ref(stepkit::attr::unit_component));
  }
}

TEST_F(PropertyTest, PropertyGraphAndCounts) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  // The permanent id is not written as a property and is missing from the counts, which is why
  // four attributes give a total of three. Its value instead becomes the first part of each
  // property's identifier.
  ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "OrvPermanentId", "PID", "text", 0), 0);
  ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "Vol", "12mm^3", "Volume", 0), 0);
  ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "Note", "12", "Volume", 0), 0);
  ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 1, "N", "4", "number", 0), 0);
  // Read only after all attributes have been created. Both converters below receive its address,
  // so it has to outlive them.
  const G2SUdaGetterFromVzt3 attributes = G2SUdaGetterFromVzt3::OfComponent(part.component);
  Entity definition = design.create(stepkit::entity::product_definition);

  G2SUdaConverter converter(&store, &attributes, context, false, true);
  const G2SUdaCounts counts = converter.ConvertProductDefinition(definition, true);
  EXPECT_EQ(counts.Measure, 1);
  EXPECT_EQ(counts.Text, 1);  // "12" with a kind but no unit is written as text
  EXPECT_EQ(counts.Integer, 1);
  EXPECT_EQ(counts.Total(), 3);
  // Each of the three records gets its own instance of these four types; nothing is shared between
  // properties.
  EXPECT_EQ(design.instancesOf(stepkit::entity::property_definition).size(), 3u);
  EXPECT_EQ(design.instancesOf(stepkit::entity::general_property).size(), 3u);
  EXPECT_EQ(design.instancesOf(stepkit::entity::general_property_association).size(), 3u);
  EXPECT_EQ(design.instancesOf(stepkit::entity::id_attribute).size(), 3u);
  // One identifier per property, named by the permanent id and the attribute's name.
  std::vector<std::string> ids;
  for (Entity a : design.instancesOf(stepkit::entity::v5_uuid_attribute))
    ids.push_back(std::string(a->str(stepkit::attr::identifier).value_or("")));
  // The vectors are compared in order, so identifiers must follow the order in which the
  // attributes were created. Each is made from the id, a blank and the attribute name, and the
  // same text must always give the same string.
  EXPECT_EQ(ids, (std::vector<std::string>{MakeUuidString("PID Vol"), MakeUuidString("PID Note"),
                                           MakeUuidString("PID N")}));

  // Without a context nothing at all is written.
  stepkit::Design other;
  G2SModelStore otherStore;
  otherStore.SetDesign(&other);
  G2SUdaConverter noContext(&otherStore, &attributes, nullptr, false, true);
  EXPECT_EQ(noContext.ConvertProductDefinition(other.create(stepkit::entity::product_definition), false).Total(), 0);
  // The one instance is the product_definition created for the call itself.
  EXPECT_EQ(other.size(), 1u);
  // The grouped form: one property, an item per record named by its key.
  G2SUdaConverterImplementation group(&store, context, false, false);
  Entity grouped = group.ConvertProperties("semantic text", {G2SPropertyKeyValue("a", std::string("x")),
                                                             G2SPropertyKeyValue("b", std::int32_t(2))});
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->str(stepkit::attr::name).value_or(""), "semantic text");
  // An empty record list gives null instead of a property without items.
  EXPECT_EQ(group.ConvertProperties("semantic text", {}), nullptr);
}

}  // namespace
