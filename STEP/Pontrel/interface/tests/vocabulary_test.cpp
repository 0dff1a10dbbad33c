// The PMI vocabulary both roads share: every row read one way comes back the other way, and
// every STEP word it writes is a word of the schema.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "PmiVocabulary.h"
#include "stepkit/schema.h"
#include "stepkit/names.h"

namespace {

using namespace PmiVocabulary;

const stepkit::Schema& S() { return stepkit::Schema::merged(); }

TEST(PmiVocabulary, ToleranceKindsMapBothWays) {
  std::set<int> written;
  for (const ToleranceKind& kind : ToleranceKinds()) {
    SCOPED_TRACE(kind.entity);
    const stepkit::EntityDef* entity = S().entity(kind.entity);
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(entity->isa(stepkit::entity::geometric_tolerance));
    EXPECT_EQ(ToleranceTypeOf(kind.entity), kind.type);
    if (kind.alias) {
      EXPECT_STRNE(ToleranceKindEntity(kind.type), kind.entity);
      continue;
    }
    EXPECT_TRUE(written.insert(kind.type).second) << "two rows write one type";
    EXPECT_STREQ(ToleranceKindEntity(kind.type), kind.entity);
    EXPECT_STREQ(ToleranceKindText(kind.type), kind.text);
  }
  // Every type a frame can hold is written, the general tolerance without a kind of its own.
  for (int type = kStraightness; type <= kTotalRunout; ++type) EXPECT_TRUE(written.count(type)) << type;
  EXPECT_EQ(ToleranceKindEntity(kGeneralTolerance), nullptr);
  EXPECT_STREQ(ToleranceKindText(kGeneralTolerance), "general tolerance");
  EXPECT_EQ(ToleranceKindEntity(0), nullptr);
  EXPECT_EQ(ToleranceTypeOf("geometric_tolerance"), kNoTolerance);
  // A kind that needs datums is one whose entity is a tolerance with datum reference.
  for (int type = kStraightness; type <= kTotalRunout; ++type)
    EXPECT_EQ(ToleranceKindNeedsDatum(type),
              S().entity(ToleranceKindEntity(type))->isa(stepkit::entity::geometric_tolerance_with_datum_reference))
        << type;
}

TEST(PmiVocabulary, ToleranceModifiersMapBothWays) {
  const stepkit::TypeDef* enumeration = S().type("geometric_tolerance_modifier");
  ASSERT_NE(enumeration, nullptr);
  EXPECT_TRUE(enumeration->hasValue(kSeparateRequirement));
  std::set<std::pair<int, unsigned>> held;
  for (const ToleranceModifier& modifier : ToleranceModifiers()) {
    SCOPED_TRACE(modifier.name);
    EXPECT_TRUE(enumeration->hasValue(modifier.name));
    EXPECT_EQ(FindToleranceModifier(modifier.name), &modifier);
    // one bit, held by this modifier alone
    EXPECT_NE(modifier.bit, 0u);
    EXPECT_EQ(modifier.bit & (modifier.bit - 1), 0u);
    EXPECT_TRUE(held.insert({modifier.word, modifier.bit}).second);
    if (modifier.word == kModifierWord) {
      EXPECT_NE(modifier.bit, kProjectedBit);
      EXPECT_NE(modifier.bit, kMaximumBit);
    }
  }
  EXPECT_EQ(FindToleranceModifier(kSeparateRequirement), nullptr);
  EXPECT_EQ(FindToleranceModifier("each_element"), nullptr);
  EXPECT_EQ(FindToleranceModifier("common_zone")->bit, kCommonZoneBit);
  EXPECT_EQ(FindToleranceModifier("maximum_material_requirement")->bit, kMaximumMaterialBit);
  EXPECT_EQ(FindToleranceModifier("least_material_requirement")->bit, kLeastMaterialBit);
}

TEST(PmiVocabulary, DatumReferenceModifiersMapBothWays) {
  const stepkit::TypeDef* enumeration = S().type("simple_datum_reference_modifier");
  ASSERT_NE(enumeration, nullptr);
  std::set<std::pair<DatumField, unsigned>> held;
  int expected = 0;
  for (const DatumReferenceModifier& modifier : DatumReferenceModifiers()) {
    SCOPED_TRACE(modifier.name);
    EXPECT_EQ(modifier.code, expected++);  // a code is the row's place
    EXPECT_TRUE(enumeration->hasValue(modifier.name));
    EXPECT_STREQ(DatumReferenceModifierName(modifier.code), modifier.name);
    EXPECT_EQ(FindDatumReferenceModifier(modifier.name), &modifier);
    if (modifier.field != DatumField::kNone) {
      EXPECT_TRUE(held.insert({modifier.field, modifier.bit}).second);
    }
  }
  EXPECT_EQ(DatumReferenceModifierName(-1), nullptr);
  EXPECT_EQ(DatumReferenceModifierName(expected), nullptr);
  EXPECT_EQ(FindDatumReferenceModifier("bogus"), nullptr);
}

TEST(PmiVocabulary, ZonesMapBothWays) {
  const stepkit::TypeDef* areas = S().type("area_unit_type");
  ASSERT_NE(areas, nullptr);
  for (const ZoneAreaName& row : ZoneAreas()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(areas->hasValue(row.name));
    EXPECT_STREQ(ZoneAreaEnumerator(row.area), row.name);
    EXPECT_EQ(ZoneAreaOf(row.name), row.area);
  }
  EXPECT_EQ(ZoneAreaEnumerator(kAreaNone), nullptr);
  EXPECT_EQ(ZoneAreaOf("triangular"), kAreaNone);

  for (Symbol symbol : {kSymbolDiameter, kSymbolSphericalDiameter}) {
    EXPECT_STRNE(ZoneFormName(symbol), "");
    EXPECT_EQ(ZoneFormSymbol(ZoneFormName(symbol)), symbol);
  }
  EXPECT_STREQ(ZoneFormName(kNoSymbol), "");
  EXPECT_STREQ(ZoneFormName(kSymbolRadius), "");
  EXPECT_EQ(ZoneFormSymbol(""), kNoSymbol);
}

TEST(PmiVocabulary, DimensionWordsMapBothWays) {
  for (Symbol symbol : {kSymbolSquare, kSymbolStatistical, kSymbolControlledRadius, kSymbolContinuousFeature}) {
    ASSERT_NE(DimensionModifierNote(symbol), nullptr) << symbol;
    EXPECT_EQ(DimensionModifierOf(DimensionModifierNote(symbol)), symbol);
  }
  EXPECT_EQ(DimensionModifierNote(kSymbolDiameter), nullptr);
  EXPECT_EQ(DimensionModifierOf("theoretical"), kNoSymbol);

  // A size written under its name, plain or spherical, reads as its type and prefix.
  for (const DimensionSizeKind& kind : DimensionSizeKinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(DimensionSizeKindOf(kind.name), &kind);
    if (kind.spherical != kNoSymbol) {
      EXPECT_EQ(DimensionSizeKindOf(std::string(kSphericalPrefix) + kind.name), &kind);
    }
  }
  EXPECT_EQ(DimensionSizeKindOf("angle"), nullptr);
  EXPECT_EQ(DimensionLocationTypeOf(kLinearDistance), kDimensionLinear);
  EXPECT_EQ(DimensionLocationTypeOf(kCurvedDistance), kDimensionCurved);
  EXPECT_EQ(DimensionLocationTypeOf("angle"), kNoDimension);
}

// The detailed AP242 names read as the type whose name they refine, and are written back only
// for a dimension of that kind and type; the type's name stands for anything else.
TEST(PmiVocabulary, DetailedDimensionNamesRefineTheirTypesName) {
  struct Case {
    const char* name;
    bool size;
    const char* typeName;  // the name the dimension's type gives
  };
  const Case cases[] = {
      {"linear distance centre outer", false, kLinearDistance}, {"linear distance centre inner", false, kLinearDistance},
      {"linear distance outer centre", false, kLinearDistance}, {"linear distance outer outer", false, kLinearDistance},
      {"linear distance outer inner", false, kLinearDistance},  {"linear distance inner centre", false, kLinearDistance},
      {"linear distance inner outer", false, kLinearDistance},  {"linear distance inner inner", false, kLinearDistance},
      {"toroidal minor diameter", true, "diameter"},            {"toroidal major diameter", true, "diameter"},
      {"toroidal high major diameter", true, "diameter"},       {"toroidal low major diameter", true, "diameter"},
      {"toroidal minor radius", true, "radius"},                {"toroidal major radius", true, "radius"},
      {"toroidal high major radius", true, "radius"},           {"toroidal low major radius", true, "radius"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsDetailedDimensionName(c.name, c.size));
    EXPECT_FALSE(IsDetailedDimensionName(c.name, !c.size));
    if (c.size)
      EXPECT_EQ(std::string(DimensionSizeKindOf(c.name)->name), c.typeName);
    else
      EXPECT_EQ(DimensionLocationTypeOf(c.name), kDimensionLinear);
    EXPECT_EQ(DimensionNameToWrite(c.typeName, c.name, c.size), c.name);
    // another type's name, the other kind, a spherical size: the type's own name
    EXPECT_EQ(DimensionNameToWrite("curve length", c.name, c.size), "curve length");
    EXPECT_EQ(DimensionNameToWrite(c.typeName, c.name, !c.size), c.typeName);
  }
  EXPECT_EQ(DimensionNameToWrite("spherical diameter", "toroidal minor diameter", true), "spherical diameter");
  for (const char* plain : {kLinearDistance, kCurvedDistance, "diameter", "thickness", "linear distance centre"})
    EXPECT_FALSE(IsDetailedDimensionName(plain, false) || IsDetailedDimensionName(plain, true)) << plain;
  EXPECT_EQ(DimensionNameToWrite(kLinearDistance, "", false), kLinearDistance);
}

TEST(PmiVocabulary, DatumTargetKindsMapBothWays) {
  std::set<int> types;
  for (const TargetKind& kind : TargetKinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(FindTargetKind(kind.name), &kind);
    // the type's first row is the name written for it, and that name reads as the type
    if (kind.type != kTargetNone) {
      if (types.insert(kind.type).second) {
        EXPECT_STREQ(TargetKindName(kind.type), kind.name);
      }
      ASSERT_NE(TargetKindName(kind.type), nullptr);
      EXPECT_EQ(FindTargetKind(TargetKindName(kind.type))->type, kind.type);
    }
    // a size needs a placed target, and a second size a first
    EXPECT_TRUE(!kind.first || kind.placed);
    EXPECT_TRUE(!kind.second || kind.first);
  }
  for (int type : {kTargetPoint, kTargetLine, kTargetCircle, kTargetRectangle}) EXPECT_TRUE(types.count(type)) << type;
  EXPECT_EQ(TargetKindName(kTargetNone), nullptr);
  EXPECT_EQ(FindTargetKind("triangle"), nullptr);
}

}  // namespace
