// The PMI vocabulary both roads share: what a neutral-model code means in STEP and back.
// Tolerance kinds and their type codes, tolerance modifiers and the words and bits that hold
// them, simple datum reference modifiers, areas and forms of tolerance zones, symbol codes,
// dimension names and modifier notes, datum target kinds. The import reads a STEP name into
// a code through these tables and the export writes a code as a name through the same rows,
// so a file read and written again keeps its words.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace PmiVocabulary {

// ---- tolerance kinds --------------------------------------------------------------------------

// Type codes of a tolerance row; 15, the general tolerance, has no kind entity of its own.
enum ToleranceType : int {
  kNoTolerance = 0,
  kStraightness = 1, kFlatness, kRoundness, kCylindricity, kLineProfile, kSurfaceProfile,
  kAngularity, kPerpendicularity, kParallelism, kPosition, kConcentricity, kSymmetry,
  kCircularRunout, kTotalRunout, kGeneralTolerance,
};

struct ToleranceKind {
  ToleranceType type;
  const char* entity;  // the kind subtype of geometric_tolerance
  const char* text;    // the name a frame's presentation goes by
  bool alias;          // read as its type, never written: the type writes its first row
};
std::span<const ToleranceKind> ToleranceKinds();
// The entity written for a type 1..14; null for any other.
const char* ToleranceKindEntity(int type);
// "straightness" ... "total runout", or "general tolerance".
const char* ToleranceKindText(int type);
// The type of a kind entity's name; kNoTolerance for another name.
ToleranceType ToleranceTypeOf(std::string_view entity);
// Kinds whose entity is a tolerance with datum reference: none is written without a datum.
bool ToleranceKindNeedsDatum(int type);

// ---- tolerance modifiers ----------------------------------------------------------------------

// The words of a row that hold its modifiers, one bit per modifier.
enum ModifierWord : int {
  kModifierWord, kConditionalWord, kAssociationWord, kRefAssociationWord, kRefAssociationParameterWord,
  kContinuousWord, kDiameterWord, kSectionWord, kModifierWordCount
};
// Bits of the modifier word that are not STEP modifiers of their own.
inline constexpr unsigned kProjectedBit = 0x2;
inline constexpr unsigned kMaximumBit = 0x80;
// Bits of the conditional word that exclude each other.
inline constexpr unsigned kMaximumMaterialBit = 0x1;
inline constexpr unsigned kLeastMaterialBit = 0x2;
// The modifier bit a suffix "CZ" sets too.
inline constexpr unsigned kCommonZoneBit = 0x20;
// The modifier a row's lower text ("SEP REQT") gives, held by no word.
inline constexpr const char* kSeparateRequirement = "separate_requirement";

// The first AP242 edition whose schema holds a value.
enum class Edition { kFirst, kSecond, kFourth };

struct ToleranceModifier {
  const char* name;  // the geometric_tolerance_modifier enumerator
  ModifierWord word;
  unsigned bit;
  Edition since;
};
// In the order a tolerance lists them when written.
std::span<const ToleranceModifier> ToleranceModifiers();
const ToleranceModifier* FindToleranceModifier(std::string_view name);

// ---- datum reference modifiers ----------------------------------------------------------------

// Where a reference datum of the model holds a simple datum reference modifier. The material
// field holds a value (1 maximum, 2 least), the others bits; "basic" is held by none.
enum class DatumField { kNone, kMaterial, kModifier, kDiameter, kSection, kSituation, kDatumModifier, kFreedom };

struct DatumReferenceModifier {
  int code;          // position in the list of simple_datum_reference_modifier values
  const char* name;  // the enumerator
  DatumField field;
  unsigned bit;      // the bit, or the material value
};
// By code, 0 .. 21.
std::span<const DatumReferenceModifier> DatumReferenceModifiers();
const DatumReferenceModifier* FindDatumReferenceModifier(std::string_view name);
// The enumerator of a code; null outside the list.
const char* DatumReferenceModifierName(int code);

// ---- tolerance zones --------------------------------------------------------------------------

// Restricted zone types of the model that are areas of a unit basis.
enum ZoneArea : int {
  kAreaNone = 0, kAreaRectangular = 4, kAreaSquare = 5, kAreaCircular = 6, kAreaSpherical = 7, kAreaCylindrical = 9
};
struct ZoneAreaName {
  ZoneArea area;
  const char* name;  // the area_unit_type enumerator
  Edition since;
};
std::span<const ZoneAreaName> ZoneAreas();
// The enumerator of an area; null for none or a type that is no area.
const char* ZoneAreaEnumerator(int area);
// The area of an enumerator; kAreaNone for another.
ZoneArea ZoneAreaOf(std::string_view name);

// Symbol codes of a value or zone prefix; escapes of texts share their space.
enum Symbol : int {
  kNoSymbol = 0, kSymbolDiameter = 14, kSymbolRadius = 33, kSymbolSphericalDiameter = 38,
  kSymbolSphericalRadius = 39, kSymbolSquare = 40, kSymbolStatistical = 41, kSymbolControlledRadius = 50,
  kSymbolContinuousFeature = 56,
};
// The tolerance_zone_form name of a zone prefix (diameter or spherical diameter); "" for none.
const char* ZoneFormName(int symbol);
// The prefix of a zone form's name; kNoSymbol for another.
Symbol ZoneFormSymbol(std::string_view name);

// ---- dimensions -------------------------------------------------------------------------------

// Dimension types of the model that a STEP name reads as.
enum DimensionType : int {
  kNoDimension = 0, kDimensionLinear = 1, kDimensionCurved = 3, kDimensionAngular = 5, kDimensionRadius = 6,
  kDimensionDiameter = 10, kDimensionAngularOther = 17,
};
// The model's angular dimension types, whose values are angles in degrees.
inline constexpr bool IsAngularDimension(int type) {
  return type == kDimensionAngular || type == kDimensionAngularOther;
}
// What the name of a dimensional_size says: the first row whose word the name holds.
struct DimensionSizeKind {
  const char* word;
  DimensionType type;
  Symbol symbol;     // the value's prefix
  Symbol spherical;  // the prefix when the name says "spherical "
  const char* name;  // the name written
};
std::span<const DimensionSizeKind> DimensionSizeKinds();
const DimensionSizeKind* DimensionSizeKindOf(std::string_view name);
// The name of a spherical size: "spherical diameter", "spherical radius".
inline constexpr std::string_view kSphericalPrefix = "spherical ";
// Names of a dimensional_location; an angular one is its own entity.
inline constexpr const char* kLinearDistance = "linear distance";
inline constexpr const char* kCurvedDistance = "curved distance";
DimensionType DimensionLocationTypeOf(std::string_view name);
// The names AP242 gives dimensions beyond what a type says by itself: the sides a distance is
// measured between ("linear distance centre inner") and the sizes of a torus ("toroidal minor
// radius"). A size or location name outside its list is not one of them.
bool IsDetailedDimensionName(std::string_view name, bool size);
// The name to write for a dimension: the detailed name the model keeps when it refines the name
// its type gives (holds that name), else the type's.
std::string DimensionNameToWrite(const std::string& typeName, std::string_view kept, bool size);

// The modifier a "dimensional note" names: its symbol code; kNoSymbol for another text.
Symbol DimensionModifierOf(std::string_view note);
// The note of a modifier symbol; null for a symbol that is no dimension modifier.
const char* DimensionModifierNote(int symbol);

// ---- annotation kinds -------------------------------------------------------------------------

// The name of an annotation's presentation (its geometric set or occurrence) and the model's
// annotation kind it reads as. A name is matched exactly, case and spaces included; the empty
// name is a free symbol.
struct AnnotationKindName {
  const char* name;
  int kind;      // a V3_ANN_* kind of the model
  bool read;     // the import reads the name as the kind
  bool written;  // the export writes the name for the kind
};
std::span<const AnnotationKindName> AnnotationKindNames();
// The kind a name reads as; 0 for another name.
int AnnotationKindOf(std::string_view name);
// The name written for a kind; "general note" for a kind without a name of its own.
const char* AnnotationKindNameToWrite(int kind);

// ---- datum targets ----------------------------------------------------------------------------

// Datum target types of the model.
enum TargetType : int { kTargetNone = 0, kTargetPoint = 1, kTargetLine = 2, kTargetCircle = 3, kTargetRectangle = 4 };
struct TargetKind {
  const char* name;  // the target's description
  TargetType type;
  bool placed;        // a placed_datum_target_feature, else a datum_target on its geometry
  const char* first;  // the names of its sizes; null where it has none
  const char* second;
};
std::span<const TargetKind> TargetKinds();
const TargetKind* FindTargetKind(std::string_view name);
// The name written for a type; null for none.
const char* TargetKindName(int type);

}  // namespace PmiVocabulary
