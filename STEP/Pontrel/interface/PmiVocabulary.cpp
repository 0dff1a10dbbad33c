#include "PmiVocabulary.h"

#include "gux_ann.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace PmiVocabulary {

namespace {

// Coaxiality reads as concentricity: the model has one type for both.
constexpr ToleranceKind kToleranceKinds[] = {
    {kStraightness, "straightness_tolerance", "straightness", false},
    {kFlatness, "flatness_tolerance", "flatness", false},
    {kRoundness, "roundness_tolerance", "circularity", false},
    {kCylindricity, "cylindricity_tolerance", "cylindricity", false},
    {kLineProfile, "line_profile_tolerance", "profile of line", false},
    {kSurfaceProfile, "surface_profile_tolerance", "profile of surface", false},
    {kAngularity, "angularity_tolerance", "angularity", false},
    {kPerpendicularity, "perpendicularity_tolerance", "perpendicularity", false},
    {kParallelism, "parallelism_tolerance", "parallelism", false},
    {kPosition, "position_tolerance", "position", false},
    {kConcentricity, "concentricity_tolerance", "concentricity", false},
    {kConcentricity, "coaxiality_tolerance", "coaxiality", true},
    {kSymmetry, "symmetry_tolerance", "symmetry", false},
    {kCircularRunout, "circular_runout_tolerance", "circular runout", false},
    {kTotalRunout, "total_runout_tolerance", "total runout", false},
};

// Written in this order; the order is part of the file a model gives.
constexpr ToleranceModifier kToleranceModifiers[] = {
    {"maximum_material_requirement", kConditionalWord, kMaximumMaterialBit, Edition::kFirst},
    {"least_material_requirement", kConditionalWord, kLeastMaterialBit, Edition::kFirst},
    {"reciprocity_requirement", kConditionalWord, 0x4, Edition::kFirst},
    {"free_state", kModifierWord, 0x1, Edition::kFirst},
    {"tangent_plane", kModifierWord, 0x4, Edition::kFirst},
    {"statistical_tolerance", kModifierWord, 0x8, Edition::kFirst},
    {"common_zone", kModifierWord, kCommonZoneBit, Edition::kFirst},
    {"circle_a", kModifierWord, 0x40, Edition::kSecond},
    {"offset_zone", kModifierWord, 0x200, Edition::kFourth},
    {"variable_angle", kModifierWord, 0x400, Edition::kFourth},
    {"separate_zones", kModifierWord, 0x100, Edition::kFourth},
    {"associated_minmax_feature", kAssociationWord, 0x1, Edition::kSecond},
    {"associated_least_square_feature", kAssociationWord, 0x2, Edition::kSecond},
    {"associated_minimum_inscribed_feature", kAssociationWord, 0x4, Edition::kSecond},
    {"associated_maximum_inscribed_feature", kAssociationWord, 0x8, Edition::kSecond},
    {"reference_maximum_inscribed_feature", kRefAssociationWord, 0x80, Edition::kSecond},
    {"reference_minimum_circumscribed_feature", kRefAssociationWord, 0x40, Edition::kSecond},
    {"reference_least_square_feature_with_internal_material_constraint", kRefAssociationWord, 0x20, Edition::kSecond},
    {"reference_least_square_feature_with_external_material_constraint", kRefAssociationWord, 0x10, Edition::kSecond},
    {"reference_least_square_feature_without_constraint", kRefAssociationWord, 0x08, Edition::kSecond},
    {"reference_minimax_feature_with_internal_material_constraint", kRefAssociationWord, 0x04, Edition::kSecond},
    {"reference_minimax_feature_with_external_material_constraint", kRefAssociationWord, 0x02, Edition::kSecond},
    {"reference_minimax_feature_without_constraint", kRefAssociationWord, 0x01, Edition::kSecond},
    {"standard_deviation", kRefAssociationParameterWord, 0x8, Edition::kSecond},
    {"valley_depth", kRefAssociationParameterWord, 0x2, Edition::kSecond},
    {"peak_height", kRefAssociationParameterWord, 0x1, Edition::kSecond},
    {"total_range_deviations", kRefAssociationParameterWord, 0x4, Edition::kSecond},
    {"united_feature", kContinuousWord, 0x1, Edition::kSecond},
    {"continuous_features", kContinuousWord, 0x2, Edition::kFourth},
    {"pitch_diameter", kDiameterWord, 0x1, Edition::kFirst},
    {"major_diameter", kDiameterWord, 0x2, Edition::kFirst},
    {"minor_diameter", kDiameterWord, 0x4, Edition::kFirst},
    {"any_cross_section", kSectionWord, 0x1, Edition::kFirst},
};

using F = DatumField;
constexpr DatumReferenceModifier kDatumReferenceModifiers[] = {
    {0, "pitch_diameter", F::kDiameter, 0x1},
    {1, "major_diameter", F::kDiameter, 0x2},
    {2, "minor_diameter", F::kDiameter, 0x4},
    {3, "degree_of_freedom_constraint_w", F::kFreedom, 0x20},
    {4, "degree_of_freedom_constraint_v", F::kFreedom, 0x10},
    {5, "degree_of_freedom_constraint_u", F::kFreedom, 0x08},
    {6, "degree_of_freedom_constraint_z", F::kFreedom, 0x04},
    {7, "degree_of_freedom_constraint_y", F::kFreedom, 0x02},
    {8, "degree_of_freedom_constraint_x", F::kFreedom, 0x01},
    {9, "distance_variable", F::kDatumModifier, 0x02},
    {10, "contacting_feature", F::kDatumModifier, 0x01},
    {11, "any_longitudinal_section", F::kSection, 0x2},
    {12, "any_cross_section", F::kSection, 0x1},
    {13, "orientation", F::kModifier, 0x800},
    {14, "plane", F::kSituation, 0x4},
    {15, "line", F::kSituation, 0x2},
    {16, "point", F::kSituation, 0x1},
    {17, "maximum_material_requirement", F::kMaterial, 1},
    {18, "least_material_requirement", F::kMaterial, 2},
    {19, "translation", F::kDatumModifier, 0x10},
    {20, "basic", F::kNone, 0},
    {21, "free_state", F::kModifier, 0x1},
};

// The first edition knows no spherical or cylindrical area.
constexpr ZoneAreaName kZoneAreas[] = {
    {kAreaRectangular, "rectangular", Edition::kFirst}, {kAreaSquare, "square", Edition::kFirst},
    {kAreaCircular, "circular", Edition::kFirst},       {kAreaSpherical, "spherical", Edition::kSecond},
    {kAreaCylindrical, "cylindrical", Edition::kSecond},
};

constexpr std::pair<Symbol, const char*> kZoneForms[] = {
    {kSymbolDiameter, "cylindrical or circular"}, {kSymbolSphericalDiameter, "spherical"}};

constexpr std::pair<Symbol, const char*> kDimensionModifierNotes[] = {{kSymbolSquare, "square"},
                                                                      {kSymbolStatistical, "statistical"},
                                                                      {kSymbolControlledRadius, "controlled radius"},
                                                                      {kSymbolContinuousFeature, "continuous feature"}};

// "curve length" holds "length"; the words are looked for in this order.
constexpr DimensionSizeKind kDimensionSizeKinds[] = {
    {"length", kDimensionCurved, kNoSymbol, kNoSymbol, "curve length"},
    {"diameter", kDimensionDiameter, kSymbolDiameter, kSymbolSphericalDiameter, "diameter"},
    {"radius", kDimensionRadius, kSymbolRadius, kSymbolSphericalRadius, "radius"},
    {"thickness", kDimensionLinear, kNoSymbol, kNoSymbol, "thickness"},
};

// The detailed names of the recommended practice for PMI: of a dimensional_location, the
// sides a linear distance runs between; of a dimensional_size, the sizes of a torus.
constexpr std::string_view kDetailedLocationNames[] = {
    "linear distance centre outer", "linear distance centre inner", "linear distance outer centre",
    "linear distance outer outer",  "linear distance outer inner",  "linear distance inner centre",
    "linear distance inner outer",  "linear distance inner inner",
};
constexpr std::string_view kDetailedSizeNames[] = {
    "toroidal minor diameter",      "toroidal major diameter",     "toroidal minor radius",
    "toroidal major radius",        "toroidal high major diameter", "toroidal low major diameter",
    "toroidal high major radius",   "toroidal low major radius",
};

// The first row of a type is the one written for it.
constexpr TargetKind kTargetKinds[] = {
    {"point", kTargetPoint, true, nullptr, nullptr},
    {"line", kTargetLine, true, "target length", nullptr},
    {"circle", kTargetCircle, true, "target diameter", nullptr},
    {"rectangle", kTargetRectangle, true, "target length", "target width"},
    {"circular curve", kTargetLine, true, "target diameter", nullptr},
    {"curve", kTargetLine, false, nullptr, nullptr},
    {"area", kTargetNone, false, nullptr, nullptr},
};

}  // namespace

std::span<const ToleranceKind> ToleranceKinds() { return kToleranceKinds; }

const char* ToleranceKindEntity(int type) {
  for (const ToleranceKind& kind : kToleranceKinds)
    if (kind.type == type && !kind.alias) return kind.entity;
  return nullptr;
}

const char* ToleranceKindText(int type) {
  for (const ToleranceKind& kind : kToleranceKinds)
    if (kind.type == type && !kind.alias) return kind.text;
  return "general tolerance";
}

ToleranceType ToleranceTypeOf(std::string_view entity) {
  for (const ToleranceKind& kind : kToleranceKinds)
    if (entity == kind.entity) return kind.type;
  return kNoTolerance;
}

bool ToleranceKindNeedsDatum(int type) {
  return type == kAngularity || type == kPerpendicularity || type == kParallelism ||
         (type >= kConcentricity && type <= kTotalRunout);
}

std::span<const ToleranceModifier> ToleranceModifiers() { return kToleranceModifiers; }

const ToleranceModifier* FindToleranceModifier(std::string_view name) {
  for (const ToleranceModifier& modifier : kToleranceModifiers)
    if (name == modifier.name) return &modifier;
  return nullptr;
}

std::span<const DatumReferenceModifier> DatumReferenceModifiers() { return kDatumReferenceModifiers; }

const DatumReferenceModifier* FindDatumReferenceModifier(std::string_view name) {
  for (const DatumReferenceModifier& modifier : kDatumReferenceModifiers)
    if (name == modifier.name) return &modifier;
  return nullptr;
}

const char* DatumReferenceModifierName(int code) {
  return code >= 0 && code < static_cast<int>(std::size(kDatumReferenceModifiers)) ? kDatumReferenceModifiers[code].name
                                                                                    : nullptr;
}

std::span<const ZoneAreaName> ZoneAreas() { return kZoneAreas; }

const char* ZoneAreaEnumerator(int area) {
  for (const ZoneAreaName& row : kZoneAreas)
    if (row.area == area) return row.name;
  return nullptr;
}

ZoneArea ZoneAreaOf(std::string_view name) {
  for (const ZoneAreaName& row : kZoneAreas)
    if (name == row.name) return row.area;
  return kAreaNone;
}

const char* ZoneFormName(int symbol) {
  for (const auto& [code, name] : kZoneForms)
    if (code == symbol) return name;
  return "";
}

Symbol ZoneFormSymbol(std::string_view name) {
  for (const auto& [code, form] : kZoneForms)
    if (name == form) return code;
  return kNoSymbol;
}

std::span<const DimensionSizeKind> DimensionSizeKinds() { return kDimensionSizeKinds; }

const DimensionSizeKind* DimensionSizeKindOf(std::string_view name) {
  for (const DimensionSizeKind& kind : kDimensionSizeKinds)
    if (name.find(kind.word) != std::string_view::npos) return &kind;
  return nullptr;
}

DimensionType DimensionLocationTypeOf(std::string_view name) {
  if (name.find(kLinearDistance) != std::string_view::npos) return kDimensionLinear;
  if (name.find(kCurvedDistance) != std::string_view::npos) return kDimensionCurved;
  return kNoDimension;
}

bool IsDetailedDimensionName(std::string_view name, bool size) {
  const std::span<const std::string_view> names = size ? std::span(kDetailedSizeNames) : std::span(kDetailedLocationNames);
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string DimensionNameToWrite(const std::string& typeName, std::string_view kept, bool size) {
  if (typeName.empty() || !IsDetailedDimensionName(kept, size) || kept.find(typeName) == std::string_view::npos)
    return typeName;
  return std::string(kept);
}

Symbol DimensionModifierOf(std::string_view note) {
  for (const auto& [symbol, text] : kDimensionModifierNotes)
    if (note == text) return symbol;
  return kNoSymbol;
}

const char* DimensionModifierNote(int symbol) {
  for (const auto& [code, text] : kDimensionModifierNotes)
    if (code == symbol) return text;
  return nullptr;
}

std::span<const TargetKind> TargetKinds() { return kTargetKinds; }

const TargetKind* FindTargetKind(std::string_view name) {
  for (const TargetKind& kind : kTargetKinds)
    if (name == kind.name) return &kind;
  return nullptr;
}

namespace {

// A kind written under one name reads back as the first kind read under it: a spot weld
// comes back a line weld, a locator or table a free symbol.
constexpr AnnotationKindName kAnnotationKindNames[] = {
    {"note", V3_ANN_NOTE, true, true},
    {"label", V3_ANN_NOTE, true, false},
    {"general note", V3_ANN_FREE_SYMBOL, true, true},
    {"datum", V3_ANN_DATUM, true, true},
    {"datum target", V3_ANN_DATUM_TARGET, true, true},
    {"angularity", V3_ANN_GDT, true, false},
    {"circular runout", V3_ANN_GDT, true, false},
    {"circularity", V3_ANN_GDT, true, false},
    {"coaxiality", V3_ANN_GDT, true, false},
    {"concentricity", V3_ANN_GDT, true, false},
    {"cylindricity", V3_ANN_GDT, true, false},
    {"flatness", V3_ANN_GDT, true, false},
    {"parallelism", V3_ANN_GDT, true, false},
    {"perpendicularity", V3_ANN_GDT, true, false},
    {"position", V3_ANN_GDT, true, false},
    {"profile of line", V3_ANN_GDT, true, false},
    {"profile of surface", V3_ANN_GDT, true, false},
    {"roundness", V3_ANN_GDT, true, false},
    {"straightness", V3_ANN_GDT, true, false},
    {"symmetry", V3_ANN_GDT, true, false},
    {"total runout", V3_ANN_GDT, true, false},
    {"general tolerance", V3_ANN_GDT, true, true},
    {"linear dimension", V3_ANN_DIMENSION, true, false},
    {"radial dimension", V3_ANN_DIMENSION, true, false},
    {"diameter dimension", V3_ANN_DIMENSION, true, false},
    {"angular dimension", V3_ANN_DIMENSION, true, false},
    {"ordinate dimension", V3_ANN_DIMENSION, true, false},
    {"curve dimension", V3_ANN_DIMENSION, true, false},
    {"general dimension", V3_ANN_DIMENSION, true, true},
    {"surface roughness", V3_ANN_ROUGHNESS, true, true},
    {"weld symbol", V3_ANN_LINE_WELD, true, true},
    {"weld symbol", V3_ANN_SPOT_WELD, false, true},
    {"", V3_ANN_FREE_SYMBOL, true, false},
};

}  // namespace

std::span<const AnnotationKindName> AnnotationKindNames() { return kAnnotationKindNames; }

int AnnotationKindOf(std::string_view name) {
  for (const AnnotationKindName& row : kAnnotationKindNames)
    if (row.read && name == row.name) return row.kind;
  return 0;
}

const char* AnnotationKindNameToWrite(int kind) {
  for (const AnnotationKindName& row : kAnnotationKindNames)
    if (row.written && row.kind == kind) return row.name;
  return "general note";
}

const char* TargetKindName(int type) {
  for (const TargetKind& kind : kTargetKinds)
    if (kind.type == type && type != kTargetNone) return kind.name;
  return nullptr;
}

}  // namespace PmiVocabulary
