// Import of geometric tolerances: the rows read from small STEP texts (types, modifiers, values
// and their units and formats, zones, datum reference frames, failures), the frames of chained
// tolerances, and a fixture file whose tolerances land with every field in the annotation store.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "S2GPmiGdtConverter.h"
#include "S2GPmiToleranceRow.h"
#include "gux_ann.h"
#include "import_test_support.h"
#include "pmi_test_support.h"
#include "stepkit/stepkit.h"

using namespace importtest;
using namespace pmitest;

namespace {

using Entity = stepkit::Instance*;

// Units and shapes every snippet may use: #10 millimetre, #15 inch, #9 a three-decimal format,
// #33 the part's shape, #312 datum A, #332 datum B.
constexpr const char* kPrelude = R"(
#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
#15=(CONVERSION_BASED_UNIT('INCH',#17)LENGTH_UNIT()NAMED_UNIT(#16));
#16=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);
#17=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#10);
#9=VALUE_FORMAT_TYPE_QUALIFIER('NR2 1.3');
#33=PRODUCT_DEFINITION_SHAPE('','',$);
#312=DATUM('datum A','',#33,.F.,'A');
#332=DATUM('datum B','',#33,.F.,'B');
#300=SHAPE_ASPECT('face','',#33,.T.);
#2=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.1),#10);
)";

// Instances handed out by Named belong to the design, so the Parsed must outlive every Entity
// taken from it. The tests keep it in a local for that reason.
struct Parsed {
  std::unique_ptr<stepkit::Design> design;
  Entity Named(const std::string& name) const {
    // A tolerance whose name is unset compares as the empty string. When several share a name, the
    // first in the design's order is returned.
    for (Entity t : design->instancesOf(stepkit::entity::geometric_tolerance))
      if (t->str(stepkit::attr::name).value_or("") == name) return t;
    // Callers that go on to use the instance assert on null first, because a misspelt name in a
    // snippet ends up here.
    return nullptr;
  }
};

// Wraps the snippet in a complete exchange file behind kPrelude. Both share one DATA section, so a
// snippet must not reuse the prelude's ids (#2, #9, #10, #15 to #17, #33, #300, #312, #332); the
// snippets here take #1, #3 to #8 and #11 to #14.
Parsed Parse(const std::string& data) {
  // The first operand is made a std::string so that the chain of + joins strings; two bare
  // literals cannot be added.
  const std::string text = std::string("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n") +
                           "FILE_NAME('t','',(''),(''),'','','');\n" +
                           "FILE_SCHEMA(('AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }'));\n" +
                           "ENDSEC;\nDATA;\n" + kPrelude + data + "\nENDSEC;\nEND-ISO-10303-21;\n";
  stepkit::NullMessages messages;
  Parsed p;
  p.design = stepkit::readBuffer(text, "snippet", {}, messages);
  // Zones and tolerance relationships point at the tolerance and not the other way round, as in
  // #3=TOLERANCE_ZONE(...,(#1),#4). Starting from the tolerance they can be found only through
  // back references, so these are built before any row is read. A failed read leaves the design
  // null, which callers assert on.
  if (p.design) p.design->buildBackRefs();
  return p;
}

// The row of the tolerance named "t" of a snippet.
struct RowCase {
  // Printed through SCOPED_TRACE when a check fails, so it has to tell one case from the next.
  const char* what;
  const char* data;
  // Exact code expected from GetStpGdtSemantic: 0 for a row that was read, otherwise a number that
  // tells which measure had no value (30 magnitude, 50 maximum, 60 displacement, 70 unit size, 80
  // second unit size).
  long result;
  // Null in the failing cases, where the result code is all there is to compare.
  std::function<void(const S2GGDTRow&)> check;
};

// Table-driven: each case is parsed into a design of its own and its tolerance "t" read into one
// row. An ASSERT in the loop ends the whole test, while one inside a check lambda only leaves that
// lambda, and the loop goes on to the next case.
TEST(GdtRow, ReadsValuesZonesModifiersAndDatumReferences) {
  const RowCase cases[] = {
      {"every modifier sets its bit; tangent feature, each element and separate requirement set none",
       "#1=(FLATNESS_TOLERANCE()GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_MODIFIERS(("
       ".FREE_STATE.,.TANGENT_PLANE.,.STATISTICAL_TOLERANCE.,.COMMON_ZONE.,.CIRCLE_A.,.SEPARATE_ZONES.,"
       ".OFFSET_ZONE.,.VARIABLE_ANGLE.,.MAXIMUM_MATERIAL_REQUIREMENT.,.LEAST_MATERIAL_REQUIREMENT.,"
       ".RECIPROCITY_REQUIREMENT.,.ASSOCIATED_MINMAX_FEATURE.,.ASSOCIATED_LEAST_SQUARE_FEATURE.,"
       ".ASSOCIATED_MINIMUM_INSCRIBED_FEATURE.,.ASSOCIATED_MAXIMUM_INSCRIBED_FEATURE.,"
       ".ASSOCIATED_TANGENT_FEATURE.,.REFERENCE_MINIMAX_FEATURE_WITHOUT_CONSTRAINT.,"
       ".REFERENCE_MINIMAX_FEATURE_WITH_EXTERNAL_MATERIAL_CONSTRAINT.,"
       ".REFERENCE_MINIMAX_FEATURE_WITH_INTERNAL_MATERIAL_CONSTRAINT.,"
       ".REFERENCE_LEAST_SQUARE_FEATURE_WITHOUT_CONSTRAINT.,"
       ".REFERENCE_LEAST_SQUARE_FEATURE_WITH_EXTERNAL_MATERIAL_CONSTRAINT.,"
       ".REFERENCE_LEAST_SQUARE_FEATURE_WITH_INTERNAL_MATERIAL_CONSTRAINT.,"
       ".REFERENCE_MINIMUM_CIRCUMSCRIBED_FEATURE.,.REFERENCE_MAXIMUM_INSCRIBED_FEATURE.,.PEAK_HEIGHT.,"
       ".VALLEY_DEPTH.,.TOTAL_RANGE_DEVIATIONS.,.STANDARD_DEVIATION.,.UNITED_FEATURE.,.CONTINUOUS_FEATURES.,"
       ".PITCH_DIAMETER.,.MAJOR_DIAMETER.,.MINOR_DIAMETER.,.ANY_CROSS_SECTION.,.EACH_ELEMENT.,"
       ".SEPARATE_REQUIREMENT.)));",
       0,
       [](const S2GGDTRow& r) {
         using namespace PmiVocabulary;
         // 0x76D has eight bits set (0, 2, 3, 5, 6, 8, 9 and 10), one for each modifier from
         // FREE_STATE to VARIABLE_ANGLE. The other modifiers of the list go to the words below, to
         // the flag, or nowhere.
         EXPECT_EQ(r.Words[kModifierWord], 0x76Du);
         // Three bits for the maximum material, least material and reciprocity requirements. Bit 1
         // is least material, as the next case shows by getting 0x2 from it alone.
         EXPECT_EQ(r.Words[kConditionalWord], 0x7u);
         // Five ASSOCIATED_ modifiers are listed but four bits are expected, since the tangent
         // feature adds none.
         EXPECT_EQ(r.Words[kAssociationWord], 0xFu);
         // Eight bits: minimax and least square with three constraint variants each, then minimum
         // circumscribed and maximum inscribed.
         EXPECT_EQ(r.Words[kRefAssociationWord], 0xFFu);
         // One bit each for peak height, valley depth, total range of deviations and standard
         // deviation.
         EXPECT_EQ(r.Words[kRefAssociationParameterWord], 0xFu);
         EXPECT_EQ(r.Words[kContinuousWord], 0x3u);
         EXPECT_EQ(r.Words[kDiameterWord], 0x7u);
         EXPECT_EQ(r.Words[kSectionWord], 0x1u);
         // The separate requirement is kept as a flag of the row and not as a bit in a word; in
         // the annotation store it shows up as a line of text under the frame.
         EXPECT_TRUE(r.SeparateRequirement);
       }},
      {"the older limit condition gives the same material bits",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)MODIFIED_GEOMETRIC_TOLERANCE(.LEAST_MATERIAL_CONDITION.)"
       "POSITION_TOLERANCE());",
       0, [](const S2GGDTRow& r) { EXPECT_EQ(r.Words[PmiVocabulary::kConditionalWord], 0x2u); }},
      {"every datum reference modifier; the last material one wins; a modifier with a value is passed over",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#3))POSITION_TOLERANCE());"
       "#3=DATUM_SYSTEM('',$,#33,.F.,(#4));"
       "#4=DATUM_REFERENCE_COMPARTMENT('',$,#33,.F.,#312,(SIMPLE_DATUM_REFERENCE_MODIFIER(.MAXIMUM_MATERIAL_REQUIREMENT.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.LEAST_MATERIAL_REQUIREMENT.),SIMPLE_DATUM_REFERENCE_MODIFIER(.FREE_STATE.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.ORIENTATION.),SIMPLE_DATUM_REFERENCE_MODIFIER(.BASIC.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.PITCH_DIAMETER.),SIMPLE_DATUM_REFERENCE_MODIFIER(.MAJOR_DIAMETER.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.MINOR_DIAMETER.),SIMPLE_DATUM_REFERENCE_MODIFIER(.ANY_CROSS_SECTION.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.ANY_LONGITUDINAL_SECTION.),SIMPLE_DATUM_REFERENCE_MODIFIER(.POINT.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.LINE.),SIMPLE_DATUM_REFERENCE_MODIFIER(.PLANE.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.CONTACTING_FEATURE.),SIMPLE_DATUM_REFERENCE_MODIFIER(.DISTANCE_VARIABLE.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.TRANSLATION.),SIMPLE_DATUM_REFERENCE_MODIFIER(.DEGREE_OF_FREEDOM_CONSTRAINT_X.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.DEGREE_OF_FREEDOM_CONSTRAINT_Y.),SIMPLE_DATUM_REFERENCE_MODIFIER(.DEGREE_OF_FREEDOM_CONSTRAINT_Z.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.DEGREE_OF_FREEDOM_CONSTRAINT_U.),SIMPLE_DATUM_REFERENCE_MODIFIER(.DEGREE_OF_FREEDOM_CONSTRAINT_V.),"
       "SIMPLE_DATUM_REFERENCE_MODIFIER(.DEGREE_OF_FREEDOM_CONSTRAINT_W.),#5));"
       "#5=DATUM_REFERENCE_MODIFIER_WITH_VALUE(.CIRCULAR_OR_CYLINDRICAL.,#2);",
       0,
       [](const S2GGDTRow& r) {
         // The outer list has one entry per compartment of the datum system, the inner one the
         // references in that compartment. Both sizes are asserted because the next line indexes
         // them.
         ASSERT_EQ(r.DatumReferences.size(), 1u);
         ASSERT_EQ(r.DatumReferences[0].size(), 1u);
         const S2GRefDatum& d = r.DatumReferences[0][0];
         // Material holds one value and not a set of bits: maximum comes first in the list and
         // least second, so 2 is left. Combined as bits the two would give 3.
         EXPECT_EQ(d.Material, 2);
         // Bit 0 is FREE_STATE, which gives 0x1 alone in a later case; the second bit set here is
         // bit 11. The modifier with a value, #5, closes the list and must leave no mark in these
         // fields.
         EXPECT_EQ(d.Modifier, 0x801u);
         EXPECT_EQ(d.Diameter, 0x7u);
         EXPECT_EQ(d.Section, 0x3u);
         EXPECT_EQ(d.Situation, 0x7u);
         EXPECT_EQ(d.DatumModifier, 0x13u);
         // Six bits, one for each of the constraints X, Y, Z, U, V and W.
         EXPECT_EQ(d.Freedom, 0x3Fu);
         ASSERT_NE(d.Datum, nullptr);
         EXPECT_EQ(d.Datum->str(stepkit::attr::identification).value_or(""), "A");
       }},
      {"a common datum A-B: one reference with two children, each with its own modifiers",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#3))POSITION_TOLERANCE());"
       "#3=DATUM_SYSTEM('',$,#33,.F.,(#4));"
       "#4=DATUM_REFERENCE_COMPARTMENT('',$,#33,.F.,COMMON_DATUM_LIST((#5,#6)),$);"
       "#5=DATUM_REFERENCE_ELEMENT('',$,#33,.F.,#312,$);"
       "#6=DATUM_REFERENCE_ELEMENT('',$,#33,.F.,#332,(SIMPLE_DATUM_REFERENCE_MODIFIER(.LEAST_MATERIAL_REQUIREMENT.)));",
       0,
       [](const S2GGDTRow& r) {
         // A-B fills one compartment and so counts as one reference, although it names two datums.
         ASSERT_EQ(r.DatumReferences.size(), 1u);
         ASSERT_EQ(r.DatumReferences[0].size(), 1u);
         const S2GRefDatum& common = r.DatumReferences[0][0];
         // The parent of a common datum has no datum of its own; the datums hang on its children.
         // Code that walks references must expect a null Datum here.
         EXPECT_EQ(common.Datum, nullptr);
         ASSERT_EQ(common.Children.size(), 2u);
         EXPECT_EQ(common.Children[0].Datum->str(stepkit::attr::identification).value_or(""), "A");
         // Element #5 has $ for its modifiers, which reads as 0. The least material modifier of #6
         // must not spread to its sibling.
         EXPECT_EQ(common.Children[0].Material, 0);
         EXPECT_EQ(common.Children[1].Datum->str(stepkit::attr::identification).value_or(""), "B");
         EXPECT_EQ(common.Children[1].Material, 2);
       }},
      {"a datum without identification keeps the modifiers, not the datum; a compartment of another type "
       "stays empty in its place",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#3))POSITION_TOLERANCE());"
       "#3=DATUM_SYSTEM('',$,#33,.F.,(#4,#300,#6));"
       "#4=DATUM_REFERENCE_COMPARTMENT('',$,#33,.F.,#5,(SIMPLE_DATUM_REFERENCE_MODIFIER(.FREE_STATE.)));"
       "#5=DATUM('no id','',#33,.F.,$);"
       "#6=DATUM_REFERENCE_COMPARTMENT('',$,#33,.F.,#332,$);",
       0,
       [](const S2GGDTRow& r) {
         // The second element, #300, is a shape aspect and no compartment, yet it keeps its slot.
         // Dropping it would move B from third place to second and so change the precedence of the
         // frame.
         ASSERT_EQ(r.DatumReferences.size(), 3u);
         ASSERT_EQ(r.DatumReferences[0].size(), 1u);
         // Datum #5 has $ as identification, so there is no letter to refer to. The entry itself
         // stays, because its FREE_STATE modifier is still read.
         EXPECT_EQ(r.DatumReferences[0][0].Datum, nullptr);
         EXPECT_EQ(r.DatumReferences[0][0].Modifier, 0x1u);
         EXPECT_TRUE(r.DatumReferences[1].empty());
         ASSERT_EQ(r.DatumReferences[2].size(), 1u);
         EXPECT_EQ(r.DatumReferences[2][0].Datum->str(stepkit::attr::identification).value_or(""), "B");
       }},
      {"inches: numbers in millimetres, texts as written; a value without format shows the decimals it needs",
       "#1=(GEOMETRIC_TOLERANCE('t','',#3,#300)GEOMETRIC_TOLERANCE_WITH_MAXIMUM_TOLERANCE(#4)"
       "GEOMETRIC_TOLERANCE_WITH_MODIFIERS((.MAXIMUM_MATERIAL_REQUIREMENT.))POSITION_TOLERANCE());"
       "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.005),#15);"
       "#4=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.02),#15);",
       0,
       [](const S2GGDTRow& r) {
         EXPECT_TRUE(r.HasValue);
         // 0.005 inch times 25.4 is 0.127 mm. The factor comes out of floating-point arithmetic,
         // hence a tolerance instead of an exact comparison.
         EXPECT_NEAR(r.Value, 0.127, 1e-12);
         EXPECT_EQ(r.Decimal, 3);
         // Inch rows give 5; the millimetre frame of the fixture test further down gives 2.
         EXPECT_EQ(r.UnitSystem, 5);
         // The maximum value sets its own bit in the modifier word. The maximum material
         // requirement of the same tolerance goes to the conditional word, so this word holds
         // nothing else.
         EXPECT_EQ(r.Words[PmiVocabulary::kModifierWord], PmiVocabulary::kMaximumBit);
         EXPECT_NEAR(r.MaximumValue, 0.508, 1e-12);
         // Text and decimals follow the number as written in inches: 0.02 needs two decimals,
         // whereas the converted 0.508 would need three.
         EXPECT_EQ(r.MaximumValueText, "0.02");
         EXPECT_EQ(r.MaximumDecimal, 2);
       }},
      {"a format gives the decimals and the text: 0.050 keeps three",
       "#1=(GEOMETRIC_TOLERANCE('t','',#3,#300)POSITION_TOLERANCE()UNEQUALLY_DISPOSED_GEOMETRIC_TOLERANCE(#3));"
       "#3=(LENGTH_MEASURE_WITH_UNIT()MEASURE_REPRESENTATION_ITEM()MEASURE_WITH_UNIT(LENGTH_MEASURE(0.05),#10)"
       "QUALIFIED_REPRESENTATION_ITEM((#9))REPRESENTATION_ITEM(''));",
       0,
       [](const S2GGDTRow& r) {
         // The format 'NR2 1.3' asks for three digits after the point. Without it 0.05 would give
         // two.
         EXPECT_EQ(r.Decimal, 3);
         EXPECT_EQ(r.Disposition, 1);
         // Measure #3 serves as both the magnitude and the displacement, so its format must take
         // effect in both places.
         EXPECT_DOUBLE_EQ(r.UnequalValue, 0.05);
         EXPECT_EQ(r.UnequalValueText, "0.050");
         EXPECT_EQ(r.UnequalDecimal, 3);
       }},
      {"only the first of two zones is read; a projection without format shows two decimals",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)POSITION_TOLERANCE());"
       "#3=TOLERANCE_ZONE('','',#33,.F.,(#1),#4);#4=TOLERANCE_ZONE_FORM('spherical');"
       "#5=TOLERANCE_ZONE('','',#33,.F.,(#1),#6);#6=TOLERANCE_ZONE_FORM('cylindrical or circular');"
       "#7=PROJECTED_ZONE_DEFINITION(#3,(),#300,#8);#8=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(12.),#10);",
       0,
       [](const S2GGDTRow& r) {
         // The prefix comes from the spherical zone #3. The cylindrical zone #5 also names this
         // tolerance but comes second and is left out. The projection is found because its
         // definition refers to #3.
         EXPECT_EQ(r.ZonePrefix, 38);
         EXPECT_TRUE(r.Projected);
         EXPECT_EQ(r.Words[PmiVocabulary::kModifierWord], PmiVocabulary::kProjectedBit);
         EXPECT_DOUBLE_EQ(r.ProjectedValue, 12.0);
         // A projected length without format gets two decimals even when it needs none: 12.
         // becomes "12.00". The maximum value in the inch case differs, as it shows just the
         // decimals it needs.
         EXPECT_EQ(r.ProjectedValueText, "12.00");
         EXPECT_EQ(r.ProjectedDecimal, 2);
       }},
      {"a unit basis over a rectangle keeps both sizes and its area type",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_DEFINED_AREA_UNIT(.RECTANGULAR.,#4)"
       "GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#3)STRAIGHTNESS_TOLERANCE());"
       "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#15);#4=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(20.),#10);",
       0,
       [](const S2GGDTRow& r) {
         EXPECT_TRUE(r.RestrictedZone);
         // Each size is converted by its own unit: the first is 1 inch, thus 25.4 mm, while the
         // second is already 20 mm.
         EXPECT_DOUBLE_EQ(r.UnitSize, 25.4);
         EXPECT_TRUE(r.HasSecondUnitSize);
         EXPECT_DOUBLE_EQ(r.SecondUnitSize, 20.0);
         EXPECT_EQ(r.AreaType, 4);
       }},
      {"all around and all over",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#3)SURFACE_PROFILE_TOLERANCE());#3=ALL_AROUND_SHAPE_ASPECT('','',#33,.F.);",
       0, [](const S2GGDTRow& r) { EXPECT_EQ(r.ZoneScope, 1); }},
      {"all over", "#1=(GEOMETRIC_TOLERANCE('t','',#2,#33)SURFACE_PROFILE_TOLERANCE());", 0,
       [](const S2GGDTRow& r) { EXPECT_EQ(r.ZoneScope, 2); }},
      {"a tolerance without magnitude still gives its type and datums",
       "#1=(GEOMETRIC_TOLERANCE('t','',$,#300)GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#3))PARALLELISM_TOLERANCE());"
       "#3=DATUM_SYSTEM('',$,#33,.F.,(#4));#4=DATUM_REFERENCE_COMPARTMENT('',$,#33,.F.,#312,$);",
       0,
       [](const S2GGDTRow& r) {
         // A magnitude of $ counts as absent and the row still reads with result 0. The next case
         // differs: there the measure exists but holds no value, and reading stops with 30.
         EXPECT_FALSE(r.HasValue);
         EXPECT_EQ(r.GdtType, 9);
         EXPECT_EQ(r.DatumReferences.size(), 1u);
       }},
      {"magnitude without value", "#1=(GEOMETRIC_TOLERANCE('t','',#3,#300)FLATNESS_TOLERANCE());"
       "#3=LENGTH_MEASURE_WITH_UNIT($,#10);", 30, nullptr},
      {"maximum without value",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_MAXIMUM_TOLERANCE(#3)"
       "GEOMETRIC_TOLERANCE_WITH_MODIFIERS((.MAXIMUM_MATERIAL_REQUIREMENT.))POSITION_TOLERANCE());"
       "#3=LENGTH_MEASURE_WITH_UNIT($,#10);", 50, nullptr},
      {"displacement without value",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)SURFACE_PROFILE_TOLERANCE()UNEQUALLY_DISPOSED_GEOMETRIC_TOLERANCE(#3));"
       "#3=LENGTH_MEASURE_WITH_UNIT($,#10);", 60, nullptr},
      {"unit size without value",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#3)STRAIGHTNESS_TOLERANCE());"
       "#3=LENGTH_MEASURE_WITH_UNIT($,#10);", 70, nullptr},
      {"second unit size without value",
       "#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)GEOMETRIC_TOLERANCE_WITH_DEFINED_AREA_UNIT(.SQUARE.,#3)"
       "GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#2)STRAIGHTNESS_TOLERANCE());#3=LENGTH_MEASURE_WITH_UNIT($,#10);",
       80, nullptr},
  };
  // The design lives for one pass of the loop, and the row made from it does too, so nothing a
  // check looks at may be kept beyond it.
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = Parse(c.data);
    ASSERT_TRUE(p.design);
    Entity tolerance = p.Named("t");
    ASSERT_NE(tolerance, nullptr);
    // Reading a row from STEP is tested on its own, with null in place of the store and the
    // options.
    S2GGDTRow row(nullptr, nullptr, tolerance);
    // Asserted before the check runs, so that fields are not compared on a row whose reading ended
    // with another code.
    ASSERT_EQ(row.GetStpGdtSemantic(), c.result);
    // Calling an empty std::function would throw, and the failing cases have none.
    if (c.check) c.check(row);
  }
}

// The type comes from the one concrete tolerance class among the partials of a complex instance.
// With no such class, or with two of them, the type is 0. Concentricity and coaxiality share type
// 11.
TEST(GdtRow, TypeOfEveryToleranceClassAndOfMixedInstances) {
  const std::pair<const char*, int> cases[] = {
      {"STRAIGHTNESS_TOLERANCE()", 1}, {"FLATNESS_TOLERANCE()", 2}, {"ROUNDNESS_TOLERANCE()", 3},
      {"CYLINDRICITY_TOLERANCE()", 4}, {"LINE_PROFILE_TOLERANCE()", 5}, {"SURFACE_PROFILE_TOLERANCE()", 6},
      {"ANGULARITY_TOLERANCE()", 7}, {"PERPENDICULARITY_TOLERANCE()", 8}, {"PARALLELISM_TOLERANCE()", 9},
      {"POSITION_TOLERANCE()", 10}, {"CONCENTRICITY_TOLERANCE()", 11}, {"COAXIALITY_TOLERANCE()", 11},
      {"SYMMETRY_TOLERANCE()", 12}, {"CIRCULAR_RUNOUT_TOLERANCE()", 13}, {"TOTAL_RUNOUT_TOLERANCE()", 14},
      // the other partials do not count; two classes are none
      {"GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#3))GEOMETRIC_TOLERANCE_WITH_MODIFIERS((.FREE_STATE.))"
       "POSITION_TOLERANCE()", 10},
      {"PARALLELISM_TOLERANCE()PERPENDICULARITY_TOLERANCE()", 0},
      {"GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#2)", 0},
  };
  for (const auto& [partials, type] : cases) {
    SCOPED_TRACE(partials);
    // The datum system #3 and its compartment #4 are added to every case, although just one list
    // of partials refers to them, so that this reference resolves.
    Parsed p = Parse(std::string("#1=(GEOMETRIC_TOLERANCE('t','',#2,#300)") + partials + ");" +
                     "#3=DATUM_SYSTEM('',$,#33,.F.,(#4));#4=DATUM_REFERENCE_COMPARTMENT('',$,#33,.F.,#312,$);");
    ASSERT_TRUE(p.design);
    EXPECT_EQ(S2GGDTRow::GetGdtType(p.Named("t")), type);
  }
}

// Relations #11 and #12 chain top, middle and bottom; #14 leads from bottom back to top and closes
// a loop; #13 ties on another frame by precedence. Reading must end in spite of the loop, and the
// differing case of 'Composite' and 'composite' must not matter.
TEST(GdtFrame, CompositeRowsInOrderFromAnyRowAndLoopsEnd) {
  Parsed p = Parse(
      "#1=(GEOMETRIC_TOLERANCE('top','',#2,#300)POSITION_TOLERANCE());"
      "#3=(GEOMETRIC_TOLERANCE('middle','',#2,#300)POSITION_TOLERANCE());"
      "#4=(FLATNESS_TOLERANCE()GEOMETRIC_TOLERANCE('bottom','',#2,#300));"
      "#5=(GEOMETRIC_TOLERANCE('other','',#2,#300)POSITION_TOLERANCE());"
      "#11=GEOMETRIC_TOLERANCE_RELATIONSHIP('Composite','',#1,#3);"
      "#12=GEOMETRIC_TOLERANCE_RELATIONSHIP('composite','',#3,#4);"
      // a relation between frames, and one that leads back to the top
      "#13=GEOMETRIC_TOLERANCE_RELATIONSHIP('precedence','',#4,#5);"
      "#14=GEOMETRIC_TOLERANCE_RELATIONSHIP('composite','',#4,#1);");
  ASSERT_TRUE(p.design);
  // Starting at "top", the way up goes over #14 to bottom and over #12 to middle, whose upper row
  // is the start again, so it ends there. The other two starts go round in the same way, and each
  // must collect three rows.
  for (const char* start : {"top", "middle", "bottom"}) {
    SCOPED_TRACE(start);
    // A new converter for each start, so that no rows of the previous frame can be counted.
    S2GPmiGDTConverter converter(nullptr, nullptr);
    ASSERT_EQ(converter.ReadFrame(p.Named(start)), 0);
    std::vector<std::string> names;
    for (const S2GGDTRow& row : converter.Rows)
      names.emplace_back(row.Tolerance->str(stepkit::attr::name).value_or(""));
    // the loop has no top: the frame starts where the walk up ends, before the row it started at
    ASSERT_EQ(names.size(), 3u);
    // After reading, the converter stands for the first row of the frame and not for the row it
    // was handed.
    EXPECT_EQ(converter.Tolerance, converter.Rows.front().Tolerance);
  }
  S2GPmiGDTConverter converter(nullptr, nullptr);
  // "other" is linked to the chain by the precedence relation alone, so its frame is a single row.
  EXPECT_EQ(converter.ReadFrame(p.Named("other")), 0);
  EXPECT_EQ(converter.Rows.size(), 1u) << "a precedence relation joins no rows";
  // Null input has a result code of its own and does not count as an empty frame.
  EXPECT_EQ(converter.ReadFrame(nullptr), 20);
}

// A span is the index of its first row and the number of rows. Rows of one type share a span only
// when they are neighbours: 10, 2, 10 gives none, while 2, 10, 10, 10 gives {1, 3}. A row that
// stands alone gets no span, and neither does an empty frame.
TEST(GdtFrame, RowSpansAreRunsOfOneType) {
  using Spans = std::vector<std::pair<int, int>>;
  const std::pair<std::vector<int>, Spans> cases[] = {
      {{10, 10}, {{0, 2}}},
      {{10, 10, 2}, {{0, 2}}},
      {{10, 2, 10}, {}},
      {{2, 10, 10, 10}, {{1, 3}}},
      {{10}, {}},
      {{}, {}},
  };
  for (const auto& [types, spans] : cases) EXPECT_EQ(S2GPmiGDTConverter::GetRowSpans(types), spans);
}

// What one row of a tolerance annotation holds.
struct RowFields {
  // Numbers whose 0 is a real value start at -1, so a field that was not filled can be told apart.
  // The modifier words start at 0, which is the same as no modifier.
  int type = -1, decimal = -1, modifier = 0, conditional = 0, association = 0, disposition = 0;
  int refAssociation = 0, refAssociationParameter = 0, continuous = 0, diameter = 0, section = 0;
  int projectedDecimal = -1, maximumDecimal = -1, unequalDecimal = -1, zoneType = -1;
  double value = -1, projected = -1, maximum = -1, unequal = -1, zone1 = -1, zone2 = -1;
  std::string prefix, projectedText, maximumText, unequalText;
  std::vector<GxHandle> cells;
};

// Collects row i of the annotation for comparison. Codes and set flags of the plain fields are not
// looked at, since a field that was not read shows as a mismatch in the test that expects it.
RowFields ReadRow(GxHandle a, int i) {
  RowFields f;
  int set = 0;
  v3_GetGdtType(a, i, &f.type, &set);
  v3_GetGdtValue(a, i, &f.value, &set);
  v3_GetGdtDecimal(a, i, &f.decimal, &set);
  v3_GetGdtModifier(a, i, &f.modifier, &set);
  v3_GetGdtConditionalModifier(a, i, &f.conditional, &set);
  v3_GetGdtAssociationModifier(a, i, &f.association, &set);
  v3_GetGdtDispositionModifier(a, i, &f.disposition, &set);
  v3_GetGdtReferenceAssociationModifier(a, i, &f.refAssociation, &set);
  v3_GetGdtReferenceAssociationParameterModifier(a, i, &f.refAssociationParameter, &set);
  v3_GetGdtContinuousModifier(a, i, &f.continuous, &set);
  v3_GetGdtDiameterModifier(a, i, &f.diameter, &set);
  v3_GetGdtSectionModifier(a, i, &f.section, &set);
  v3_GetGdtProjectedValue(a, i, &f.projected, &set);
  v3_GetGdtProjectedDecimal(a, i, &f.projectedDecimal, &set);
  v3_GetGdtMaximumValue(a, i, &f.maximum, &set);
  v3_GetGdtMaximumDecimal(a, i, &f.maximumDecimal, &set);
  v3_GetGdtUnequallyDisposedZoneValue(a, i, &f.unequal, &set);
  v3_GetGdtUnequallyDisposedZoneDecimal(a, i, &f.unequalDecimal, &set);
  // Takes the getter as a function pointer, as the four text fields differ in nothing else. A
  // failed call, an unset field and a null pointer all become an empty string.
  auto text = [&](int (*get)(GxHandle, int, char**, int*, int*)) {
    char* t = nullptr;
    int length = 0, s = 0;
    // The guard holds the address of t, so it can be set up before the getter fills the pointer.
    // It releases the buffer on leaving the lambda, by which time the returned std::string has its
    // own copy.
    AxFreeGuard<char> guard(&t);
    return get(a, i, &t, &length, &s) == 0 && s && t ? std::string(t) : std::string();
  };
  f.prefix = text(v3_GetGdtPrefix);
  f.projectedText = text(v3_GetGdtProjectedValueAsString);
  f.maximumText = text(v3_GetGdtMaximumValueAsString);
  f.unequalText = text(v3_GetGdtUnequallyDisposedZoneValueAsString);
  GxHandle zone = nullptr;
  if (v3_GetGdtRestrictedZone(a, i, &zone, &set) == 0 && set && zone) {
    v3_GetRestrictedZoneType(zone, &f.zoneType, &set);
    GxHandle v = nullptr;
    // The sizes are value objects that need a second call to yield the number. That call is
    // skipped when a size is not set, which leaves the -1 that the per-inch test relies on for "no
    // second size".
    if (v3_GetRestrictedZoneValue1(zone, &v, &set) == 0 && set) v3_GetValueValue(v, &f.zone1, &set);
    if (v3_GetRestrictedZoneValue2(zone, &v, &set) == 0 && set) v3_GetValueValue(v, &f.zone2, &set);
  }
  int count = 0;
  GxHandle* cells = nullptr;
  AxFreeGuard<GxHandle> guard(&cells);
  // The handles are copied out before the guard releases the array that carried them.
  if (v3_GetGdtDataCell(a, i, &count, &cells, &set) == 0 && set && cells) f.cells.assign(cells, cells + count);
  return f;
}

// One reference datum: the label it shows (its datum's or its own), its material modifier and
// the labels of its children.
struct RefFields {
  std::string label;
  // True when the reference points to a datum annotation, whose label is then shown; false when it
  // carries just a label of its own.
  bool linked = false;
  int material = 0, modifier = 0, diameter = 0, section = 0, situation = 0, datumModifier = 0, freedom = 0;
  std::vector<RefFields> children;
};

// Reads a reference together with its children by calling itself, so a common datum A-B comes back
// as one entry with two children. The recursion ends at references that have none.
RefFields ReadRef(GxHandle reference) {
  RefFields f;
  int set = 0;
  GxHandle datum = nullptr;
  if (v3_GetRefDatumDatum(reference, &datum, &set) == 0 && set && datum) {
    f.linked = true;
    f.label = Text(v3_GetDatumLabelString, datum);
  } else {
    f.label = Text(v3_GetRefDatumLabel, reference);
  }
  v3_GetRefDatumConditionalModifier(reference, &f.material, &set);
  v3_GetRefDatumModifier(reference, &f.modifier, &set);
  v3_GetRefDatumDiameterModifier(reference, &f.diameter, &set);
  v3_GetRefDatumSectionModifier(reference, &f.section, &set);
  v3_GetRefDatumSituationModifier(reference, &f.situation, &set);
  v3_GetRefDatumDatumModifier(reference, &f.datumModifier, &set);
  v3_GetRefDatumFreedomDegree(reference, &f.freedom, &set);
  for (GxHandle child : List<GxHandle>(v3_GetRefDatumRefDatums, reference)) f.children.push_back(ReadRef(child));
  return f;
}

// A cell is expected to hold exactly one reference. For any other number the label becomes, for
// example, "<0 references>", so the comparison in the test fails with a telling text instead of
// indexing an empty list.
RefFields CellRef(GxHandle cell) {
  std::vector<GxHandle> refs = List<GxHandle>(v3_GetDataCellRefDatum, cell);
  if (refs.size() == 1) return ReadRef(refs[0]);
  RefFields none;
  none.label = "<" + std::to_string(refs.size()) + " references>";
  return none;
}

// Runs the whole import on a fixture and reads the result back through the annotation interface.
// The blocks T1 to T5 each take one frame and look at the fields it was built to exercise.
TEST_F(ImportPmiTest, TolerancesLandWithEveryFieldInTheStore) {
  // The import's messages are held back and printed with the annotation count below if that is
  // wrong.
  testing::internal::CaptureStdout();
  ASSERT_EQ(ImportPmi("pmi_tolerances.stp"), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
  // five frames and datum A, made once though the first frame needed it before its turn came;
  // datum B has no presentation and comes from its datum feature alone
  ASSERT_EQ(part.size(), 7u) << log;
  int datums = 0;
  // The comparison adds 1 or 0. Five frames and these two datums make up the seven annotations
  // asserted above.
  for (const Annotation& a : part) datums += a.type == V3_ANN_DATUM;
  EXPECT_EQ(datums, 2);
  // Asserted first because the next line dereferences the result.
  ASSERT_NE(Named(part, "datum feature B"), nullptr);
  EXPECT_EQ(Named(part, "datum feature B")->type, V3_ANN_DATUM);
  for (const char* name : {"Position 1", "Flatness 2", "Profile 3", "Position 4", "Runout 5"}) {
    const Annotation* a = Named(part, name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->type, V3_ANN_GDT) << name;
    int origin = 0, set = 0;
    v3_GetAnnOriginType(a->handle, &origin, &set);
    EXPECT_EQ(origin, 13) << name;
  }
  int rows = 0, set = 0, length = 0;

  // T1: the composite frame, found from its lower row: two position rows spanned together
  GxHandle t1 = Named(part, "Position 1")->handle;
  ASSERT_EQ(v3_GetGdtNumRows(t1, &rows, &set), 0);
  EXPECT_EQ(rows, 2);
  // Both rows are positions, so the span that starts at row 0 covers two, as in the {10, 10} case
  // of the span test.
  ASSERT_EQ(v3_GetGdtRowSpan(t1, 0, &length, &set), 0);
  EXPECT_EQ(length, 2);
  RowFields top = ReadRow(t1, 0), lower = ReadRow(t1, 1);
  EXPECT_EQ(top.type, 10);
  EXPECT_DOUBLE_EQ(top.value, 0.05);
  EXPECT_EQ(top.decimal, 3);
  EXPECT_EQ(top.prefix, "#{diameter}");
  EXPECT_EQ(top.conditional, 1);
  ASSERT_EQ(top.cells.size(), 3u);
  RefFields a = CellRef(top.cells[0]), b = CellRef(top.cells[1]), c = CellRef(top.cells[2]);
  EXPECT_EQ(a.label, "A");
  EXPECT_TRUE(a.linked) << "datum A is presented: its annotation is the reference";
  EXPECT_EQ(a.material, 1);
  EXPECT_EQ(b.label, "B");
  EXPECT_FALSE(b.linked) << "datum B has no presentation";
  EXPECT_EQ(c.label, "C");
  EXPECT_FALSE(c.linked) << "datum C has no datum feature";
  // From here to the freedom check, datum C carries one bit in each word, so a modifier written to
  // the wrong word would show.
  EXPECT_EQ(c.modifier, 0x1);
  EXPECT_EQ(c.diameter, 0x4);
  EXPECT_EQ(c.section, 0x2);
  EXPECT_EQ(c.situation, 0x2);
  EXPECT_EQ(c.datumModifier, 0x10);
  EXPECT_EQ(c.freedom, 0x4);
  EXPECT_EQ(lower.type, 10);
  EXPECT_DOUBLE_EQ(lower.value, 0.01);
  EXPECT_EQ(lower.decimal, 2);
  EXPECT_EQ(lower.conditional, 0);
  ASSERT_EQ(lower.cells.size(), 1u);
  EXPECT_EQ(CellRef(lower.cells[0]).label, "A");
  EXPECT_EQ(List<GxHandle>(v3_GetAnnRelElem, t1).size(), 1u);
  int unitSystem = 0;
  v3_GetGdtUnitSystem(t1, &unitSystem, &set);
  EXPECT_EQ(unitSystem, 2);

  // T2: inches, a modifier in every word, per inch
  GxHandle t2 = Named(part, "Flatness 2")->handle;
  RowFields flat = ReadRow(t2, 0);
  EXPECT_EQ(flat.type, 2);
  // 0.0508 mm is 0.002 inch. The three decimals expected next belong to the inch number; the
  // millimetre number would need four.
  EXPECT_NEAR(flat.value, 0.0508, 1e-12);
  EXPECT_EQ(flat.decimal, 3);
  EXPECT_EQ(flat.modifier, 0x1 | 0x4 | 0x8);
  EXPECT_EQ(flat.association, 0x1);
  EXPECT_EQ(flat.refAssociation, 0x8);
  EXPECT_EQ(flat.refAssociationParameter, 0x2);
  EXPECT_EQ(flat.continuous, 0x1);
  EXPECT_EQ(flat.diameter, 0x2);
  EXPECT_EQ(flat.section, 0x1);
  EXPECT_EQ(flat.zoneType, 0);
  // The flatness applies per inch, so the one size of the zone is 25.4 mm.
  EXPECT_DOUBLE_EQ(flat.zone1, 25.4);
  EXPECT_EQ(flat.zone2, -1) << "no second size";
  EXPECT_TRUE(flat.cells.empty());
  v3_GetGdtUnitSystem(t2, &unitSystem, &set);
  EXPECT_EQ(unitSystem, 5);

  // T3: all over, unequally disposed, common datum A-B
  GxHandle t3 = Named(part, "Profile 3")->handle;
  RowFields profile = ReadRow(t3, 0);
  EXPECT_EQ(profile.type, 6);
  EXPECT_EQ(profile.disposition, 1);
  EXPECT_DOUBLE_EQ(profile.unequal, 0.3);
  EXPECT_EQ(profile.unequalText, "0.300");
  EXPECT_EQ(profile.unequalDecimal, 3);
  // The common datum takes a single cell; A and B are its children and not two cells.
  ASSERT_EQ(profile.cells.size(), 1u);
  RefFields common = CellRef(profile.cells[0]);
  ASSERT_EQ(common.children.size(), 2u);
  EXPECT_EQ(common.children[0].label, "A");
  EXPECT_EQ(common.children[0].material, 2);
  EXPECT_EQ(common.children[1].label, "B");
  EXPECT_TRUE(List<GxHandle>(v3_GetAnnRelElem, t3).empty()) << "the whole part: no element in particular";

  // T4: spherical projected zone, maximum value, reciprocity, separate requirement
  GxHandle t4 = Named(part, "Position 4")->handle;
  RowFields position = ReadRow(t4, 0);
  EXPECT_EQ(position.prefix, "#{spherical-diameter}");
  EXPECT_EQ(position.modifier, 0x2 | 0x20 | 0x80);
  // Maximum material and reciprocity together; the least material bit 0x2 between them stays
  // clear.
  EXPECT_EQ(position.conditional, 0x1 | 0x4);
  EXPECT_DOUBLE_EQ(position.projected, 12.0);
  EXPECT_EQ(position.projectedText, "12.00");
  EXPECT_EQ(position.projectedDecimal, 2);
  EXPECT_DOUBLE_EQ(position.maximum, 0.8);
  EXPECT_EQ(position.maximumText, "0.800");
  EXPECT_EQ(position.maximumDecimal, 3);
  // The separate requirement has no bit in the words above and is carried by this text.
  EXPECT_EQ(Text(v3_GetGdtLowerString, t4), "SEP REQT");
  ASSERT_EQ(v3_GetGdtNumRows(t4, &rows, &set), 0);
  EXPECT_EQ(rows, 1) << "a precedence relation is no row";

  // T5: the older datum references in precedence order, least material condition, rectangle
  GxHandle t5 = Named(part, "Runout 5")->handle;
  RowFields runout = ReadRow(t5, 0);
  EXPECT_EQ(runout.type, 14);
  EXPECT_EQ(runout.decimal, 3) << "0.005 without format needs three decimals";
  EXPECT_EQ(runout.conditional, 2);
  // The same number that the row test expects for a RECTANGULAR area, here with sizes of 10 and
  // 20.
  EXPECT_EQ(runout.zoneType, 4);
  EXPECT_DOUBLE_EQ(runout.zone1, 10.0);
  EXPECT_DOUBLE_EQ(runout.zone2, 20.0);
  ASSERT_EQ(runout.cells.size(), 2u);
  EXPECT_EQ(CellRef(runout.cells[0]).label, "A");
  RefFields second = CellRef(runout.cells[1]);
  EXPECT_EQ(second.label, "B");
  EXPECT_EQ(second.material, 1);
}

TEST_F(ImportPmiTest, TolerancesWithTheKindSwitchedOffKeepNothing) {
  options.XConvertGDT = 0;
  // Leaving out a kind on request is not a failure, so the import still returns 0.
  ASSERT_EQ(ImportPmi("pmi_tolerances.stp"), 0);
  for (const Annotation& a : AnnotationsOf(ComponentNamed("SHEET-1"))) EXPECT_NE(a.type, V3_ANN_GDT) << a.name;
}

}  // namespace

namespace {

// The faces that end a projected zone are coloured red when asked for: here both members of a
// group of faces.
TEST_F(ImportPmiTest, FacesEndingAProjectedZoneAreRedOnRequest) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "asked for" : "not asked for");
    // Called by hand so that each pass imports into a fresh state; otherwise the second would work
    // on what the first left behind. The option is set after it and before the import that reads
    // it.
    SetUp();
    options.SetColorToProjectionEndFace = colour;
    ASSERT_EQ(ImportPmi("pmi_tolerances.stp"), 0);
    std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
    std::vector<GxHandle> faces;
    for (const char* name : {"Position 1", "Flatness 2"}) {
      const Annotation* a = Named(part, name);
      ASSERT_NE(a, nullptr);
      std::vector<GxHandle> related = List<GxHandle>(v3_GetAnnRelElem, a->handle);
      // Each annotation must lead to exactly one face, as the first related element is taken as
      // that face.
      ASSERT_EQ(related.size(), 1u) << name;
      faces.push_back(related[0]);
    }
    // Two different faces are needed to show that both members of the group are treated; one face
    // reached twice would prove less.
    ASSERT_NE(faces[0], faces[1]);
    for (GxHandle face : faces) {
      // Starts outside the colour range of 0 to 1, so components that were not filled in cannot
      // pass for red.
      double rgb[3] = {-1, -1, -1};
      int set = 0;
      ASSERT_EQ(ax_GetFaceMaterialColorRgb(face, rgb, &set), 0);
      // Without the option the face must have no colour set at all, which is stricter than being
      // some colour other than red.
      EXPECT_EQ(set != 0, colour);
      if (colour) {
        EXPECT_DOUBLE_EQ(rgb[0], 1.0);
        EXPECT_DOUBLE_EQ(rgb[1], 0.0);
        EXPECT_DOUBLE_EQ(rgb[2], 0.0);
      }
    }
  }
}

}  // namespace
